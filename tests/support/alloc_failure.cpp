// The counting, refusing allocator of alloc_failure.h. Every block still comes from the C
// library's allocator, or from the sanitizers' where they replace it, so AddressSanitizer
// and LeakSanitizer keep watching every one of them.
#include "support/alloc_failure.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "support/sanitizers.h"

#if defined(TVK_TSAN) || defined(TVK_MSAN)
#error "the thread and memory sanitizers replace malloc in ways this allocator cannot wrap"
#endif

// The allocator underneath. AddressSanitizer defines malloc and the rest as weak aliases of
// its interceptors, which the definitions below override: they call the interceptors by
// their own names. Without it, glibc's exported entry points of its own allocator.
extern "C" {
#ifdef TVK_ASAN
void *__interceptor_malloc(std::size_t size);
void *__interceptor_calloc(std::size_t count, std::size_t size);
void *__interceptor_realloc(void *block, std::size_t size);
void __interceptor_free(void *block);
void *__interceptor_memalign(std::size_t alignment, std::size_t size);
void *__interceptor_valloc(std::size_t size);
void *__interceptor_pvalloc(std::size_t size);
int __interceptor_pthread_create(pthread_t *thread, const pthread_attr_t *attr,
                                 void *(*start)(void *), void *arg);
#define TVK_REAL(name) __interceptor_##name
#else
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *block, std::size_t size);
void __libc_free(void *block);
void *__libc_memalign(std::size_t alignment, std::size_t size);
void *__libc_valloc(std::size_t size);
void *__libc_pvalloc(std::size_t size);
#define TVK_REAL(name) __libc_##name
#endif
}

namespace tvk::testing {
namespace {

std::atomic<bool> g_counting{false};      // inside a counted stretch
std::atomic<std::uint64_t> g_made{0};     // allocations asked for in the stretch
std::atomic<std::uint64_t> g_refused{0};  // of them refused
std::atomic<std::uint64_t> g_fail_at{0};  // the first to refuse, 0 for none
std::atomic<bool> g_from_then_on{false};  // refuse every one after it as well
std::atomic<std::int64_t> g_live_cxx{0};  // C++ blocks not yet freed
const char *g_report_path = nullptr;      // where the count goes at exit

std::atomic<long> g_thread_starts{-1};  // thread starts left before they fail, -1: no limit

// Whether this thread's allocations are the program's: the main thread's from the start,
// a new thread's from the moment its own function runs. What the runtime does in a new
// thread before that is no allocation of the program's to refuse: AddressSanitizer's set-up
// of a thread asks the C library for the thread's attributes, which allocates, and stops
// the process when that fails.
thread_local bool t_program_thread = false;

// Counts one allocation; true when it is to be refused.
bool Refuse() {
  if (!g_counting.load(std::memory_order_relaxed) || !t_program_thread) return false;
  const std::uint64_t n = g_made.fetch_add(1, std::memory_order_relaxed) + 1;
  const std::uint64_t k = g_fail_at.load(std::memory_order_relaxed);
  if (k == 0 || n < k || (n > k && !g_from_then_on.load(std::memory_order_relaxed))) return false;
  g_refused.fetch_add(1, std::memory_order_relaxed);
  return true;
}

// A C++ block: counted once, here, and taken from underneath the counted malloc below.
void *CxxAllocate(std::size_t size) noexcept {
  if (Refuse()) return nullptr;
  void *block = TVK_REAL(malloc)(size == 0 ? 1 : size);
  if (block != nullptr) g_live_cxx.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void *CxxAllocateAligned(std::size_t size, std::align_val_t align) noexcept {
  if (Refuse()) return nullptr;
  std::size_t alignment = static_cast<std::size_t>(align);
  if (alignment < sizeof(void *)) alignment = sizeof(void *);
  void *block = TVK_REAL(memalign)(alignment, size == 0 ? 1 : size);
  if (block != nullptr) g_live_cxx.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void CxxFree(void *block) noexcept {
  if (block == nullptr) return;
  g_live_cxx.fetch_sub(1, std::memory_order_relaxed);
  TVK_REAL(free)(block);
}

// A decimal environment value, or `fallback` when unset.
std::uint64_t EnvNumber(const char *name, std::uint64_t fallback) {
  const char *text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 10);
}

// Before any other constructor of the program, so before OpenSSL's first allocation.
__attribute__((constructor(101))) void ArmFromEnvironment() {
  t_program_thread = true;
  if (const char *starts = std::getenv("TVK_THREAD_STARTS"); starts != nullptr && *starts != 0) {
    g_thread_starts.store(static_cast<long>(EnvNumber("TVK_THREAD_STARTS", 0)));
  }
  g_report_path = std::getenv("TVK_ALLOC_REPORT");
  if (g_report_path == nullptr) return;
  const char *mode = std::getenv("TVK_ALLOC_FAIL_MODE");
  ArmAllocationFailure(EnvNumber("TVK_ALLOC_FAIL_AT", 0),
                       mode != nullptr && std::strcmp(mode, "from-then-on") == 0
                           ? FailMode::kFromThenOn
                           : FailMode::kOnce);
}

// Written with a fixed buffer and plain write(2): nothing here may allocate.
__attribute__((destructor)) void WriteReport() {
  if (g_report_path == nullptr) return;
  const AllocationCount count = DisarmAllocationFailure();
  char text[64];
  const int n =
      std::snprintf(text, sizeof text, "%llu %llu\n", static_cast<unsigned long long>(count.made),
                    static_cast<unsigned long long>(count.refused));
  const int fd = open(g_report_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || n <= 0) return;
  (void)write(fd, text, static_cast<std::size_t>(n));
  (void)close(fd);
}

}  // namespace

void ArmAllocationFailure(std::uint64_t fail_at, FailMode mode) {
  g_counting.store(false);
  g_made.store(0);
  g_refused.store(0);
  g_fail_at.store(fail_at);
  g_from_then_on.store(mode == FailMode::kFromThenOn);
  g_counting.store(true);
}

AllocationCount DisarmAllocationFailure() {
  g_counting.store(false);
  return {g_made.load(), g_refused.load()};
}

std::int64_t LiveCxxBlocks() { return g_live_cxx.load(); }

}  // namespace tvk::testing

// The C library's allocation functions, counted and refused as the C++ ones are: the C
// library's own allocations (a FILE, a thread's TLS, a message), the C++ runtime's and
// OpenSSL's (whose allocator calls these) alike. Freeing and a reallocation to zero bytes
// (which frees) are no allocations.
extern "C" {
void *malloc(std::size_t size) {
  if (tvk::testing::Refuse()) {
    errno = ENOMEM;
    return nullptr;
  }
  return TVK_REAL(malloc)(size);
}
void *calloc(std::size_t count, std::size_t size) {
  if (tvk::testing::Refuse()) {
    errno = ENOMEM;
    return nullptr;
  }
  return TVK_REAL(calloc)(count, size);
}
void *realloc(void *block, std::size_t size) {
  if ((block == nullptr || size != 0) && tvk::testing::Refuse()) {
    errno = ENOMEM;
    return nullptr;
  }
  return TVK_REAL(realloc)(block, size);
}
void free(void *block) { TVK_REAL(free)(block); }
void *memalign(std::size_t alignment, std::size_t size) {
  if (tvk::testing::Refuse()) {
    errno = ENOMEM;
    return nullptr;
  }
  return TVK_REAL(memalign)(alignment, size);
}
void *aligned_alloc(std::size_t alignment, std::size_t size) { return memalign(alignment, size); }
int posix_memalign(void **block, std::size_t alignment, std::size_t size) {
  if (alignment < sizeof(void *) || (alignment & (alignment - 1)) != 0) return EINVAL;
  void *made = memalign(alignment, size);
  if (made == nullptr) return ENOMEM;
  *block = made;
  return 0;
}
void *valloc(std::size_t size) {
  if (tvk::testing::Refuse()) {
    errno = ENOMEM;
    return nullptr;
  }
  return TVK_REAL(valloc)(size);
}
void *pvalloc(std::size_t size) {
  if (tvk::testing::Refuse()) {
    errno = ENOMEM;
    return nullptr;
  }
  return TVK_REAL(pvalloc)(size);
}

// A new thread's function and argument, handed to TvkRunThread.
struct TvkThreadStart {
  void *(*start)(void *);
  void *arg;
};

// The function of every thread the program starts: its allocations count from here on.
static void *TvkRunThread(void *raw) {
  const TvkThreadStart given = *static_cast<TvkThreadStart *>(raw);
  TVK_REAL(free)(raw);
  tvk::testing::t_program_thread = true;
  void *result = given.start(given.arg);
  tvk::testing::t_program_thread = false;  // what the runtime does as the thread ends
  return result;
}

// Thread starts, refused once TVK_THREAD_STARTS have been made, as a process limit refuses
// them.
int pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *),
                   void *arg) {
  long left = tvk::testing::g_thread_starts.load();
  while (left >= 0) {
    if (left == 0) return EAGAIN;
    if (tvk::testing::g_thread_starts.compare_exchange_weak(left, left - 1)) break;
  }
  // The hand-over is the allocator's own, neither counted nor refused; a thread start that
  // the C library itself refuses memory for fails as it would have.
  auto *given = static_cast<TvkThreadStart *>(TVK_REAL(malloc)(sizeof(TvkThreadStart)));
  if (given == nullptr) return EAGAIN;
  *given = {start, arg};
#ifdef TVK_ASAN
  const int status = __interceptor_pthread_create(thread, attr, TvkRunThread, given);
#else
  using Create = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
  static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  const int status = real(thread, attr, TvkRunThread, given);
#endif
  if (status != 0) TVK_REAL(free)(given);
  return status;
}
}

// The replaced global allocation functions. The throwing forms throw std::bad_alloc for a
// refused block, the nothrow forms return null, as the standard ones do when memory is out.
void *operator new(std::size_t size) {
  void *block = tvk::testing::CxxAllocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void *operator new[](std::size_t size) { return operator new(size); }
void *operator new(std::size_t size, const std::nothrow_t & /*tag*/) noexcept {
  return tvk::testing::CxxAllocate(size);
}
void *operator new[](std::size_t size, const std::nothrow_t & /*tag*/) noexcept {
  return tvk::testing::CxxAllocate(size);
}
void *operator new(std::size_t size, std::align_val_t align) {
  void *block = tvk::testing::CxxAllocateAligned(size, align);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void *operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void *operator new(std::size_t size, std::align_val_t align,
                   const std::nothrow_t & /*tag*/) noexcept {
  return tvk::testing::CxxAllocateAligned(size, align);
}
void *operator new[](std::size_t size, std::align_val_t align,
                     const std::nothrow_t & /*tag*/) noexcept {
  return tvk::testing::CxxAllocateAligned(size, align);
}

void operator delete(void *block) noexcept { tvk::testing::CxxFree(block); }
void operator delete[](void *block) noexcept { tvk::testing::CxxFree(block); }
void operator delete(void *block, std::size_t /*size*/) noexcept { tvk::testing::CxxFree(block); }
void operator delete[](void *block, std::size_t /*size*/) noexcept { tvk::testing::CxxFree(block); }
void operator delete(void *block, const std::nothrow_t & /*tag*/) noexcept {
  tvk::testing::CxxFree(block);
}
void operator delete[](void *block, const std::nothrow_t & /*tag*/) noexcept {
  tvk::testing::CxxFree(block);
}
void operator delete(void *block, std::align_val_t /*align*/) noexcept {
  tvk::testing::CxxFree(block);
}
void operator delete[](void *block, std::align_val_t /*align*/) noexcept {
  tvk::testing::CxxFree(block);
}
void operator delete(void *block, std::size_t /*size*/, std::align_val_t /*align*/) noexcept {
  tvk::testing::CxxFree(block);
}
void operator delete[](void *block, std::size_t /*size*/, std::align_val_t /*align*/) noexcept {
  tvk::testing::CxxFree(block);
}
void operator delete(void *block, std::align_val_t /*align*/,
                     const std::nothrow_t & /*tag*/) noexcept {
  tvk::testing::CxxFree(block);
}
void operator delete[](void *block, std::align_val_t /*align*/,
                       const std::nothrow_t & /*tag*/) noexcept {
  tvk::testing::CxxFree(block);
}

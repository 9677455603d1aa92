// The counting, refusing allocator of alloc_failure.h. Every block still comes from malloc
// (or posix_memalign), so the sanitizers' own allocator keeps watching every one of them.
#include "support/alloc_failure.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "support/seed.h"

namespace tvk::testing {
namespace {

std::atomic<bool> g_counting{false};      // inside a counted stretch
std::atomic<std::uint64_t> g_made{0};     // allocations asked for in the stretch
std::atomic<std::uint64_t> g_refused{0};  // of them refused
std::atomic<std::uint64_t> g_fail_at{0};  // the first to refuse, 0 for none
std::atomic<bool> g_from_then_on{false};  // refuse every one after it as well
std::atomic<std::int64_t> g_live_cxx{0};  // C++ blocks not yet freed
const char *g_report_path = nullptr;      // where the count goes at exit

// Counts one allocation; true when it is to be refused.
bool Refuse() {
  if (!g_counting.load(std::memory_order_relaxed)) return false;
  const std::uint64_t n = g_made.fetch_add(1, std::memory_order_relaxed) + 1;
  const std::uint64_t k = g_fail_at.load(std::memory_order_relaxed);
  if (k == 0 || n < k || (n > k && !g_from_then_on.load(std::memory_order_relaxed))) return false;
  g_refused.fetch_add(1, std::memory_order_relaxed);
  return true;
}

void *CxxAllocate(std::size_t size) noexcept {
  if (Refuse()) return nullptr;
  void *block = std::malloc(size == 0 ? 1 : size);
  if (block != nullptr) g_live_cxx.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void *CxxAllocateAligned(std::size_t size, std::align_val_t align) noexcept {
  if (Refuse()) return nullptr;
  std::size_t alignment = static_cast<std::size_t>(align);
  if (alignment < sizeof(void *)) alignment = sizeof(void *);
  void *block = nullptr;
  if (posix_memalign(&block, alignment, size == 0 ? 1 : size) != 0) return nullptr;
  g_live_cxx.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void CxxFree(void *block) noexcept {
  if (block == nullptr) return;
  g_live_cxx.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

// OpenSSL's hooks, shaped as its default ones: a zero-byte request gets no block and a
// zero-byte reallocation frees, neither being an allocation.
void *CryptoMalloc(std::size_t size, const char * /*file*/, int /*line*/) {
  if (size == 0 || Refuse()) return nullptr;
  return std::malloc(size);
}

void *CryptoRealloc(void *block, std::size_t size, const char * /*file*/, int /*line*/) {
  if (size == 0) {
    std::free(block);
    return nullptr;
  }
  if (Refuse()) return nullptr;
  return std::realloc(block, size);
}

void CryptoFree(void *block, const char * /*file*/, int /*line*/) { std::free(block); }

// A decimal environment value, or `fallback` when unset.
std::uint64_t EnvNumber(const char *name, std::uint64_t fallback) {
  const char *text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  return std::strtoull(text, nullptr, 10);
}

// Before any other constructor of the program, so before OpenSSL's first allocation.
__attribute__((constructor(101))) void InstallHooks() {
  if (CRYPTO_set_mem_functions(CryptoMalloc, CryptoRealloc, CryptoFree) != 1) {
    (void)std::fputs("alloc_failure: OpenSSL allocated before its hooks were set\n", stderr);
    std::abort();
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

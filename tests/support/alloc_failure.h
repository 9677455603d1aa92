// Heap allocations counted and refused on demand, for out-of-memory runs in the manner of
// SQLite's: allocation k fails (once, or from then on), for every k up to the number a run
// makes.
//
// Linking alloc_failure.cpp into a program replaces the global operator new and delete
// family (throwing, nothrow, array and aligned forms) and the C library's malloc, calloc,
// realloc and the aligned forms, so that every allocation shares one count: the program's
// own, OpenSSL's (whose allocator calls malloc), and those the C library and the C++
// runtime make inside their functions (a FILE for fopen, a thread's TLS, ...). Each is
// counted once, on the threads of the program: the main thread, and a thread it starts
// once the thread's own function runs (what the runtime does before and after that is not
// counted). The blocks still come from the C library's allocator, or under
// AddressSanitizer from its own (whose malloc it overrides and calls), so AddressSanitizer
// and LeakSanitizer still see every block. The thread and memory sanitizers replace malloc
// in other ways: programs that link this are not built under them. For test programs only
// (and tvk-token-oom, the test build of tvk-token): nothing that ships links it.
#ifndef TVK_TESTS_SUPPORT_ALLOC_FAILURE_H
#define TVK_TESTS_SUPPORT_ALLOC_FAILURE_H

#include <cstdint>

namespace tvk::testing {

enum class FailMode {
  kOnce,        // allocation k fails, every other one succeeds
  kFromThenOn,  // allocation k and every later one fail
};

// What a counted stretch did.
struct AllocationCount {
  std::uint64_t made = 0;     // allocations asked for, refused ones included
  std::uint64_t refused = 0;  // allocations refused
};

// Starts a counted stretch: the count goes back to zero and allocation `fail_at` (from 1)
// is refused as `mode` says; `fail_at` 0 refuses none.
void ArmAllocationFailure(std::uint64_t fail_at, FailMode mode);

// Ends the stretch (nothing is refused or counted afterwards) and returns its count.
AllocationCount DisarmAllocationFailure();

// C++ blocks allocated and not yet freed, counted from the start of the program whether
// armed or not: a stretch whose objects are all gone again leaves it where it was.
std::int64_t LiveCxxBlocks();

// A program linking alloc_failure.cpp is armed from its start by its environment, so that
// a tool run as a process counts from its first allocation:
// TVK_ALLOC_FAIL_AT=K, TVK_ALLOC_FAIL_MODE=once|from-then-on, and TVK_ALLOC_REPORT=PATH,
// a file to which it writes "MADE REFUSED\n" as it exits (alloc_sweep.h makes and reads
// them). Without TVK_ALLOC_REPORT it starts unarmed.
//
// Threads too can be refused, as a process limit (RLIMIT_NPROC) refuses them, which a test
// run as root cannot meet: with TVK_THREAD_STARTS=N in its environment, the program's first
// N pthread_create calls start their threads and every later one fails with EAGAIN.

}  // namespace tvk::testing

#endif  // TVK_TESTS_SUPPORT_ALLOC_FAILURE_H

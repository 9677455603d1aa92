// The one seed of every randomised test. Fixed by default, so that every run checks the
// same cases; TVK_TEST_SEED=N replays another run, TVK_TEST_SEED=random draws a fresh one.
// The first call prints it, so the output of a failing test always names it.
#ifndef TVK_TESTS_SUPPORT_SEED_H
#define TVK_TESTS_SUPPORT_SEED_H

#include <cstdint>

namespace tvk::testing {

// The seed of this run (the same value on every call).
std::uint64_t TestSeed();

// A seed for one of several generators in a test, derived from TestSeed() and `stream`,
// so that each gets its own sequence and the run still replays from the one seed.
std::uint64_t TestSeed(std::uint64_t stream);

}  // namespace tvk::testing

#endif  // TVK_TESTS_SUPPORT_SEED_H

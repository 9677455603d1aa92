// Sweeps of out-of-memory runs (alloc_failure.h): the environment that arms a program
// linking the refusing allocator, its count, and which k a sweep takes.
#ifndef TVK_TESTS_SUPPORT_ALLOC_SWEEP_H
#define TVK_TESTS_SUPPORT_ALLOC_SWEEP_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/alloc_failure.h"

namespace tvk::testing {

// The environment that arms a program linking alloc_failure.cpp from its start, its
// allocation `fail_at` refused as `mode` says (0: none, it only counts), its count going to
// `report_path` as it exits.
std::vector<std::string> AllocationFailureEnvironment(std::uint64_t fail_at, FailMode mode,
                                                      const std::string &report_path);

// Reads such a report; false when there is none (the program did not exit normally).
bool ReadAllocationReport(const std::string &report_path, AllocationCount *count);

// Which k a sweep refuses, for a run that made `made` allocations without a refusal. A
// full sweep takes every k from 1 until a run makes fewer than k. A thinned one, for runs
// too long to repeat for every k, takes every k among the first and the last `edge` and,
// in between, every `stride`-th from an offset drawn from the test seed, so that runs with
// other seeds cover the rest (`stride` 0: none in between). TVK_OOM_EVERY_K=1 in the
// environment makes every sweep full.
class Sweep {
 public:
  static Sweep Full(std::uint64_t made);
  static Sweep Thinned(std::uint64_t made, std::uint64_t edge, std::uint64_t stride);
  // Thinned, and besides one k in `tail_stride` among the last `tail` (0: none more), for
  // runs whose own work of interest lies at their end, behind a long set-up.
  static Sweep Thinned(std::uint64_t made, std::uint64_t edge, std::uint64_t stride,
                       std::uint64_t tail, std::uint64_t tail_stride);

  // Whether allocation k is refused in a run of the sweep. Every k past the reference
  // count is, so that a loop over k ends at a run that refuses nothing.
  bool Takes(std::uint64_t k) const;

  // "every k", or which k a thinned sweep takes.
  std::string Describe() const;

 private:
  std::uint64_t made_ = 0;
  std::uint64_t edge_ = 0;  // 0 for a full sweep
  std::uint64_t stride_ = 1;
  std::uint64_t offset_ = 0;
  std::uint64_t tail_ = 0;  // the last `tail_` k are thinned by `tail_stride_` instead
  std::uint64_t tail_stride_ = 0;
  std::uint64_t tail_offset_ = 0;
};

// What one out-of-memory run came to: what was wrong with it (empty when nothing was), and
// whether it refused nothing, the run past the end that ends a sweep.
struct SweepRun {
  std::string problem;
  bool nothing_refused = false;
};

// Runs `run(k, mode)` for every k that `sweep` takes, first with allocation k refused once,
// then from then on, each until a run refuses nothing. A run with a problem is a test
// failure ("NAME, allocation K refused once: PROBLEM"); after ten the sweep stops. Prints
// the sweep's line: NAME, the `made` allocations of the run without refusals, the k taken
// and the number of runs.
void RunSweep(const std::string &name, const Sweep &sweep, std::uint64_t made,
              const std::function<SweepRun(std::uint64_t k, FailMode mode)> &run);

}  // namespace tvk::testing

#endif  // TVK_TESTS_SUPPORT_ALLOC_SWEEP_H

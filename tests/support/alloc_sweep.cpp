/*
 * Drives repeated out-of-memory runs. The environment built here arms a child process, whose
 * report is read back as a count; that count sizes a Sweep, and RunSweep asks the Sweep about k =
 * 1, 2, 3 and so on, calling the supplied run for each k taken. The loop has no upper bound of its
 * own, so it relies on Takes accepting every k past the count and on the run saying when nothing
 * was refused.
 */
#include "support/alloc_sweep.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "support/seed.h"

namespace tvk::testing {

std::vector<std::string> AllocationFailureEnvironment(std::uint64_t fail_at, FailMode mode,
                                                      const std::string &report_path) {
  return {"TVK_ALLOC_FAIL_AT=" + std::to_string(fail_at),
          std::string("TVK_ALLOC_FAIL_MODE=") +
              (mode == FailMode::kFromThenOn ? "from-then-on" : "once"),
          "TVK_ALLOC_REPORT=" + report_path};
}

bool ReadAllocationReport(const std::string &report_path, AllocationCount *count) {
  std::ifstream in(report_path);
  unsigned long long made = 0;
  unsigned long long refused = 0;
  // Both numbers must parse before anything is stored, so a missing, empty or cut-off report
  // leaves the caller's count untouched.
  if (!(in >> made >> refused)) return false;
  count->made = made;
  count->refused = refused;
  return true;
}

Sweep Sweep::Full(std::uint64_t made) {
  Sweep sweep;
  sweep.made_ = made;
  return sweep;
}

Sweep Sweep::Thinned(std::uint64_t made, std::uint64_t edge, std::uint64_t stride) {
  const char *every = std::getenv("TVK_OOM_EVERY_K");
  // With made at most twice edge, the two ends already meet and nothing lies between to thin.
  if ((every != nullptr && std::strcmp(every, "1") == 0) || stride == 1 || made <= 2 * edge) {
    return Full(made);
  }
  Sweep sweep;
  sweep.made_ = made;
  sweep.edge_ = edge;
  sweep.stride_ = stride;
  // Stride 0 is tested first because the remainder by zero is undefined.
  sweep.offset_ = stride == 0 ? 0 : TestSeed(stride) % stride;
  return sweep;
}

Sweep Sweep::Thinned(std::uint64_t made, std::uint64_t edge, std::uint64_t stride,
                     std::uint64_t tail, std::uint64_t tail_stride) {
  Sweep sweep = Thinned(made, edge, stride);
  // A zero edge_ means the shorter form already chose a full sweep; a tail no longer than the edge
  // is wholly covered by it.
  if (sweep.edge_ == 0 || tail <= edge || tail_stride == 0) return sweep;
  if (tail_stride == 1) return Full(made);
  sweep.tail_ = tail;
  sweep.tail_stride_ = tail_stride;
  sweep.tail_offset_ = TestSeed(tail_stride) % tail_stride;
  return sweep;
}

bool Sweep::Takes(std::uint64_t k) const {
  if (edge_ == 0 || k <= edge_ || k + edge_ > made_) return true;
  // The tail is tested before the stride and counts k itself, not its distance from the edge: with
  // made 100, edge 10, tail 30, tail stride 4 and offset 1, it takes 73, 77, 81, 85 and 89.
  if (tail_ != 0 && k + tail_ > made_) return k % tail_stride_ == tail_offset_;
  return stride_ != 0 && (k - edge_) % stride_ == offset_;
}

std::string Sweep::Describe() const {
  if (edge_ == 0) return "every k";
  const std::string ends =
      "k 1.." + std::to_string(edge_) + " and " + std::to_string(made_ - edge_ + 1) + "..";
  // Offset 0 first matches a whole stride past the edge: edge 10 and stride 7 give 17, while
  // offset 3 gives 13.
  const std::uint64_t first = edge_ + (offset_ == 0 ? stride_ : offset_);
  const std::string tail = tail_ == 0 ? ""
                                      : ", and among the last " + std::to_string(tail_) +
                                            " one in " + std::to_string(tail_stride_);
  return ends +
         (stride_ == 0 ? " only"
                       : " every one, in between one in " + std::to_string(stride_) + " from k " +
                             std::to_string(first)) +
         tail + " (TVK_OOM_EVERY_K=1 takes every k)";
}

void RunSweep(const std::string &name, const Sweep &sweep, std::uint64_t made,
              const std::function<SweepRun(std::uint64_t k, FailMode mode)> &run) {
  constexpr int kMaxReported = 10;  // misbehaving runs shown before the sweep stops
  int misbehaving = 0;
  std::uint64_t runs = 0;
  for (const FailMode mode : {FailMode::kOnce, FailMode::kFromThenOn}) {
    // The problem count carries over between modes, so reaching the limit in the first leaves the
    // second without runs.
    for (std::uint64_t k = 1; misbehaving < kMaxReported; ++k) {
      if (!sweep.Takes(k)) continue;
      const SweepRun result = run(k, mode);
      ++runs;
      if (!result.problem.empty()) {
        ++misbehaving;
        ADD_FAILURE() << name << ", allocation " << k << " refused "
                      << (mode == FailMode::kOnce ? "once" : "from then on") << ": "
                      << result.problem;
      }
      // Checked after the problem, so the run that refuses nothing is judged too.
      if (result.nothing_refused) break;
    }
  }
  if (misbehaving == kMaxReported) ADD_FAILURE() << "stopped after " << kMaxReported << " runs";
  std::printf("[ oom      ] %s: %llu allocations; %s, once and from then on (%llu runs)\n",
              name.c_str(), static_cast<unsigned long long>(made), sweep.Describe().c_str(),
              static_cast<unsigned long long>(runs));
  std::fflush(stdout);
}

}  // namespace tvk::testing

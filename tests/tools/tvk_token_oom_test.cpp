// tvk-token as a process under memory shortage: a build of the tool with the counting,
// refusing allocator of support/alloc_failure.h linked in (tvk-token-oom, never shipped)
// has allocation k refused, once and from then on, counted from its start, so OpenSSL's
// first use in a fresh process is in the count as well. Each run must give exactly what the
// run without a refusal gives, or exit with status 6 and the one line
// "tvk-token: out of memory" (with --json the error object of code 6 on standard output);
// never a crash, an abort from an uncaught std::bad_alloc, another status, or a report of
// bad input. Under the sanitizers each run is checked for leaks as it exits (the leaks of
// OpenSSL's own first-use set-up are suppressed: openssl_first_use.supp says why).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/alloc_failure.h"
#include "support/alloc_sweep.h"
#include "support/process.h"
#include "support/temp_file.h"
#include "token_maker.h"
#include "tool_error.h"
#include "tvk/reader/text_escape.h"

namespace tvk::reader {
namespace {

using testing::AllocationCount;
using testing::FailMode;

constexpr std::int64_t kNow = 1797906637;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TVK_LEAK_CHECKED 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define TVK_LEAK_CHECKED 1
#endif
#ifdef TVK_LEAK_CHECKED
constexpr bool kLeakChecked = true;  // the tool is built with LeakSanitizer, as this test is
#else
constexpr bool kLeakChecked = false;
#endif

struct Scenario {
  const char *name;               // also the test's name
  std::vector<std::string> args;  // after the program's name; "TOKEN", "KEY" stand for those,
                                  // "MALFORMED" for the token with a bad character
  bool token_on_stdin;            // the token goes to standard input as well
  bool json;                      // --json is among the arguments
  bool thinned;                   // too many allocations to run for every k (see below)
  int status;                     // the exit status of the run without a refusal
};

void PrintTo(const Scenario &s, std::ostream *out) { *out << s.name; }

struct ToolRun {
  testing::ProcessResult result;
  AllocationCount count;
  bool reported = false;  // the program exited normally and wrote its count
};

class TvkTokenOutOfMemory : public ::testing::TestWithParam<Scenario> {
 protected:
  static void SetUpTestSuite() {
    std::mt19937_64 rng(testing::TestSeed());
    const testing::KeyPtr demo_public = testing::LoadPublicKey(testing::DemoPublicKeyPath());
    token_ = new std::string(testing::MakeRequestToken(
        testing::FormatPlaintext("demo-user", "movie/\xC3\xA9\x1b[2J", 0.7f, 90, "net.tonvik.demo"),
        kNow - 42, demo_public.get(), rng));
  }
  static void TearDownTestSuite() {
    delete token_;
    token_ = nullptr;
  }

  // Runs the tool with allocation `fail_at` refused as `mode` says (0: none).
  static ToolRun Start(const Scenario &s, std::uint64_t fail_at, FailMode mode) {
    std::vector<std::string> argv = testing::ToolCommand(TVK_TOKEN_OOM_TOOL);
    for (const std::string &arg : s.args) {
      if (arg == "TOKEN") {
        argv.push_back(*token_);
      } else if (arg == "MALFORMED") {
        argv.push_back(token_->substr(0, 40) + "g" + token_->substr(41));
      } else if (arg == "KEY") {
        argv.push_back(testing::DemoPrivateKeyPath());
      } else {
        argv.push_back(arg);
      }
    }
    const testing::TempFile report("");
    std::vector<std::string> environment =
        testing::AllocationFailureEnvironment(fail_at, mode, report.path());
    if (kLeakChecked) {
      environment.push_back("LSAN_OPTIONS=print_suppressions=0:suppressions=" TVK_OOM_SUPPRESSIONS);
    }
    ToolRun run;
    run.result = testing::RunProcess(argv, s.token_on_stdin ? *token_ + "\n" : std::string(), {},
                                     environment);
    run.reported = testing::ReadAllocationReport(report.path(), &run.count);
    return run;
  }

  static std::string *token_;
};
std::string *TvkTokenOutOfMemory::token_ = nullptr;

TEST_P(TvkTokenOutOfMemory, EveryAllocationRefusedInTurn) {
  const Scenario &s = GetParam();
  const ToolRun reference = Start(s, 0, FailMode::kOnce);
  ASSERT_TRUE(reference.reported) << reference.result.err;
  ASSERT_EQ(reference.result.status, s.status) << reference.result.err;
  const std::string oom_object =
      s.json ? tools::ErrorObject(6, JsonString("out of memory"), {}) : std::string();
  // A read with the key makes some 12000 allocations, most of them OpenSSL setting itself
  // up for its first use, and a process per k takes minutes: such a sweep takes every k of
  // the tool's and the reader's own work at either end and a seeded sample of the middle
  // (TVK_OOM_EVERY_K=1 runs it whole; fewer under the sanitizers, whose processes start
  // slowly, and under the emulator only the tool's first and last steps). The reader's own
  // sweeps (tests/reader/oom_test.cpp) take every k.
  std::uint64_t edge = 150;
  std::uint64_t stride = 251;
  if (kLeakChecked) {
    edge = 100;
    stride = 1009;
  }
  if (testing::UnderEmulator()) {
    edge = 20;
    stride = 0;
  }
  const testing::Sweep sweep = s.thinned
                                   ? testing::Sweep::Thinned(reference.count.made, edge, stride)
                                   : testing::Sweep::Full(reference.count.made);

  constexpr int kMaxReported = 10;  // misbehaving runs shown before the scenario stops
  int misbehaving = 0;
  std::uint64_t runs = 0;
  for (const FailMode mode : {FailMode::kOnce, FailMode::kFromThenOn}) {
    for (std::uint64_t k = 1; misbehaving < kMaxReported; ++k) {
      if (!sweep.Takes(k)) continue;
      const ToolRun run = Start(s, k, mode);
      ++runs;
      const testing::ProcessResult &got = run.result;
      const bool as_reference = got.status == reference.result.status &&
                                got.out == reference.result.out && got.err == reference.result.err;
      const bool out_of_memory = got.status == 6 && got.err == "tvk-token: out of memory\n" &&
                                 got.out == oom_object && run.count.refused > 0;
      if (!run.reported || !(as_reference || out_of_memory)) {
        ++misbehaving;
        ADD_FAILURE() << s.name << ", allocation " << k << " refused "
                      << (mode == FailMode::kOnce ? "once" : "from then on") << ": status "
                      << got.status << (run.reported ? "" : " (did not exit normally)")
                      << "\n  stderr: " << got.err << "\n  stdout: " << got.out;
      }
      if (run.reported && run.count.refused == 0) break;
    }
  }
  if (misbehaving == kMaxReported) ADD_FAILURE() << "stopped after " << kMaxReported << " runs";
  std::printf(
      "[ oom      ] tvk-token %s: %llu allocations; %s, once and from then on "
      "(%llu runs)\n",
      s.name, static_cast<unsigned long long>(reference.count.made), sweep.Describe().c_str(),
      static_cast<unsigned long long>(runs));
  std::fflush(stdout);
}

const std::string kNowArg = std::to_string(kNow);

INSTANTIATE_TEST_SUITE_P(
    Tool, TvkTokenOutOfMemory,
    ::testing::Values(
        Scenario{"TextFromStandardInput", {"read", "--now", kNowArg, "-"}, true, false, false, 0},
        Scenario{"MalformedTokenUnderJson", {"read", "--json", "MALFORMED"}, false, true, false, 2},
        Scenario{"JsonWithKey",
                 {"read", "--json", "--now", kNowArg, "--key", "KEY", "TOKEN"},
                 false,
                 true,
                 true,
                 0}),
    [](const ::testing::TestParamInfo<Scenario> &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tvk::reader

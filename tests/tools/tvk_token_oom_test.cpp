// tvk-token as a process under memory shortage: a build of the tool with the counting,
// refusing allocator of support/alloc_failure.h linked in (tvk-token-oom, never shipped)
// has allocation k refused, once and from then on, counted from its start, so OpenSSL's
// first use in a fresh process is in the count as well. Each run must give exactly what the
// run without a refusal gives, or exit with status 6 and the one line
// "tvk-token: out of memory" (with --json the error object of code 6 on standard output);
// never a crash, an abort from an uncaught std::bad_alloc, another status, or a report of
// bad input. Under the sanitizers each run is checked for leaks as it exits (the leaks of
// OpenSSL's own first-use set-up are suppressed: openssl_first_use.supp says why).
//
// tvk-token stream on a few mixed lines may, besides, give a line the out-of-memory error
// of code 6 in place of its result, every other line as without a refusal, and end with
// status 6 and its summary line; or stop as the run's own memory runs out, with status 6,
// the one line "tvk-token: out of memory" and only whole result lines before it (each as
// without a refusal or that line's out-of-memory error). A thread whose start was refused
// memory (its TLS, inside the C library) fails as under a process limit: the stream says so
// in one line first and runs with the threads that started, its output as ever.
//
// Threads refused outright, as a process limit refuses them (TVK_THREAD_STARTS): the
// stream runs with the jobs that started, or on its main thread alone, with the same
// output and status and the one line that says so.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "shown.h"
#include "stream_summary.h"
#include "support/alloc_failure.h"
#include "support/alloc_sweep.h"
#include "support/process.h"
#include "support/sanitizers.h"
#include "support/temp_file.h"
#include "token_maker.h"
#include "tool_error.h"

namespace tvk::reader {
namespace {

using testing::AllocationCount;
using testing::FailMode;

constexpr std::int64_t kNow = 1797906637;

// The tool is built with LeakSanitizer, as this test is.
constexpr bool kLeakChecked = testing::kAddressSanitizer;

// What standard input holds.
enum class Input {
  kNothing,
  kToken,  // the token and a newline
  kLines,  // the stream's mixed lines (kLines below)
};

struct Scenario {
  const char *name;               // also the test's name
  std::vector<std::string> args;  // after the program's name; "TOKEN", "KEY" stand for those,
                                  // "MALFORMED" for the token with a bad character, "PUBLIC"
                                  // for the public key's file
  Input input;                    // what goes to standard input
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
    // A text below the modulus that is no OAEP encoding: it goes through the whole
    // decryption.
    std::string no_ciphertext(256, '\0');
    for (std::size_t i = 1; i < no_ciphertext.size(); ++i) {
      no_ciphertext[i] = static_cast<char>(rng() & 0xFF);
    }
    const std::string undecryptable = testing::MakeToken(
        testing::RandomMask(rng), testing::TimePrefix(kNow) + testing::Base64(no_ciphertext));
    const std::string not_request =
        testing::MakeRequestToken("uid=u&content=c", kNow, demo_public.get(), rng);
    first_line_ = new std::string(*token_ + "\n");
    lines_ = new std::string(*first_line_ + not_request + "\n" + token_->substr(0, 40) + "g\n" +
                             "\n" + undecryptable + "\n" + *token_ + "\r\n");
  }
  static void TearDownTestSuite() {
    delete token_;
    token_ = nullptr;
    delete lines_;
    lines_ = nullptr;
    delete first_line_;
    first_line_ = nullptr;
  }

  // Runs the tool with allocation `fail_at` refused as `mode` says (0: none), standard
  // input as the scenario says (for the stream: the first line only, when `first_only`).
  static ToolRun Start(const Scenario &s, std::uint64_t fail_at, FailMode mode,
                       bool first_only = false) {
    std::vector<std::string> argv = testing::ToolCommand(TVK_TOKEN_OOM_TOOL);
    for (const std::string &arg : s.args) {
      if (arg == "TOKEN") {
        argv.push_back(*token_);
      } else if (arg == "MALFORMED") {
        argv.push_back(token_->substr(0, 40) + "g" + token_->substr(41));
      } else if (arg == "KEY") {
        argv.push_back(testing::DemoPrivateKeyPath());
      } else if (arg == "PUBLIC") {
        argv.push_back(testing::DemoPublicKeyPath());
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
    std::string input;
    if (s.input == Input::kToken) input = *token_ + "\n";
    if (s.input == Input::kLines) input = first_only ? *first_line_ : *lines_;
    run.result = testing::RunProcess(argv, input, {}, environment);
    run.reported = testing::ReadAllocationReport(report.path(), &run.count);
    return run;
  }

  static std::string *token_;
  static std::string *lines_;       // the stream's input: six lines of every kind
  static std::string *first_line_;  // its first line alone
};
std::string *TvkTokenOutOfMemory::token_ = nullptr;
std::string *TvkTokenOutOfMemory::lines_ = nullptr;
std::string *TvkTokenOutOfMemory::first_line_ = nullptr;

// The stream's result for line `number` when reading its token ran out of memory.
std::string OutOfMemoryLine(std::size_t number, bool json) {
  if (!json) return std::to_string(number) + " error 6 out of memory";
  std::string object = tools::ErrorObject(6, testing::JsonOf("out of memory"), {});
  object.pop_back();  // its '\n'
  return "{\"line\":" + std::to_string(number) + "," + object.substr(1);
}

// The stream's line on standard error when not every thread started.
constexpr char kShortOfThreads[] = "tvk-token: cannot start every thread (";

// Standard error without that line in front, when it is there.
std::string WithoutThreadNote(const std::string &err) {
  if (err.rfind(kShortOfThreads, 0) != 0) return err;
  const std::size_t end = err.find('\n');
  return end == std::string::npos ? std::string() : err.substr(end + 1);
}

bool LineFailed(const std::string &line, bool json) {
  return json ? line.find(",\"status\":\"error\",") != std::string::npos
              : line.find(" error ") != std::string::npos;
}

// Whether a stream run that differs from the reference shows memory running out as the
// header says; `*why` says what is wrong when not.
bool StreamRanOutOfMemory(const testing::ProcessResult &got,
                          const testing::ProcessResult &reference, bool json, std::string *why) {
  if (got.status != 6) {
    *why = "status " + std::to_string(got.status);
    return false;
  }
  const bool own = got.err == "tvk-token: out of memory\n";
  // Before the key is loaded, the stream reports as read does.
  if (own && json && got.out == tools::ErrorObject(6, testing::JsonOf("out of memory"), {}))
    return true;
  if (!got.out.empty() && got.out.back() != '\n') {
    *why = "a line cut short";
    return false;
  }
  const std::vector<std::string> want = testing::SplitLines(reference.out);
  const std::vector<std::string> lines = testing::SplitLines(got.out);
  if (lines.size() > want.size() || (!own && lines.size() != want.size())) {
    *why = std::to_string(lines.size()) + " lines";
    return false;
  }
  std::size_t failed = 0;
  std::size_t first_failed = 0;
  bool line_out_of_memory = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const bool as_reference = lines[i] == want[i];
    if (!as_reference && lines[i] != OutOfMemoryLine(i + 1, json)) {
      *why = "line " + std::to_string(i + 1) + " is neither its result nor the out-of-memory error";
      return false;
    }
    line_out_of_memory |= !as_reference;
    if (!as_reference || LineFailed(lines[i], json)) {
      if (failed++ == 0) first_failed = i + 1;
    }
  }
  if (own) return true;
  const std::string summary = "tvk-token: " + std::to_string(failed) + " of " +
                              std::to_string(lines.size()) + " lines failed; the first is line " +
                              std::to_string(first_failed) + "\n";
  if (!line_out_of_memory || testing::WithoutSummary(got.err) != summary) {
    *why = "no line ran out of memory, or another summary";
    return false;
  }
  return true;
}

TEST_P(TvkTokenOutOfMemory, EveryAllocationRefusedInTurn) {
  const Scenario &s = GetParam();
  const ToolRun reference = Start(s, 0, FailMode::kOnce);
  ASSERT_TRUE(reference.reported) << reference.result.err;
  ASSERT_EQ(reference.result.status, s.status) << reference.result.err;
  // The allocations that the stream's lines after the first make, with the end of the run.
  std::uint64_t tail = 0;
  if (s.input == Input::kLines) {
    const ToolRun first = Start(s, 0, FailMode::kOnce, /*first_only=*/true);
    ASSERT_TRUE(first.reported) << first.result.err;
    if (reference.count.made > first.count.made) tail = reference.count.made - first.count.made;
  }
  const std::string oom_object =
      s.json ? tools::ErrorObject(6, testing::JsonOf("out of memory"), {}) : std::string();
  // A read with the key makes too many allocations for a process per k (most of them
  // OpenSSL setting itself up for its first use; docs/testing.md has the counts and the
  // time a whole sweep takes): such a sweep takes every k of
  // the tool's and the reader's own work at either end and a seeded sample of the middle
  // (TVK_OOM_EVERY_K=1 runs it whole; fewer under the sanitizers, whose processes start
  // slowly, and under the emulator only the tool's first and last steps). The stream's
  // sweep also takes one k in `tail_stride` of the work on its lines after the first (some
  // thousand allocations behind the key's loading and the first decryption), the offset
  // drawn from the seed. The reader's own sweeps (tests/reader/oom_test.cpp) take every k,
  // SharedReader's included.
  std::uint64_t edge = 150;
  std::uint64_t stride = 251;
  std::uint64_t tail_stride = 4;
  if (kLeakChecked) {
    edge = 100;
    stride = 1009;
    tail_stride = 16;
  }
  if (testing::UnderEmulator()) {
    edge = 20;
    stride = 0;
    tail_stride = 0;
  }
  const testing::Sweep sweep =
      s.thinned ? testing::Sweep::Thinned(reference.count.made, edge, stride, tail, tail_stride)
                : testing::Sweep::Full(reference.count.made);

  // One run with allocation k refused: exactly the reference, or out of memory as documented.
  auto judge = [&](std::uint64_t k, FailMode mode) {
    ToolRun run = Start(s, k, mode);
    if (s.input == Input::kLines) run.result.err = WithoutThreadNote(run.result.err);
    const testing::ProcessResult &got = run.result;
    const bool as_reference = got.status == reference.result.status &&
                              got.out == reference.result.out && got.err == reference.result.err;
    std::string why;
    bool out_of_memory = false;
    if (!as_reference && run.count.refused > 0) {
      if (s.input == Input::kLines) {
        out_of_memory = StreamRanOutOfMemory(got, reference.result, s.json, &why);
      } else {
        out_of_memory =
            got.status == 6 && got.err == "tvk-token: out of memory\n" && got.out == oom_object;
      }
    }
    testing::SweepRun result;
    if (!run.reported || !(as_reference || out_of_memory)) {
      result.problem = "status " + std::to_string(got.status) +
                       (run.reported ? "" : " (did not exit normally)") + " " + why +
                       "\n  stderr: " + got.err + "\n  stdout: " + got.out;
    }
    result.nothing_refused = run.reported && run.count.refused == 0;
    return result;
  };
  testing::RunSweep(std::string("tvk-token ") + s.name, sweep, reference.count.made, judge);
}

const std::string kNowArg = std::to_string(kNow);

INSTANTIATE_TEST_SUITE_P(
    Tool, TvkTokenOutOfMemory,
    ::testing::Values(
        Scenario{"TextFromStandardInput",
                 {"read", "--now", kNowArg, "-"},
                 Input::kToken,
                 false,
                 false,
                 0},
        Scenario{"MalformedTokenUnderJson",
                 {"read", "--json", "MALFORMED"},
                 Input::kNothing,
                 true,
                 false,
                 2},
        Scenario{"JsonWithKey",
                 {"read", "--json", "--now", kNowArg, "--key", "KEY", "TOKEN"},
                 Input::kNothing,
                 true,
                 true,
                 0},
        // OpenSSL's reason for refusing the key is in the message.
        Scenario{"KeyFileWithoutPrivateKey",
                 {"read", "--key", "PUBLIC", "TOKEN"},
                 Input::kNothing,
                 false,
                 true,
                 3},
        // The stream on one job, and under --json on two, whose lines then interleave.
        Scenario{"StreamText",
                 {"stream", "--now", kNowArg, "--key", "KEY", "--jobs", "1"},
                 Input::kLines,
                 false,
                 true,
                 2},
        Scenario{"StreamJson",
                 {"stream", "--json", "--now", kNowArg, "--key", "KEY", "--jobs", "2"},
                 Input::kLines,
                 true,
                 true,
                 2}),
    [](const ::testing::TestParamInfo<Scenario> &info) { return std::string(info.param.name); });

// TVK_THREAD_STARTS=N lets the first N threads start and refuses the rest: the thread that
// answers the stream's signals is the first it starts, then the writer, then the workers. With no
// worker (or no writer) the main thread reads, works and writes in turn, in batches as the threads
// do; so 400 lines, whose results fill more than one batch.
TEST(TvkTokenShortOfThreads, RunsWithTheJobsThatStart) {
  std::mt19937_64 rng(testing::TestSeed(4));
  const testing::KeyPtr demo_public = testing::LoadPublicKey(testing::DemoPublicKeyPath());
  const std::string valid = testing::MakeRequestToken(
      testing::FormatPlaintext("u", "c", 0.5f, 9, "a.b"), kNow, demo_public.get(), rng);
  std::string input;
  for (int i = 0; i < 400; ++i) input += (i % 20 == 0 ? valid : valid.substr(0, 40 + i)) + "\n";
  std::vector<std::string> argv = testing::ToolCommand(TVK_TOKEN_OOM_TOOL);
  argv.insert(argv.end(), {"stream", "--json", "--now", std::to_string(kNow), "--jobs", "4",
                           "--key", testing::DemoPrivateKeyPath()});
  const testing::ProcessResult all = testing::RunProcess(argv, input);
  ASSERT_EQ(all.status, 2) << all.err;
  ASSERT_EQ(testing::SplitLines(all.out).size(), 400u);
  struct Case {
    int starts;        // threads allowed to start
    const char *note;  // what follows the note's start, or null for no note
  };
  const Case cases[] = {
      {0, "Resource temporarily unavailable): reading with 1 of 4 jobs, on the main thread alone"},
      {1, "Resource temporarily unavailable): reading with 1 of 4 jobs, on the main thread alone"},
      {2, "Resource temporarily unavailable): reading with 1 of 4 jobs, on the main thread alone"},
      {3, "Resource temporarily unavailable): reading with 1 of 4 jobs"},
      {5, "Resource temporarily unavailable): reading with 3 of 4 jobs"},
      {6, nullptr},
  };
  const std::string no_signals =
      "tvk-token: cannot start the thread that answers SIGHUP and SIGUSR1 (Resource temporarily "
      "unavailable): they do nothing in this run\n";
  for (const Case &c : cases) {
    SCOPED_TRACE("TVK_THREAD_STARTS=" + std::to_string(c.starts));
    const testing::ProcessResult run =
        testing::RunProcess(argv, input, {}, {"TVK_THREAD_STARTS=" + std::to_string(c.starts)});
    EXPECT_EQ(run.status, all.status);
    EXPECT_TRUE(run.out == all.out);
    const std::string note = c.note == nullptr ? "" : kShortOfThreads + std::string(c.note) + "\n";
    EXPECT_EQ(run.err, (c.starts == 0 ? no_signals : "") + note + all.err);
  }
}

}  // namespace
}  // namespace tvk::reader

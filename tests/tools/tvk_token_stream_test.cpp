// tvk-token stream as a process: each line's result is what tvk-token read gives for that
// line's token, in input order whatever the number of threads; a closed standard output
// ends the run cleanly; the exit status sums up the lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "stream_summary.h"
#include "support/process.h"
#include "support/sanitizers.h"
#include "support/temp_file.h"
#include "token_maker.h"

namespace tvk::reader {
namespace {

constexpr std::int64_t kNow = 1600000000;
constexpr std::size_t kMaxLine = std::size_t{1} << 20;  // what read takes from standard input
constexpr std::size_t kDemoLongest = 732;               // the longest token the demo key reads

testing::ProcessResult RunTool(const std::vector<std::string> &args, std::string_view input) {
  std::vector<std::string> argv = testing::ToolCommand(TVK_TOKEN_TOOL);
  argv.insert(argv.end(), args.begin(), args.end());
  return testing::RunProcess(argv, input);
}

std::vector<std::string> StreamArgs(const std::string &jobs, bool json) {
  std::vector<std::string> args = {
      "stream", "--key", testing::DemoPrivateKeyPath(), "--now", std::to_string(kNow),
      "--jobs", jobs};
  if (json) args.push_back("--json");
  return args;
}

// The value after `label` and its padding in read's text output, up to the line's end.
std::string HumanValue(const std::string &human, const std::string &label) {
  const std::size_t at = human.find("\n" + label + " ");
  if (at == std::string::npos) return "(no " + label + ")";
  const std::size_t start = human.find_first_not_of(' ', at + 1 + label.size());
  return human.substr(start, human.find('\n', start) - start);
}

// The same for a value of the token's, as a stream line shows it: spaces as \x20.
std::string FieldValue(const std::string &human, const std::string &label) {
  std::string value = HumanValue(human, label);
  for (std::size_t at = 0; (at = value.find(' ', at)) != std::string::npos;) {
    value.replace(at, 1, "\\x20");
  }
  return value;
}

class TvkTokenStream : public testing::KeyPairsTest {
 protected:
  static std::string Valid(const std::string &uid, const std::string &content,
                           std::mt19937_64 &rng) {
    return testing::MakeRequestToken(
        testing::FormatPlaintext(uid, content, 0.7f, 90, "net.tonvik.demo"), kNow - 42,
        demo_public_, rng);
  }
};

// A mixed file, in both forms and with one thread and several: every line that read can
// take gives read's result, code, message and position, with the line's number first.
TEST_F(TvkTokenStream, EachLineGivesWhatReadGivesForItsToken) {
  std::mt19937_64 rng(testing::TestSeed());
  const std::string valid = Valid("demo-user", "movie/1234", rng);
  std::string bad_char = valid;
  bad_char[40] = 'g';
  // A megabyte of hex digits behind a sound mask.
  std::string megabyte = valid + std::string(kMaxLine - valid.size(), 'A');
  // Longer than any token of the key: refused by their length, whatever their characters;
  // one is sound base64, the other broken near its end.
  std::string bytes(3000, '\0');
  for (char &b : bytes) b = static_cast<char>(rng() & 0xFF);
  const std::string long_inner = testing::TimePrefix(kNow) + testing::Base64(bytes);
  const std::string long_sound = testing::MakeToken(testing::RandomMask(rng), long_inner);
  const std::string long_broken = testing::MakeToken(
      testing::RandomMask(rng), long_inner.substr(0, long_inner.size() - 5) + "A!AA");
  struct Line {
    const char *what;
    std::string token;     // the line without its ending
    const char *ending;    // "\n", "\r\n", or "" for the last line
    std::size_t too_long;  // the line is more than read takes from standard input: its length
  };
  const Line lines[] = {
      {"valid", valid, "\n", 0},
      {"valid, escaped content, CR LF", Valid("\xC3\xA9 \"x\"", "a\tb\x1b[2J\xFF&=", rng), "\r\n",
       0},
      {"bad character", bad_char, "\n", 0},
      {"too short", "0123", "\r\n", 0},
      {"empty", "", "\n", 0},
      {"empty, CR LF", "", "\r\n", 0},
      {"wrong key",
       testing::MakeRequestToken(testing::FormatPlaintext("u", "c", 1.0f, 1, "a"), kNow, other_,
                                 rng),
       "\n", 0},
      {"not a request", testing::MakeRequestToken("hello", kNow, demo_public_, rng), "\n", 0},
      {"one character too long", valid + "A", "\n", 0},
      {"CR inside", valid + "\rAB", "\n", 0},
      {"1 MiB, CR LF", megabyte, "\r\n", 0},
      {"1 MiB and one byte", megabyte + "A", "\n", kMaxLine + 1},
      {"3 MiB, CR LF", std::string(3 * kMaxLine, '0'), "\r\n", 3 * kMaxLine},
      {"too long for the key", long_sound, "\n", 0},
      {"too long for the key, broken", long_broken, "\r\n", 0},
      {"valid, no LF", Valid("last", "line", rng), "", 0},
  };
  std::string input;
  for (const Line &line : lines) input += line.token + line.ending;

  // What read says of each token, given on standard input without a line ending.
  std::vector<testing::ProcessResult> json_reads;
  std::vector<testing::ProcessResult> text_reads;
  for (const Line &line : lines) {
    const std::vector<std::string> read = {"read", "--key", testing::DemoPrivateKeyPath(), "--now",
                                           std::to_string(kNow)};
    std::vector<std::string> json_read = read;
    json_read.insert(json_read.end(), {"--json", "-"});
    std::vector<std::string> text_read = read;
    text_read.push_back("-");
    if (line.too_long != 0) {
      json_reads.emplace_back();
      text_reads.emplace_back();
      continue;
    }
    json_reads.push_back(RunTool(json_read, line.token));
    text_reads.push_back(json_reads.back().status == 0 ? RunTool(text_read, line.token)
                                                       : json_reads.back());
  }

  for (const std::string jobs : {"1", "4"}) {
    for (const bool json : {true, false}) {
      SCOPED_TRACE(std::string("--jobs ") + jobs + (json ? " --json" : ""));
      const testing::ProcessResult run = RunTool(StreamArgs(jobs, json), input);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(testing::WithoutSummary(run.err),
                "tvk-token: 13 of 16 lines failed; the first is line 3\n");
      const std::vector<std::string> out = testing::SplitLines(run.out);
      ASSERT_EQ(out.size(), std::size(lines)) << run.out.substr(0, 2000);
      for (std::size_t i = 0; i < out.size(); ++i) {
        const Line &line = lines[i];
        SCOPED_TRACE(line.what);
        const std::string number = std::to_string(i + 1);
        if (line.too_long != 0) {
          // What read gives a token of that length, which it does not take from standard
          // input.
          const std::string message = "malformed token: token of " + std::to_string(line.too_long) +
                                      " characters; the key held reads tokens of at most " +
                                      std::to_string(kDemoLongest);
          EXPECT_EQ(out[i], json ? "{\"line\":" + number +
                                       ",\"status\":\"error\",\"code\":2,\"message\":\"" + message +
                                       "\",\"position\":" + std::to_string(kDemoLongest) + "}"
                                 : number + " error 2 " + message);
          continue;
        }
        const testing::ProcessResult &read = json ? json_reads[i] : text_reads[i];
        if (json) {
          // read's object, or its error object, with "line" first.
          ASSERT_FALSE(read.out.empty());
          EXPECT_EQ(out[i] + "\n", "{\"line\":" + number + "," + read.out.substr(1));
        } else if (read.status != 0) {
          const std::string message = read.err.substr(11, read.err.size() - 12);
          EXPECT_EQ(out[i], number + " error " + std::to_string(read.status) + " " + message);
        } else {
          const std::string human = "\n" + read.out;
          const std::string sent = HumanValue(human, "sent");
          const std::string offset = HumanValue(human, "offset");
          EXPECT_EQ(
              out[i],
              number + " ok sent=" + sent.substr(0, sent.find(' ')) +
                  " utc=" + sent.substr(sent.find('(') + 1, sent.find(')') - sent.find('(') - 1) +
                  " offset=" + offset.substr(0, offset.find(' ')) +
                  " uid=" + FieldValue(human, "uid") + " content=" + FieldValue(human, "content") +
                  " volume=" + HumanValue(human, "volume") +
                  " duration=" + HumanValue(human, "duration") +
                  " appid=" + FieldValue(human, "appid") + " key=" + HumanValue(human, "key") +
                  " token_id=" + HumanValue(human, "token_id"));
        }
      }
    }
  }
}

// Thousands of lines on eight threads come out in input order: the same output as from
// one thread, line numbers counting up from 1.
TEST_F(TvkTokenStream, KeepsInputOrderOnManyThreads) {
  std::mt19937_64 rng(testing::TestSeed(1));
  std::vector<std::string> valid;
  for (int i = 0; i < 8; ++i) valid.push_back(Valid("user-" + std::to_string(i), "c", rng));
  std::string sound(44, '0');  // characters and mask template sound, time prefix not
  sound[12] = '4';
  sound[16] = '8';
  std::string input;
  constexpr int kLines = 3000;
  for (int i = 0; i < kLines; ++i) {
    const unsigned pick = static_cast<unsigned>(rng() % 40);
    if (pick == 0) {
      input += valid[rng() % valid.size()];  // one line in 40 is decrypted
    } else if (pick < 20) {
      std::string bad = sound;
      bad[rng() % bad.size()] = 'x';  // a bad character somewhere
      input += bad;
    } else {
      input += sound.substr(0, rng() % sound.size());  // too short by some
    }
    input += '\n';
  }
  const testing::ProcessResult one = RunTool(StreamArgs("1", true), input);
  const testing::ProcessResult eight = RunTool(StreamArgs("8", true), input);
  EXPECT_EQ(one.status, 2);
  EXPECT_EQ(eight.status, 2);
  const std::vector<std::string> out = testing::SplitLines(eight.out);
  ASSERT_EQ(out.size(), static_cast<std::size_t>(kLines));
  for (int i = 0; i < kLines; ++i) {
    ASSERT_EQ(out[i].rfind("{\"line\":" + std::to_string(i + 1) + ",", 0), 0u) << out[i];
  }
  EXPECT_TRUE(eight.out == one.out);
}

// A downstream head that stops reading: the stream notices at its next write, stops every
// thread, writes one line on standard error and exits with status 1; no signal ends it,
// and (under the sanitizers) nothing leaks.
TEST_F(TvkTokenStream, EndsCleanlyWhenStandardOutputCloses) {
  std::string input;
  for (int i = 0; i < 20000; ++i) input += "0123\n";  // far more output than a pipe holds
  const testing::TempFile file(input);
  std::vector<std::string> argv = testing::ToolCommand(TVK_TOKEN_TOOL);
  const std::vector<std::string> args = StreamArgs("4", true);
  argv.insert(argv.end(), args.begin(), args.end());
  const testing::ProcessResult run = testing::RunProcessIntoHead(argv, file.path(), 5);
  EXPECT_EQ(run.status, 1) << run.err;
  const std::string err = testing::WithoutSummary(run.err);
  EXPECT_EQ(err.rfind("tvk-token: standard output was closed; stopped after writing line ", 0), 0u)
      << run.err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << run.err;
  const std::vector<std::string> out = testing::SplitLines(run.out);
  ASSERT_EQ(out.size(), 5u);
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(out[i].rfind("{\"line\":" + std::to_string(i + 1) + ",\"status\":\"error\"", 0), 0u);
  }
}

// The exit status and the one line on standard error sum the run up.
TEST_F(TvkTokenStream, ExitStatusSumsUpTheLines) {
  std::mt19937_64 rng(testing::TestSeed(2));
  const std::string valid = Valid("u", "c", rng);
  struct Case {
    const char *what;
    std::string input;
    int status;
    std::string err;
    std::size_t lines;
  };
  const Case cases[] = {
      {"no input", "", 0, "", 0},
      {"every line read", valid + "\n" + valid + "\r\n" + valid, 0, "", 3},
      {"one line failed", valid + "\n\n" + valid + "\n0123\n", 2,
       "tvk-token: 2 of 4 lines failed; the first is line 2\n", 4},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const testing::ProcessResult run = RunTool(StreamArgs("2", false), c.input);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(testing::WithoutSummary(run.err), c.err);
    EXPECT_EQ(testing::SplitLines(run.out).size(), c.lines) << run.out;
  }

  // Standard input that cannot be read: the status of a failed standard input.
  std::vector<std::string> argv = testing::ToolCommand(TVK_TOKEN_TOOL);
  const std::vector<std::string> args = StreamArgs("2", false);
  argv.insert(argv.end(), args.begin(), args.end());
  const testing::ProcessResult run = testing::RunProcessIntoHead(argv, "/", 1);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(testing::WithoutSummary(run.err),
            "tvk-token: cannot read standard input: Is a directory; stopped after line 0\n");
}

// A standard descriptor closed at the start, in any combination: the stream's own
// descriptors never take its place, so a closed input or output ends the run with status 1
// and its one line on standard error (when that is open), never a hang; a closed standard
// error changes nothing else.
TEST_F(TvkTokenStream, ClosedStandardDescriptorsEndTheRunAtOnce) {
  const std::string in_closed =
      "tvk-token: cannot read standard input: Bad file descriptor; stopped after line 0\n";
  const std::string out_closed =
      "tvk-token: cannot write standard output: Bad file descriptor; stopped after writing line "
      "0\n";
  const std::string lines = "0123\n\n";
  struct Case {
    std::vector<int> closed;
    int status;
    std::string err;
    std::size_t lines_out;
  };
  const Case cases[] = {
      {{0}, 1, in_closed, 0}, {{1}, 1, out_closed, 0}, {{0, 1}, 1, out_closed, 0},
      {{0, 2}, 1, "", 0},     {{1, 2}, 1, "", 0},      {{0, 1, 2}, 1, "", 0},
      {{2}, 2, "", 2},
  };
  std::vector<std::string> argv = testing::ToolCommand(TVK_TOKEN_TOOL);
  const std::vector<std::string> args = StreamArgs("2", false);
  argv.insert(argv.end(), args.begin(), args.end());
  for (const Case &c : cases) {
    std::string closed;
    for (const int fd : c.closed) closed += " " + std::to_string(fd);
    SCOPED_TRACE("closed:" + closed);
    const testing::ProcessResult run = testing::RunProcessWithClosed(argv, lines, c.closed);
    EXPECT_EQ(run.status, c.status);
    const bool err_closed = std::find(c.closed.begin(), c.closed.end(), 2) != c.closed.end();
    EXPECT_EQ(err_closed ? run.err : testing::WithoutSummary(run.err), c.err);
    EXPECT_EQ(testing::SplitLines(run.out).size(), c.lines_out) << run.out;
  }
}

// The manual's bound on the stream's memory (tvk-token stream --help), at 256 jobs: the program
// with its key loaded (its peak on no input), 8 MiB for the lines and 128 KiB a job. The
// lines alternate between the longest that is kept (a token of the key's longest length,
// refused for a character at its end, so that the jobs keep pace with the reading) and
// lines of 64 KiB (tokens whose encrypted text is sound base64, only too long), which are
// counted and never kept: where a line's buffer grew with the line, or a slot kept its
// line's buffer for the next line, they would show far over the bound
// (docs/request-tokens.md gives what that took).
TEST_F(TvkTokenStream, MemoryStaysWithinTheManualsBound) {
  if (testing::kSanitizedMemory) {
    GTEST_SKIP() << "the sanitizers' shadow memory and quarantine are no measure of the stream's";
  }
  if (testing::UnderEmulator()) GTEST_SKIP() << "the emulator's memory is no measure either";
  constexpr unsigned kJobs = 256;
  const testing::TempFile output("");
  std::vector<std::string> argv = testing::ToolCommand(TVK_TOKEN_TOOL);
  const std::vector<std::string> args = StreamArgs(std::to_string(kJobs), false);
  argv.insert(argv.end(), args.begin(), args.end());
  const testing::ProcessResult idle = testing::RunProcess(argv, "", output.path());
  ASSERT_EQ(idle.status, 0) << idle.err;

  std::mt19937_64 rng(testing::TestSeed(3));
  const std::string line = testing::MakeToken(testing::RandomMask(rng),
                                              testing::TimePrefix(kNow) + std::string(32744, 'A')) +
                           "\n";
  ASSERT_EQ(line.size(), (std::size_t{64} << 10) - 3);
  std::string kept = testing::MakeToken(testing::RandomMask(rng),
                                        testing::TimePrefix(kNow) + std::string(344, 'A')) +
                     "\n";
  ASSERT_EQ(kept.size(), kDemoLongest + 1);
  kept[kDemoLongest - 1] = 'g';
  constexpr int kLines = 4000;
  const testing::ProcessResult run = testing::RunProcessFedBy(
      argv,
      [&](int fd) {
        for (int i = 0; i < kLines && testing::WriteAll(fd, i % 2 == 0 ? line : kept); ++i) {
        }
      },
      output.path());
  ASSERT_EQ(run.status, 2) << run.err;
  EXPECT_EQ(testing::SplitLines(output.Read()).size(), static_cast<std::size_t>(kLines));
  const long bound_kib = idle.peak_rss_kib + (8 << 10) + 128 * static_cast<long>(kJobs);
  EXPECT_LE(run.peak_rss_kib, bound_kib)
      << "peak " << run.peak_rss_kib << " KiB; with no input " << idle.peak_rss_kib << " KiB";
}

}  // namespace
}  // namespace tvk::reader

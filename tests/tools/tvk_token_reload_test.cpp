// tvk-token stream as an operator runs it for weeks: key files replaced under it and
// SIGHUP sent while its input keeps coming, SIGUSR1 for its summary. No line is lost,
// repeated or reordered across a reload; an added key's tokens read once its reload line is
// out and a dropped key's are refused; a broken file keeps the old set, with one line; the
// summary's counts are those of the lines written; a burst of signals reloads once, and a
// thousand reloads leave the memory where ten left it.
#include <gtest/gtest.h>
#include <signal.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"
#include "support/sanitizers.h"
#include "support/temp_file.h"
#include "token_maker.h"
#include "tvk/reader/request_key.h"

namespace tvk::reader {
namespace {

constexpr std::int64_t kNow = 1600000000;

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string IdOf(const std::string &pem) {
  RequestKey key;
  Error error;
  EXPECT_TRUE(key.LoadPem(pem, &error)) << error.message;
  return key.id();
}

std::size_t Count(const std::string &text, const std::string &what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// Puts `content` in place of the file at `path` at once, as a secret mount does: a new file
// renamed over the old.
void ReplaceFile(const std::string &path, const std::string &content) {
  const testing::TempFile fresh(content);
  ASSERT_EQ(std::rename(fresh.path().c_str(), path.c_str()), 0);
}

// The member "NAME":VALUE of a JSON object on one line, as its text (a number, or a string
// with its quotes), or "" when it is not there.
std::string Member(const std::string &line, const std::string &name, std::size_t from = 0) {
  const std::string key = "\"" + name + "\":";
  const std::size_t at = line.find(key, from);
  if (at == std::string::npos) return "";
  const std::size_t start = at + key.size();
  std::size_t end = start;
  if (line[start] == '"') {
    end = line.find('"', start + 1) + 1;
  } else {
    while (end < line.size() && line[end] != ',' && line[end] != '}') ++end;
  }
  return line.substr(start, end - start);
}

// What the stream's JSON lines say: tokens read by each key, refusals by code.
struct Tally {
  std::uint64_t lines = 0;
  std::uint64_t read = 0;
  std::map<std::string, std::uint64_t> by_key;   // "sha256:..." -> tokens
  std::map<std::string, std::uint64_t> refused;  // code -> lines
};

Tally TallyOf(const std::vector<std::string> &lines) {
  Tally tally;
  for (const std::string &line : lines) {
    ++tally.lines;
    const std::string code = Member(line, "code");
    if (!code.empty()) {
      ++tally.refused[code];
      continue;
    }
    ++tally.read;
    const std::string key = Member(line, "key");
    ++tally.by_key[key.substr(1, key.size() - 2)];
  }
  return tally;
}

// The summary object on one line of standard error, against the tally and the tokens each
// key held has read since it was added (`keys`, in their order).
void ExpectSummaryOf(const std::string &summary, const Tally &tally,
                     const std::vector<std::pair<std::string, std::uint64_t>> &keys) {
  EXPECT_EQ(Member(summary, "lines_read"), std::to_string(tally.lines)) << summary;
  EXPECT_EQ(Member(summary, "tokens_read"), std::to_string(tally.read)) << summary;
  std::string refused;
  for (const auto &[code, n] : tally.refused) {
    refused += (refused.empty() ? "" : ",") + ("\"" + code + "\":" + std::to_string(n));
  }
  EXPECT_NE(summary.find("\"refused\":{" + refused + "}"), std::string::npos) << summary;
  std::size_t at = summary.find("\"keys\":[");
  for (const auto &[id, tokens] : keys) {
    at = summary.find("{\"key\":\"" + id + "\"", at);
    ASSERT_NE(at, std::string::npos) << id << " not in " << summary;
    EXPECT_EQ(Member(summary, "tokens_read", at), std::to_string(tokens))
        << id << " in " << summary;
  }
  EXPECT_EQ(Count(summary, "{\"key\":"), keys.size()) << summary;
}

class TvkTokenReload : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    demo_ = testing::LoadPublicKey(testing::DemoPublicKeyPath()).release();
    second_ = testing::GenerateRsaKey(2048).release();
    third_ = testing::GenerateRsaKey(2048).release();
  }
  static void TearDownTestSuite() {
    for (EVP_PKEY *key : {demo_, second_, third_}) EVP_PKEY_free(key);
  }
  static std::string Token(EVP_PKEY *key, int i, std::mt19937_64 &rng) {
    return testing::MakeRequestToken(
        testing::FormatPlaintext("user-" + std::to_string(i), "c", 0.5f, i, "net.tonvik.demo"),
        kNow - i, key, rng);
  }
  static EVP_PKEY *demo_;
  static EVP_PKEY *second_;
  static EVP_PKEY *third_;
};
EVP_PKEY *TvkTokenReload::demo_ = nullptr;
EVP_PKEY *TvkTokenReload::second_ = nullptr;
EVP_PKEY *TvkTokenReload::third_ = nullptr;

// Waits, up to a generous deadline, for `ready` to hold of the file at `path`, calling
// `meanwhile` between looks (the feed that never pauses).
template <typename Ready, typename Meanwhile>
bool AwaitFile(const std::string &path, Ready ready, Meanwhile meanwhile) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!ready(ReadFile(path))) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    meanwhile();
  }
  return true;
}

void Pause() {
  const timespec pause = {0, 1000000};  // 1 ms: waiting on another process, not a race
  nanosleep(&pause, nullptr);
}

// The whole rotation under a stream fed without pause: start with A and B; B's file
// replaced by C's and reloaded; A's file broken and reloaded (refused, A and C stay); both
// files back to A and B and reloaded. Between the steps the feed goes on, lines of A.
TEST_F(TvkTokenReload, KeysChangeUnderAStreamFedWithoutPause) {
  const std::uint64_t seed = testing::TestSeed(11);
  std::mt19937_64 rng(seed);
  const std::string pem_a = ReadFile(testing::DemoPrivateKeyPath());
  const std::string pem_b = testing::PrivatePem(second_);
  const std::string pem_c = testing::PrivatePem(third_);
  const std::string a = IdOf(pem_a), b = IdOf(pem_b), c = IdOf(pem_c);
  const testing::TempFile file_a(pem_a);
  const testing::TempFile file_b(pem_b);
  const testing::TempFile out("");
  const testing::TempFile err("");
  EVP_PKEY *const key_of[] = {demo_, second_, third_};
  const std::string id_of[] = {a, b, c};

  std::vector<std::string> expected;      // per line: the key id that reads it, or "code 4"
  std::uint64_t a_after_last_sighup = 0;  // lines of A fed after the last SIGHUP
  std::uint64_t a_after_last_reload = 0;  // ... after its reload line was out
  std::uint64_t b_after_last_reload = 0;
  std::string usr1_summary;
  std::vector<std::string> lines_at_usr1;

  std::vector<std::string> argv = testing::ToolCommand(TVK_TOKEN_TOOL);
  argv.insert(argv.end(), {"stream", "--json", "--jobs", "4", "--now", std::to_string(kNow),
                           "--key", file_a.path(), "--key", file_b.path()});
  const testing::ProcessResult run = testing::RunProcessDriven(
      argv,
      [&](int in, pid_t pid) {
        int made = 0;
        // Feeds one token of key k (0: A, 1: B, 2: C), which `held` says the set reads.
        auto feed = [&](int k, bool held) {
          expected.push_back(held ? id_of[k] : "code 4");
          if (k == 0) ++a_after_last_sighup, ++a_after_last_reload;
          if (k == 1 && held) ++b_after_last_reload;
          ASSERT_TRUE(testing::WriteAll(in, Token(key_of[k], made++, rng) + "\n"));
        };
        auto filler = [&] {
          for (int i = 0; i < 4; ++i) feed(0, true);
          Pause();
        };
        auto answered = [&] {
          ASSERT_TRUE(AwaitFile(
              out.path(),
              [&](const std::string &text) { return Count(text, "\n") == expected.size(); },
              Pause));
        };
        // Once the lines of the step before are answered (they may be read with either set
        // while queued), SIGHUP, then lines of A, read with either, until standard error
        // holds `count` of `line`.
        auto reload = [&](const std::string &line, std::size_t count) {
          answered();
          a_after_last_sighup = 0;
          ASSERT_EQ(kill(pid, SIGHUP), 0);
          ASSERT_TRUE(AwaitFile(
              err.path(), [&](const std::string &text) { return Count(text, line) >= count; },
              filler))
              << ReadFile(err.path());
          a_after_last_reload = 0;
          b_after_last_reload = 0;
        };

        // The keys loaded (the first answer is out) before any file changes.
        feed(0, true);
        ASSERT_TRUE(AwaitFile(
            out.path(), [](const std::string &text) { return !text.empty(); }, Pause));
        for (int i = 0; i < 30; ++i) feed(i % 3, i % 3 != 2);
        answered();
        ReplaceFile(file_b.path(), pem_c);
        reload("tvk-token: reloaded the keys", 1);
        for (int i = 0; i < 30; ++i) feed(i % 3, i % 3 != 1);
        answered();
        ReplaceFile(file_a.path(), "not a key\n");
        reload("tvk-token: reload failed", 1);
        for (int i = 0; i < 30; ++i) feed(i % 3, i % 3 != 1);
        answered();
        ReplaceFile(file_a.path(), pem_a);
        ReplaceFile(file_b.path(), pem_b);
        reload("tvk-token: reloaded the keys", 2);
        for (int i = 0; i < 30; ++i) feed(i % 3, i % 3 != 2);

        // Once every line is written, the summary on SIGUSR1 counts them all.
        answered();
        ASSERT_EQ(kill(pid, SIGUSR1), 0);
        ASSERT_TRUE(AwaitFile(
            err.path(), [&](const std::string &text) { return Count(text, "{\"summary\":") == 1; },
            Pause));
        for (const std::string &line : testing::SplitLines(ReadFile(err.path()))) {
          if (line.rfind("{\"summary\":", 0) == 0) usr1_summary = line;
        }
        lines_at_usr1 = testing::SplitLines(ReadFile(out.path()));
      },
      out.path(), err.path());
  SCOPED_TRACE("seed " + std::to_string(seed));
  EXPECT_EQ(run.status, 2);

  // Every line once, in order, read by the key the set in force held.
  const std::vector<std::string> lines = testing::SplitLines(ReadFile(out.path()));
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    ASSERT_EQ(lines[i].rfind("{\"line\":" + std::to_string(i + 1) + ",", 0), 0u) << lines[i];
    if (expected[i] == "code 4") {
      EXPECT_EQ(Member(lines[i], "code"), "4") << lines[i];
    } else {
      EXPECT_EQ(Member(lines[i], "key"), "\"" + expected[i] + "\"") << lines[i];
    }
  }

  // Standard error: each reload's line, the refusal as start-up words it for such a file,
  // the summary on SIGUSR1, the failed lines' line and the summary at the end.
  const std::vector<std::string> err_lines = testing::SplitLines(ReadFile(err.path()));
  const testing::TempFile broken("not a key\n");
  std::vector<std::string> startup_command = testing::ToolCommand(TVK_TOKEN_TOOL);
  startup_command.insert(startup_command.end(), {"stream", "--key", broken.path()});
  const testing::ProcessResult startup = testing::RunProcess(startup_command, "");
  ASSERT_EQ(startup.status, 3);
  std::string refusal = testing::SplitLines(startup.err).at(0);
  ASSERT_EQ(refusal.rfind("tvk-token: cannot load key: ", 0), 0u) << refusal;
  refusal.replace(refusal.find(broken.path()), broken.path().size(), file_a.path());
  ASSERT_EQ(err_lines.size(), 6u) << ReadFile(err.path());
  EXPECT_EQ(err_lines[0], "tvk-token: reloaded the keys: holding " + a + ", " + c + "; added " + c +
                              "; dropped " + b);
  EXPECT_EQ(err_lines[1], "tvk-token: reload failed, the 2 keys held stay: " + refusal.substr(11));
  EXPECT_EQ(err_lines[2], "tvk-token: reloaded the keys: holding " + a + ", " + b + "; added " + b +
                              "; dropped " + c);
  EXPECT_EQ(err_lines[3], usr1_summary);
  EXPECT_EQ(err_lines[4].rfind("tvk-token: 40 of ", 0), 0u) << err_lines[4];
  EXPECT_EQ(err_lines[5], usr1_summary);

  const Tally tally = TallyOf(lines);
  EXPECT_EQ(lines_at_usr1, lines);
  // A was held throughout; B was dropped and added again, and counts from then.
  ExpectSummaryOf(usr1_summary, tally, {{a, tally.by_key.at(a)}, {b, b_after_last_reload}});
  EXPECT_EQ(tally.by_key.count(c), 1u);
  EXPECT_EQ(Member(usr1_summary, "reloads"), "2");
  // Since the last reload: B's tokens are all after it; A's lie between those fed after its
  // line was out and those fed after its SIGHUP.
  const std::size_t at_a = usr1_summary.find("{\"key\":\"" + a + "\"");
  const std::size_t at_b = usr1_summary.find("{\"key\":\"" + b + "\"");
  EXPECT_EQ(Member(usr1_summary, "tokens_read_since_reload", at_b),
            std::to_string(b_after_last_reload));
  const std::uint64_t a_since = std::stoull(Member(usr1_summary, "tokens_read_since_reload", at_a));
  EXPECT_GE(a_since, a_after_last_reload);
  EXPECT_LE(a_since, a_after_last_sighup);
}

// The same summary as a person reads it, at the end of a plain run.
TEST_F(TvkTokenReload, TheSummaryAsALine) {
  std::mt19937_64 rng(testing::TestSeed(12));
  const std::string input =
      Token(demo_, 1, rng) + "\n" + Token(second_, 2, rng) + "\n\n" + Token(demo_, 3, rng) + "\n";
  const testing::TempFile key(ReadFile(testing::DemoPrivateKeyPath()));
  std::vector<std::string> argv = testing::ToolCommand(TVK_TOKEN_TOOL);
  argv.insert(argv.end(), {"stream", "--now", std::to_string(kNow), "--key", key.path()});
  const testing::ProcessResult run = testing::RunProcess(argv, input);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err,
            "tvk-token: 2 of 4 lines failed; the first is line 2\n"
            "tvk-token: summary: 4 lines read, 2 tokens read, 2 refused (code 2: 1, "
            "code 4: 1); key " +
                IdOf(ReadFile(key.path())) + " read 2, 2 since the last reload; 0 reloads\n");
}

// A reload whose key reads longer tokens than the stream keeps lines (set by the keys at its
// start) is refused, the key held staying; another of the same modulus is taken.
TEST_F(TvkTokenReload, AKeyOfALongerModulusIsRefused) {
  std::mt19937_64 rng(testing::TestSeed(15));
  const std::string pem_a = ReadFile(testing::DemoPrivateKeyPath());
  const testing::KeyPtr longer = testing::GenerateRsaKey(3072);
  const testing::KeyPtr same = testing::GenerateRsaKey(2048);
  const testing::TempFile key(pem_a);
  const testing::TempFile out("");
  const testing::TempFile err("");
  std::vector<std::string> argv = testing::ToolCommand(TVK_TOKEN_TOOL);
  argv.insert(argv.end(), {"stream", "--json", "--now", std::to_string(kNow), "--key", key.path()});
  const testing::ProcessResult run = testing::RunProcessDriven(
      argv,
      [&](int in, pid_t pid) {
        ASSERT_TRUE(testing::WriteAll(in, Token(demo_, 0, rng) + "\n"));
        ASSERT_TRUE(AwaitFile(
            out.path(), [](const std::string &text) { return !text.empty(); }, Pause));
        std::size_t lines = 0;
        for (EVP_PKEY *next : {longer.get(), same.get()}) {
          ReplaceFile(key.path(), testing::PrivatePem(next));
          ASSERT_EQ(kill(pid, SIGHUP), 0);
          ++lines;
          ASSERT_TRUE(AwaitFile(
              err.path(), [&](const std::string &text) { return Count(text, "\n") == lines; },
              Pause));
        }
      },
      out.path(), err.path());
  EXPECT_EQ(run.status, 0);
  const std::vector<std::string> lines = testing::SplitLines(ReadFile(err.path()));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "tvk-token: reload failed, the 1 key held stays: the keys read tokens of up to 1068 "
            "characters, and this stream keeps lines of up to 732 (a key of a longer modulus "
            "needs a restart)");
  EXPECT_EQ(lines[1].rfind("tvk-token: reloaded the keys: holding ", 0), 0u) << lines[1];
}

// Stopped, the stream gets fifty SIGHUPs; continued, it reloads once.
TEST_F(TvkTokenReload, ABurstOfSignalsReloadsOnce) {
  std::mt19937_64 rng(testing::TestSeed(13));
  const testing::TempFile key(ReadFile(testing::DemoPrivateKeyPath()));
  const testing::TempFile out("");
  const testing::TempFile err("");
  std::vector<std::string> argv = testing::ToolCommand(TVK_TOKEN_TOOL);
  argv.insert(argv.end(), {"stream", "--json", "--now", std::to_string(kNow), "--key", key.path()});
  const testing::ProcessResult run = testing::RunProcessDriven(
      argv,
      [&](int in, pid_t pid) {
        auto line_through = [&](std::size_t lines) {
          ASSERT_TRUE(testing::WriteAll(in, Token(demo_, 0, rng) + "\n"));
          ASSERT_TRUE(AwaitFile(
              out.path(), [&](const std::string &text) { return Count(text, "\n") == lines; },
              Pause));
        };
        line_through(1);
        ASSERT_EQ(kill(pid, SIGSTOP), 0);
        const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
        ASSERT_TRUE(AwaitFile(
            stat,
            [](const std::string &text) {
              const std::size_t at = text.rfind(") ");
              return at != std::string::npos && text.compare(at + 2, 1, "T") == 0;
            },
            Pause));
        for (int i = 0; i < 50; ++i) ASSERT_EQ(kill(pid, SIGHUP), 0);
        ASSERT_EQ(kill(pid, SIGCONT), 0);
        ASSERT_TRUE(AwaitFile(
            err.path(), [](const std::string &text) { return Count(text, "reloaded") == 1; },
            Pause));
        line_through(2);
      },
      out.path(), err.path());
  EXPECT_EQ(run.status, 0);
  const std::string text = ReadFile(err.path());
  EXPECT_EQ(Count(text, "reloaded the keys"), 1u) << text;
  EXPECT_NE(text.find("\"reloads\":1}"), std::string::npos) << text;
  EXPECT_EQ(Count(text, "\n"), 2u) << text;
}

long ResidentKib(pid_t pid) {
  const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  const std::size_t at = status.find("VmRSS:");
  return at == std::string::npos ? -1 : std::stol(status.substr(at + 6));
}

// A thousand reloads that change nothing, each with tokens read between: every token still
// reads, and the resident memory after them is where it was after ten (old sets freed).
TEST_F(TvkTokenReload, AThousandReloadsLeaveTheMemoryWhereTenLeftIt) {
  if (testing::kSanitizedMemory) {
    GTEST_SKIP() << "the sanitizers' shadow memory and quarantine are no measure of the stream's";
  }
  std::mt19937_64 rng(testing::TestSeed(14));
  const testing::TempFile key_a(ReadFile(testing::DemoPrivateKeyPath()));
  const testing::TempFile key_b(testing::PrivatePem(second_));
  const std::vector<std::string> tokens = {Token(demo_, 0, rng), Token(second_, 1, rng)};
  const testing::TempFile out("");
  const testing::TempFile err("");
  std::vector<std::string> argv = testing::ToolCommand(TVK_TOKEN_TOOL);
  argv.insert(argv.end(), {"stream", "--now", std::to_string(kNow), "--jobs", "2", "--key",
                           key_a.path(), "--key", key_b.path()});
  long after_ten = 0;
  long after_thousand = 0;
  std::size_t fed = 0;
  const testing::ProcessResult run = testing::RunProcessDriven(
      argv,
      [&](int in, pid_t pid) {
        // Running (its first answer out) before the first SIGHUP, which would end it before.
        ASSERT_TRUE(testing::WriteAll(in, tokens[0] + "\n"));
        ++fed;
        ASSERT_TRUE(AwaitFile(
            out.path(), [](const std::string &text) { return !text.empty(); }, Pause));
        for (std::size_t n = 1; n <= 1000; ++n) {
          ASSERT_EQ(kill(pid, SIGHUP), 0);
          ASSERT_TRUE(AwaitFile(
              err.path(),
              [&](const std::string &text) { return Count(text, "reloaded the keys") == n; },
              Pause))
              << "reload " << n;
          ASSERT_TRUE(testing::WriteAll(in, tokens[n % 2] + "\n"));
          ++fed;
          if (n == 10 || n == 1000) {
            ASSERT_TRUE(AwaitFile(
                out.path(), [&](const std::string &text) { return Count(text, "\n") == fed; },
                Pause));
            (n == 10 ? after_ten : after_thousand) = ResidentKib(pid);
          }
        }
      },
      out.path(), err.path());
  EXPECT_EQ(run.status, 0) << ReadFile(err.path()).substr(0, 2000);
  EXPECT_EQ(Count(ReadFile(out.path()), " ok "), fed);
  std::printf("resident memory: %ld KiB after 10 reloads, %ld KiB after 1000\n", after_ten,
              after_thousand);
  EXPECT_GT(after_ten, 0);
  EXPECT_LE(after_thousand, after_ten + 1024);
}

}  // namespace
}  // namespace tvk::reader

// The tvk-token command as a process: exit statuses, one-line errors, standard input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <iterator>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "stream_summary.h"
#include "support/process.h"
#include "support/temp_file.h"
#include "token_maker.h"

namespace tvk::reader {
namespace {

// Runs tvk-token with these arguments and standard input.
testing::ProcessResult RunTool(const std::vector<std::string> &args, const std::string &input) {
  // The arguments go in as separate vector elements after whatever ToolCommand puts first, so a
  // case can pass an empty list, or an operand that starts with a dash, exactly as written.
  std::vector<std::string> argv = testing::ToolCommand(TVK_TOKEN_TOOL);
  argv.insert(argv.end(), args.begin(), args.end());
  return testing::RunProcess(argv, input);
}

TEST(TvkTokenCommand, ExitsWithTheStatusOfWhatWentWrong) {
  std::mt19937_64 rng(testing::TestSeed());
  const testing::KeyPtr demo = testing::LoadPublicKey(testing::DemoPublicKeyPath());
  const testing::KeyPtr other = testing::GenerateRsaKey(2048);
  const testing::TempFile other_key(testing::PrivatePem(other.get()));
  const std::string key = testing::DemoPrivateKeyPath();
  const std::string token = testing::MakeRequestToken(
      testing::FormatPlaintext("user-1", "hi \x1b[2J", 0.7f, -5, "net.tonvik.demo"), 1600000000,
      demo.get(), rng);
  std::string bad = token;
  bad[40] = 'g';
  const std::string not_request = testing::MakeRequestToken("hello", 1600000000, demo.get(), rng);

  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    const char *out_has;  // on success; failures print nothing on standard output
    const char *err_has;  // on failure
  };
  const Case cases[] = {
      {{"--help"}, "", 0, "usage: tvk-token COMMAND", nullptr},
      {{"read", "--help"}, "", 0, "exit status", nullptr},
      {{"read", "--help"}, "", 0, "6 out of memory", nullptr},
      {{"stream", "--help"}, "", 0, "6 one or more lines ran out of memory", nullptr},
      {{"key-id", "--help"}, "", 0, "usage: tvk-token key-id FILE...", nullptr},
      {{"stream", "--help"}, "", 0, "is the form to read", nullptr},
      {{}, "", 1, nullptr, "no command"},
      {{"write", token}, "", 1, nullptr, "unknown command"},
      {{"read"}, "", 1, nullptr, "no TOKEN"},
      {{"read", token, token}, "", 1, nullptr, "more than one TOKEN"},
      {{"read", "--bogus", token}, "", 1, nullptr, "unknown option"},
      {{"read", "--now", "soon", token}, "", 1, nullptr, "--now \"soon\""},
      {{"read", "--now", "9223372036854775807", token}, "", 1, nullptr, "2^62"},
      {{"read", token, "--key"}, "", 1, nullptr, "--key needs a file"},
      {{"read", "--now", "1600000012", token}, "", 0, "offset     -12 s", nullptr},
      {{"read", "--now=1600000012", "--key=" + key, token},
       "",
       0,
       "content    \"hi \\x1B[2J\"\n",
       nullptr},
      {{"read", "--json", "--now", "1600000000", "--key", key, token},
       "",
       0,
       "\"content\":\"hi \\u001B[2J\"",
       nullptr},
      {{"read", "--now", "1600000000", "-"}, token + "\n", 0, "offset     0 s", nullptr},
      {{"read", "--now", "1600000000", "-"}, token + "\r\n", 0, "prefix     5E1000", nullptr},
      {{"read", "--now", "1600000000", "-"}, token, 0, "prefix     5E1000", nullptr},
      {{"read", "-"}, token + "\n\n", 2, nullptr, "character 732 is 0x0A"},
      {{"read", "-"}, "", 2, nullptr, "token has 0 characters"},
      {{"read", "--", "-0"}, "", 2, nullptr, "character 0 is '-'"},
      {{"read", bad}, "", 2, nullptr, "malformed token: character 40 is 'g'"},
      {{"read", "--key", "/nonexistent.pem", token},
       "",
       3,
       nullptr,
       "cannot load key: cannot open key file \"/nonexistent.pem\": No such file or directory"},
      {{"read", "--key", "/nonexistent.pem", bad}, "", 3, nullptr, "cannot load key"},
      {{"read", "--key", other_key.path(), token}, "", 4, nullptr, "does not decrypt"},
      {{"read", "--key", key, not_request}, "", 5, nullptr, "plaintext does not parse"},
      {{"stream", "--help"}, "", 0, "usage: tvk-token stream --key", nullptr},
      {{"stream"}, token, 1, nullptr, "stream needs --key"},
      {{"stream", "--key", key, token}, "", 1, nullptr, "reads its tokens from standard input"},
      {{"stream", "--key", key, "--jobs", "0"}, token, 1, nullptr, "--jobs \"0\" is not"},
      {{"stream", "--key", key, "--jobs=1025"}, token, 1, nullptr, "from 1 to 1024"},
      {{"stream", "--key", key, "--jobs"}, token, 1, nullptr, "--jobs needs a number"},
      {{"stream", "--key", key, "--now", "x"}, token, 1, nullptr, "--now \"x\""},
      {{"stream", "--key", key, "--bogus"}, token, 1, nullptr, "unknown option"},
      {{"stream", "--key", "/nonexistent.pem"}, token, 3, nullptr, "cannot load key"},
      {{"stream", "--key", key, "--now=1600000000", "--jobs=1"},
       token + "\n",
       0,
       "1 ok sent=1600000000 utc=2020-09-13T12:26:40Z offset=0 uid=\"user-1\"",
       nullptr},
  };
  for (const Case &c : cases) {
    std::string line;
    for (const std::string &a : c.args) line += " " + a;
    SCOPED_TRACE(line);
    const testing::ProcessResult run = RunTool(c.args, c.input);
    ASSERT_EQ(run.status, c.status) << run.err;
    if (c.status == 0) {
      EXPECT_NE(run.out.find(c.out_has), std::string::npos) << run.out;
      const bool lines = c.args[0] == "stream" && c.args[1] != "--help";
      EXPECT_EQ(lines ? testing::WithoutSummary(run.err) : run.err, "");
    } else {
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find(c.err_has), std::string::npos) << run.err;
      // One line, starting with the program's name.
      EXPECT_EQ(run.err.rfind("tvk-token: ", 0), 0u) << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
  }
}

// Each --help is its command's own: the overview names the commands and the manual, each
// command's text names exactly the options that command takes, and no two are alike.
// --version prints the project's version.
TEST(TvkTokenCommand, EachHelpNamesItsOwnOptions) {
  struct Case {
    std::vector<std::string> args;
    const char *starts;             // the usage line
    std::set<std::string> options;  // every long option the text names
  };
  const Case cases[] = {
      {{"--help"}, "usage: tvk-token COMMAND", {"--help", "--version"}},
      {{"read", "--help"}, "usage: tvk-token read ", {"--help", "--json", "--key", "--now"}},
      {{"stream", "--help"},
       "usage: tvk-token stream ",
       {"--help", "--jobs", "--json", "--key", "--now"}},
      {{"key-id", "-h"}, "usage: tvk-token key-id ", {"--help"}},
  };
  const std::regex long_option("--[a-z][a-z-]*");
  std::set<std::string> texts;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0]);
    const testing::ProcessResult run = RunTool(c.args, "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.rfind(c.starts, 0), 0u) << run.out;
    std::set<std::string> named;
    for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), long_option);
         it != std::sregex_iterator(); ++it) {
      named.insert(it->str());
    }
    EXPECT_EQ(named, c.options) << run.out;
    texts.insert(run.out);
  }
  EXPECT_EQ(texts.size(), std::size(cases));
  const testing::ProcessResult overview = RunTool({"--help"}, "");
  for (const char *word : {"\n  read ", "\n  stream ", "\n  key-id ", "man tvk-token"}) {
    EXPECT_NE(overview.out.find(word), std::string::npos) << word;
  }

  const testing::ProcessResult version = RunTool({"--version"}, "");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tvk-token " TVK_PROJECT_VERSION "\n");
  EXPECT_EQ(version.err, "");
}

// A usage error points to the help of the command it was made in; a help text that cannot
// be written is a failed output, not a success.
TEST(TvkTokenCommand, UsageErrorsPointToTheirCommandsHelp) {
  struct Case {
    std::vector<std::string> args;
    const char *hint;
  };
  const Case cases[] = {
      {{}, "(try 'tvk-token --help')"},
      {{"write"}, "(try 'tvk-token --help')"},
      {{"read", "--bogus", "x"}, "(try 'tvk-token read --help')"},
      {{"stream"}, "(try 'tvk-token stream --help')"},
      {{"key-id"}, "(try 'tvk-token key-id --help')"},
      {{"key-id", "--key", "x"}, "(try 'tvk-token key-id --help')"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args.empty() ? "" : c.args[0]);
    const testing::ProcessResult run = RunTool(c.args, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.hint), std::string::npos) << run.err;
  }
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"--help"}, {"--version"}, {"stream", "--help"}}) {
    std::vector<std::string> argv = testing::ToolCommand(TVK_TOKEN_TOOL);
    argv.insert(argv.end(), args.begin(), args.end());
    const testing::ProcessResult run = testing::RunProcess(argv, {}, "/dev/full");
    EXPECT_EQ(run.status, 1) << args[0];
    EXPECT_EQ(run.err, "tvk-token: cannot write standard output: No space left on device\n")
        << args[0];
  }
}

// Standard streams that fail: each ends read and key-id with status 1 and a line that says
// why, as stream ends; a closed pipe is no signal (the status would be 141), an error object
// that cannot be written is no token's status, and standard input gives the system's reason.
TEST(TvkTokenCommand, FailingStandardStreamsEndWithTheirLine) {
  std::mt19937_64 rng(testing::TestSeed(2));
  const testing::KeyPtr demo = testing::LoadPublicKey(testing::DemoPublicKeyPath());
  const std::string key = testing::DemoPrivateKeyPath();
  const std::string token = testing::MakeRequestToken(
      testing::FormatPlaintext("u", "c", 0.7f, 90, "a.b"), 1600000000, demo.get(), rng);
  const testing::TempFile input(token + "\n");
  const std::string full = "tvk-token: cannot write standard output: No space left on device\n";
  const std::string closed = "tvk-token: standard output was closed\n";
  enum class Out { kFull, kClosedPipe, kFile };
  struct Case {
    const char *what;
    std::vector<std::string> args;
    std::string stdin_path;
    Out out;
    std::string err;  // the whole of standard error
  };
  const std::vector<std::string> read = {"read", "--now", "1600000000", "--key", key};
  auto with = [](std::vector<std::string> args, const std::vector<std::string> &more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
  };
  const Case cases[] = {
      {"a reading, output full", with(read, {token}), "/dev/null", Out::kFull, full},
      {"a reading, output a closed pipe", with(read, {token}), "/dev/null", Out::kClosedPipe,
       closed},
      {"an error object, output full", with(read, {"--json", "0123"}), "/dev/null", Out::kFull,
       "tvk-token: malformed token: token has 4 characters; at least 44 are needed (32 mask "
       "digits, 12 for the time prefix)\n" +
           full},
      {"key-id, output full", {"key-id", key}, "/dev/null", Out::kFull, full},
      {"key-id, output a closed pipe", {"key-id", key, key}, "/dev/null", Out::kClosedPipe, closed},
      {"standard input a directory", with(read, {"-"}), "/", Out::kFile,
       "tvk-token: cannot read standard input: Is a directory\n"},
      {"standard input of a token, as a check", with(read, {"-"}), input.path(), Out::kFile, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = with(testing::ToolCommand(TVK_TOKEN_TOOL), c.args);
    const testing::TempFile out("");
    const testing::ProcessResult run =
        c.out == Out::kClosedPipe
            ? testing::RunProcessIntoHead(argv, c.stdin_path, 0)
            : testing::RunProcessOnFiles(argv, c.stdin_path,
                                         c.out == Out::kFull ? "/dev/full" : out.path());
    // The demo key file's mode gets its warning line first.
    std::string err = run.err;
    if (err.rfind("tvk-token: warning: ", 0) == 0) err.erase(0, err.find('\n') + 1);
    EXPECT_EQ(run.status, c.err.empty() ? 0 : 1);
    EXPECT_EQ(err, c.err);
  }
  // A closed standard input says so with the system's reason.
  const testing::ProcessResult run = testing::RunProcessWithClosed(
      with(testing::ToolCommand(TVK_TOKEN_TOOL), {"read", "-"}), "", {0});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "tvk-token: cannot read standard input: Bad file descriptor\n");
}

// --key given more than once, as while a key is rotated: each token reads as with the key
// that made it alone, the reading naming that key, in read and in stream; a token that no
// key reads fails as one that does not decrypt and says how many keys were tried; a key
// given twice is a key that cannot be loaded.
TEST(TvkTokenCommand, ReadsWithEveryKeyGiven) {
  std::mt19937_64 rng(testing::TestSeed(1));
  const testing::KeyPtr demo = testing::LoadPublicKey(testing::DemoPublicKeyPath());
  const testing::KeyPtr old = testing::GenerateRsaKey(2048);
  const testing::KeyPtr neither = testing::GenerateRsaKey(2048);
  const testing::TempFile old_key(testing::PrivatePem(old.get()));
  const std::string demo_key = testing::DemoPrivateKeyPath();
  auto token = [&](EVP_PKEY *key) {
    return testing::MakeRequestToken(testing::FormatPlaintext("u", "c", 0.7f, 90, "a.b"),
                                     1600000000, key, rng);
  };
  const std::string demo_token = token(demo.get());
  const std::string old_token = token(old.get());
  const std::string neither_token = token(neither.get());
  const std::vector<std::string> read = {"read", "--json", "--now", "1600000000"};
  auto run = [&](std::vector<std::string> args, const std::vector<std::string> &more,
                 const std::string &input = "") {
    args.insert(args.end(), more.begin(), more.end());
    return RunTool(args, input);
  };
  const std::vector<std::string> both = {"--key", old_key.path(), "--key", demo_key};
  auto with_both = [&both](const std::string &operand) {
    std::vector<std::string> args = both;
    args.push_back(operand);
    return args;
  };
  const testing::ProcessResult demo_alone = run(read, {"--key", demo_key, demo_token});
  const testing::ProcessResult old_alone = run(read, {"--key", old_key.path(), old_token});
  ASSERT_EQ(demo_alone.status, 0) << demo_alone.err;
  ASSERT_EQ(old_alone.status, 0) << old_alone.err;
  ASSERT_NE(demo_alone.out, old_alone.out);

  struct Case {
    const char *what;
    std::vector<std::string> args;
    testing::ProcessResult expected;
  };
  const std::string no_key_reads =
      "does not decrypt: encrypted text does not decrypt with any of the 2 keys tried (RSA OAEP "
      "SHA-1)";
  const Case cases[] = {
      {"the new key's token", with_both(demo_token), demo_alone},
      {"the old key's token", with_both(old_token), old_alone},
      {"neither key's token",
       with_both(neither_token),
       {4,
        "{\"status\":\"error\",\"code\":4,\"message\":\"" + no_key_reads +
            "\",\"position\":null}\n",
        "tvk-token: " + no_key_reads + "\n"}},
      {"a key given twice", {"--key", demo_key, "--key=" + demo_key, demo_token}, {3, "", ""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const testing::ProcessResult got = run(read, c.args);
    EXPECT_EQ(got.status, c.expected.status);
    if (c.expected.status == 3) {
      EXPECT_EQ(got.err.rfind("tvk-token: cannot load key: key file \"" + demo_key +
                                  "\": the same key as one held already (sha256:",
                              0),
                0u)
          << got.err;
      continue;
    }
    EXPECT_EQ(got.out, c.expected.out);
    EXPECT_EQ(got.err, c.expected.err);
  }

  // More keys than a reader holds: refused before any is read, by read and stream alike.
  std::vector<std::string> seventeen;
  for (int i = 0; i < 17; ++i) seventeen.insert(seventeen.end(), {"--key", "/nonexistent.pem"});
  for (const char *command : {"read", "stream"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args = {command};
    args.insert(args.end(), seventeen.begin(), seventeen.end());
    if (args[0] == "read") args.push_back(demo_token);
    const testing::ProcessResult got = RunTool(args, demo_token + "\n");
    EXPECT_EQ(got.status, 3);
    EXPECT_EQ(got.err,
              "tvk-token: cannot load key: 17 key files given; a reader holds at most 16 "
              "keys\n");
  }

  // The stream gives each line what read gives for its token, "line" first.
  std::vector<std::string> stream = {"stream", "--json", "--now", "1600000000", "--jobs", "2"};
  stream.insert(stream.end(), both.begin(), both.end());
  const testing::ProcessResult lines =
      RunTool(stream, demo_token + "\n" + old_token + "\n" + neither_token + "\n" + demo_token);
  EXPECT_EQ(lines.status, 2);
  EXPECT_EQ(testing::WithoutSummary(lines.err),
            "tvk-token: 1 of 4 lines failed; the first is line 3\n");
  EXPECT_EQ(lines.out,
            "{\"line\":1," + demo_alone.out.substr(1) + "{\"line\":2," + old_alone.out.substr(1) +
                "{\"line\":3,\"status\":\"error\",\"code\":4,\"message\":\"" + no_key_reads +
                "\",\"position\":null}\n{\"line\":4," + demo_alone.out.substr(1));
}

}  // namespace
}  // namespace tvk::reader

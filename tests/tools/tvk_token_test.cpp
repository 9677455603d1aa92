// The tvk-token command as a process: exit statuses, one-line errors, standard input.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/process.h"
#include "token_maker.h"

namespace tvk::reader {
namespace {

// Runs tvk-token with these arguments and standard input.
testing::ProcessResult RunTool(const std::vector<std::string> &args, const std::string &input) {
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
      {{"--help"}, "", 0, "usage: tvk-token read", nullptr},
      {{"read", "--help"}, "", 0, "exit status", nullptr},
      {{"--help"}, "", 0, "6 out of memory", nullptr},
      {{"stream", "--help"}, "", 0, "6 one or more lines ran out of memory", nullptr},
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
      {{"read", "--key", "/nonexistent.pem", token}, "", 3, nullptr, "cannot load key"},
      {{"read", "--key", "/nonexistent.pem", bad}, "", 3, nullptr, "cannot load key"},
      {{"read", "--key", other_key.path(), token}, "", 4, nullptr, "does not decrypt"},
      {{"read", "--key", key, not_request}, "", 5, nullptr, "plaintext does not parse"},
      {{"stream", "--help"}, "", 0, "tvk-token stream --key", nullptr},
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
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.out, "");
      EXPECT_NE(run.err.find(c.err_has), std::string::npos) << run.err;
      // One line, starting with the program's name.
      EXPECT_EQ(run.err.rfind("tvk-token: ", 0), 0u) << run.err;
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    }
  }
}

}  // namespace
}  // namespace tvk::reader

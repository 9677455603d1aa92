// The two tools fail alike under --json: the message on standard error, and on standard
// output the same error object, {"status":"error","code":EXIT,"message":...,"position":...},
// whose position counts from 0 in both.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "shown.h"
#include "support/process.h"
#include "token_maker.h"

namespace {

namespace testing = tvk::testing;

struct ToolRun {
  std::string tool;  // TVK_PACKET_TOOL or TVK_TOKEN_TOOL
  std::vector<std::string> args;
};

testing::ProcessResult Start(const ToolRun &run) {
  std::vector<std::string> argv = testing::ToolCommand(run.tool);
  argv.insert(argv.end(), run.args.begin(), run.args.end());
  return testing::RunProcess(argv);
}

std::string Name(const std::string &tool) {
  return tool == TVK_PACKET_TOOL ? "tvk-packet" : "tvk-token";
}

// The error object for a failed run, built from the first line of its standard error
// (tvk-packet adds a hint line after a usage error).
std::string ExpectedObject(const ToolRun &run, const testing::ProcessResult &result,
                           std::optional<std::size_t> position) {
  const std::string prefix = Name(run.tool) + ": ";
  std::string message = result.err.substr(0, result.err.find('\n'));
  EXPECT_EQ(message.rfind(prefix, 0), 0u) << result.err;
  message.erase(0, prefix.size());
  return "{\"status\":\"error\",\"code\":" + std::to_string(result.status) +
         ",\"message\":" + testing::JsonOf(message) +
         ",\"position\":" + (position ? std::to_string(*position) : "null") + "}\n";
}

TEST(ToolErrors, SameObjectUnderJson) {
  std::mt19937_64 rng(testing::TestSeed());
  const testing::KeyPtr demo = testing::LoadPublicKey(testing::DemoPublicKeyPath());
  const std::string token = testing::MakeRequestToken(
      testing::FormatPlaintext("u", "c", 1.0f, 1, "a"), 1600000000, demo.get(), rng);
  std::string bad_token = token;
  bad_token[40] = 'g';
  const std::string not_request = testing::MakeRequestToken("hello", 1600000000, demo.get(), rng);
  const std::string key = testing::DemoPrivateKeyPath();

  struct Case {
    ToolRun run;
    int status;
    std::optional<std::size_t> position;
  };
  const std::string packet = TVK_PACKET_TOOL;
  const std::string reader = TVK_TOKEN_TOOL;
  const Case cases[] = {
      {{packet, {"--json", "encode", "12G4"}}, 66, 2},
      {{packet, {"--json", "check", "G234C3"}}, 66, 0},
      {{packet, {"--json", "check", "1234C"}}, 65, 5},    // one digit missing at 5
      {{packet, {"--json", "check", "1234C3F"}}, 65, 6},  // the first extra digit
      {{packet, {"--json", "encode", ""}}, 65, 0},
      {{packet, {"--base", "x", "--json", "encode", "1234"}}, 67, std::nullopt},
      {{packet, {"frob", "--json"}}, 64, std::nullopt},
      {{reader, {"read", "--json", bad_token}}, 2, 40},
      {{reader, {"read", "--json", "0123"}}, 2, 4},  // too short: placed at its end
      {{reader, {"read", "--json", "--key", "/nonexistent.pem", token}}, 3, std::nullopt},
      {{reader, {"read", "--json", "--key", key, not_request}}, 5, 0},
      {{reader, {"read", "--bogus", "--json", token}}, 1, std::nullopt},
      {{reader, {"read", "--json"}}, 1, std::nullopt},
      {{reader, {"stream", "--json", "--key", "/nonexistent.pem"}}, 3, std::nullopt},
      {{reader, {"stream", "--json", "--jobs", "many"}}, 1, std::nullopt},
  };
  for (const Case &c : cases) {
    std::string line = Name(c.run.tool);
    for (const std::string &a : c.run.args) line += " " + a;
    SCOPED_TRACE(line);
    const testing::ProcessResult result = Start(c.run);
    ASSERT_EQ(result.status, c.status) << result.err;
    EXPECT_EQ(result.out, ExpectedObject(c.run, result, c.position));
  }
}

// A character that is not a hex digit at index i is reported at i by both tools.
TEST(ToolErrors, BothCountPositionsFromZero) {
  for (std::size_t i = 0; i < 4; ++i) {
    std::string message = "1234";
    message[i] = 'x';
    std::string token(44, '0');
    token[12] = '4';
    token[16] = '8';
    token[i] = 'x';
    for (const ToolRun &run : {ToolRun{TVK_PACKET_TOOL, {"--json", "encode", message}},
                               ToolRun{TVK_TOKEN_TOOL, {"read", "--json", token}}}) {
      SCOPED_TRACE(Name(run.tool) + " " + run.args.back());
      const testing::ProcessResult result = Start(run);
      EXPECT_NE(result.err.find("character " + std::to_string(i) + " "), std::string::npos)
          << result.err;
      EXPECT_EQ(result.out, ExpectedObject(run, result, i));
    }
  }
}

}  // namespace

// tvk-packet run as a user runs it: arguments in, stdout, stderr and exit code out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/seed.h"
#include "tvk/rs_encoder.h"

namespace {

using tvk::testing::ProcessResult;

// Runs the tool with these arguments, no shell in between.
ProcessResult runTool(const std::vector<std::string> &args) {
  std::vector<std::string> argv = tvk::testing::ToolCommand(TVK_PACKET_TOOL);
  argv.insert(argv.end(), args.begin(), args.end());
  return tvk::testing::RunProcess(argv);
}

std::string show(const std::vector<std::string> &args) {
  std::string s;
  for (const std::string &a : args) s += " '" + a + "'";
  return s;
}

TEST(PacketTool, Table) {
  struct Case {
    std::vector<std::string> args;
    const char *out;  // the whole of stdout
    int exitCode;
    bool errorText;  // something on stderr
  };
  const char *kBaseError =
      "{\"status\":\"error\",\"code\":67,\"message\":\"bad --base \\\"x\\\": expected a whole "
      "number 0..14\",\"position\":null}\n";
  const Case cases[] = {
      // encode: the check byte of encode_packet, set-up A unless --base says otherwise
      {{"encode", "1234"}, "C3\n", 0, false},
      {{"encode", "FFFF"}, "A9\n", 0, false},
      {{"encode", "0000"}, "00\n", 0, false},
      {{"encode", "001b"}, "02\n", 0, false},
      {{"encode", "8000"}, "DC\n", 0, false},
      {{"--base", "0", "encode", "1234"}, "40\n", 0, false},
      {{"encode", "A55A", "--base=0"}, "22\n", 0, false},
      {{"--base", "1", "encode", "0100"}, "11\n", 0, false},
      {{"--json", "encode", "1234"},
       "{\"command\":\"encode\",\"base\":1,\"message\":\"1234\",\"check\":\"C3\"}\n",
       0,
       false},
      // check: valid, corrected (nibble 0..5 from the most significant), uncorrectable
      {{"check", "1234C3"}, "valid: message 1234, check C3\n", 0, false},
      {{"check", "1234c3"}, "valid: message 1234, check C3\n", 0, false},
      {{"check", "9234C3"}, "corrected: nibble 0 was 9, now 1; message 1234, check C3\n", 1, false},
      {{"check", "1274C3"}, "corrected: nibble 2 was 7, now 3; message 1234, check C3\n", 1, false},
      {{"check", "1234C4"}, "corrected: nibble 5 was 4, now 3; message 1234, check C3\n", 1, false},
      {{"check", "0034C3"}, "uncorrectable: more than one nibble is wrong\n", 2, false},
      {{"--base", "0", "check", "123440"}, "valid: message 1234, check 40\n", 0, false},
      {{"--base", "0", "check", "1234C3"},
       "uncorrectable: more than one nibble is wrong\n",
       2,
       false},
      {{"--json", "check", "1274C3"},
       "{\"command\":\"check\",\"base\":1,\"input\":\"1274C3\",\"status\":\"corrected\","
       "\"nibble\":2,\"was\":\"7\",\"now\":\"3\",\"message\":\"1234\",\"check\":\"C3\"}\n",
       1,
       false},
      {{"--json", "check", "1234c3"},
       "{\"command\":\"check\",\"base\":1,\"input\":\"1234C3\",\"status\":\"valid\","
       "\"message\":\"1234\",\"check\":\"C3\"}\n",
       0,
       false},
      {{"--json", "check", "0034C3"},
       "{\"command\":\"check\",\"base\":1,\"input\":\"0034C3\",\"status\":\"uncorrectable\"}\n",
       2,
       false},
      // malformed input: 64 usage, 65 length, 66 not hex, 67 base
      {{}, "", 64, true},
      {{"frob", "1234"}, "", 64, true},
      {{"encode"}, "", 64, true},
      {{"encode", "1234", "5678"}, "", 64, true},
      {{"--verbose", "encode", "1234"}, "", 64, true},
      {{"encode", "1234", "--base"}, "", 64, true},
      {{"encode", "123"}, "", 65, true},
      {{"encode", "12345"}, "", 65, true},
      {{"encode", ""}, "", 65, true},
      {{"check", "1234"}, "", 65, true},
      {{"check", "12340003"}, "", 65, true},
      {{"encode", "12G4"}, "", 66, true},
      {{"encode", "0x12"}, "", 66, true},
      {{"check", "1234 3"}, "", 66, true},
      {{"check", "\xff\x01\x02\x03\x04\x05"}, "", 66, true},
      {{"--base", "15", "encode", "1234"}, "", 67, true},
      {{"--base", "-1", "encode", "1234"}, "", 67, true},
      {{"--base", "1x", "encode", "1234"}, "", 67, true},
      {{"--base=", "encode", "1234"}, "", 67, true},
      {{"--base", "99999999999999999999", "encode", "1234"}, "", 67, true},
      {{"--json", "--base", "x", "encode", "1234"}, kBaseError, 67, true},
  };
  for (const Case &c : cases) {
    const ProcessResult run = runTool(c.args);
    EXPECT_EQ(run.status, c.exitCode) << show(c.args) << "\nstderr: " << run.err;
    EXPECT_EQ(run.out, c.out) << show(c.args);
    EXPECT_EQ(!run.err.empty(), c.errorText) << show(c.args) << "\nstderr: " << run.err;
  }
}

TEST(PacketTool, HelpListsCommandsAndExitCodes) {
  const ProcessResult run = runTool({"--help"});
  EXPECT_EQ(run.status, 0);
  for (const char *word :
       {"encode HHHH", "check HHHHHH", "--base", "--json", "nibble", "64", "65", "66", "67"}) {
    EXPECT_NE(run.out.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(runTool({"check", "12", "--help"}).status, 0);
}

// A result that cannot be written is not reported as success.
TEST(PacketTool, UnwritableOutputFails) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  std::vector<std::string> argv = tvk::testing::ToolCommand(TVK_PACKET_TOOL);
  argv.insert(argv.end(), {"encode", "1234"});
  EXPECT_EQ(tvk::testing::RunProcess(argv, {}, "/dev/full").status, 74);
}

// encode prints what the library's encode_packet returns, for seeded messages
// in several set-ups, and check accepts the result.
TEST(PacketTool, EncodeMatchesTheLibrary) {
  const uint32_t seed = static_cast<uint32_t>(tvk::testing::TestSeed());
  std::mt19937 rng(seed);
  for (int base : {0, 1, 7, 14}) {
    gf_genericGF(19, 16, base);
    for (int trial = 0; trial < 8; ++trial) {
      const uint32_t m = rng() & 0xFFFF;
      const uint8_t msg[2] = {static_cast<uint8_t>(m >> 8), static_cast<uint8_t>(m)};
      char hex[8];
      char expected[8];
      ASSERT_GT(std::snprintf(hex, sizeof hex, "%04X", m), 0);
      ASSERT_GT(std::snprintf(expected, sizeof expected, "%02X\n", encode_packet(msg)), 0);
      const std::string b = std::to_string(base);
      EXPECT_EQ(runTool({"--base", b, "encode", hex}).out, expected)
          << "seed " << seed << " " << hex;
      const std::string packet = std::string(hex) + std::string(expected, 2);
      EXPECT_EQ(runTool({"--base", b, "check", packet}).status, 0) << packet;
    }
  }
}

}  // namespace

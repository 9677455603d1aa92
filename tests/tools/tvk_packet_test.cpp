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
  // ToolCommand gives the words that start the tool, and the arguments follow as entries of their
  // own, so an empty argument or one with a space in it, such as "1234 3", reaches the tool as it
  // stands.
  std::vector<std::string> argv = tvk::testing::ToolCommand(TVK_PACKET_TOOL);
  argv.insert(argv.end(), args.begin(), args.end());
  return tvk::testing::RunProcess(argv);
}

// Puts each argument in single quotes for a failure message, so that an empty one can still be
// seen: {"encode", ""} gives " 'encode' ''".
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
    std::string err;  // the whole of stderr
  };
  // What the tool prints for a refusal, for one that calls for the usage, and for a bad
  // --base.
  const auto says = [](const std::string &message) { return "tvk-packet: " + message + "\n"; };
  // A usage error points to the help of the command given, else to the overview.
  const auto usage = [&](const std::string &message, const std::string &command = "") {
    return says(message) + "try: tvk-packet " + command + "--help\n";
  };
  const auto badBase = [&](const std::string &value) {
    return says("bad --base \"" + value + "\": expected a whole number 0..14");
  };
  const char *kBaseError =
      "{\"status\":\"error\",\"code\":67,\"message\":\"bad --base \\\"x\\\": expected a whole "
      "number 0..14\",\"position\":null}\n";
  const Case cases[] = {
      // encode: the check byte of encode_packet, set-up A unless --base says otherwise
      {{"encode", "1234"}, "C3\n", 0, ""},
      {{"encode", "FFFF"}, "A9\n", 0, ""},
      {{"encode", "0000"}, "00\n", 0, ""},
      {{"encode", "001b"}, "02\n", 0, ""},
      {{"encode", "8000"}, "DC\n", 0, ""},
      {{"--base", "0", "encode", "1234"}, "40\n", 0, ""},
      {{"encode", "A55A", "--base=0"}, "22\n", 0, ""},
      {{"--base", "1", "encode", "0100"}, "11\n", 0, ""},
      {{"--json", "encode", "1234"},
       "{\"command\":\"encode\",\"base\":1,\"message\":\"1234\",\"check\":\"C3\"}\n",
       0,
       ""},
      // check: valid, corrected (nibble 0..5 from the most significant), uncorrectable
      {{"check", "1234C3"}, "valid: message 1234, check C3\n", 0, ""},
      {{"check", "1234c3"}, "valid: message 1234, check C3\n", 0, ""},
      {{"check", "9234C3"}, "corrected: nibble 0 was 9, now 1; message 1234, check C3\n", 1, ""},
      {{"check", "1274C3"}, "corrected: nibble 2 was 7, now 3; message 1234, check C3\n", 1, ""},
      {{"check", "1234C4"}, "corrected: nibble 5 was 4, now 3; message 1234, check C3\n", 1, ""},
      {{"check", "0034C3"}, "uncorrectable: more than one nibble is wrong\n", 2, ""},
      {{"--base", "0", "check", "123440"}, "valid: message 1234, check 40\n", 0, ""},
      {{"--base", "0", "check", "1234C3"}, "uncorrectable: more than one nibble is wrong\n", 2, ""},
      {{"--json", "check", "1274C3"},
       "{\"command\":\"check\",\"base\":1,\"input\":\"1274C3\",\"status\":\"corrected\","
       "\"nibble\":2,\"was\":\"7\",\"now\":\"3\",\"message\":\"1234\",\"check\":\"C3\"}\n",
       1,
       ""},
      {{"--json", "check", "1234c3"},
       "{\"command\":\"check\",\"base\":1,\"input\":\"1234C3\",\"status\":\"valid\","
       "\"message\":\"1234\",\"check\":\"C3\"}\n",
       0,
       ""},
      {{"--json", "check", "0034C3"},
       "{\"command\":\"check\",\"base\":1,\"input\":\"0034C3\",\"status\":\"uncorrectable\"}\n",
       2,
       ""},
      // malformed input: 64 usage, 65 length, 66 not hex, 67 base
      {{}, "", 64, usage("missing command (encode or check)")},
      {{"frob", "1234"}, "", 64, usage("unknown command \"frob\"")},
      {{"encode"}, "", 64, usage("encode needs 4 hex digits", "encode ")},
      {{"encode", "1234", "5678"}, "", 64, usage("unexpected argument \"5678\"", "encode ")},
      {{"--verbose", "encode", "1234"}, "", 64, usage("unknown option \"--verbose\"", "encode ")},
      {{"encode", "1234", "--base"}, "", 64, usage("--base needs a value", "encode ")},
      {{"encode", "123"}, "", 65, says("\"123\": expected 4 hex digits, got 3")},
      {{"encode", "12345"}, "", 65, says("\"12345\": expected 4 hex digits, got 5")},
      {{"encode", ""}, "", 65, says("\"\": expected 4 hex digits, got 0")},
      {{"check", "1234"}, "", 65, says("\"1234\": expected 6 hex digits, got 4")},
      {{"check", "12340003"}, "", 65, says("\"12340003\": expected 6 hex digits, got 8")},
      {{"encode", "12G4"}, "", 66, says("\"12G4\": character 2 is not a hex digit")},
      {{"encode", "0x12"}, "", 66, says("\"0x12\": character 1 is not a hex digit")},
      {{"check", "1234 3"}, "", 66, says("\"1234 3\": character 4 is not a hex digit")},
      {{"check", "\xff\x01\x02\x03\x04\x05"},
       "",
       66,
       says("\"\\xFF\\x01\\x02\\x03\\x04\\x05\": character 0 is not a hex digit")},
      {{"--base", "15", "encode", "1234"}, "", 67, badBase("15")},
      {{"--base", "-1", "encode", "1234"}, "", 67, badBase("-1")},
      {{"--base", "1x", "encode", "1234"}, "", 67, badBase("1x")},
      {{"--base=", "encode", "1234"}, "", 67, badBase("")},
      {{"--base", "99999999999999999999", "encode", "1234"},
       "",
       67,
       badBase("99999999999999999999")},
      {{"--json", "--base", "x", "encode", "1234"}, kBaseError, 67, badBase("x")},
  };
  for (const Case &c : cases) {
    const ProcessResult run = runTool(c.args);
    EXPECT_EQ(run.status, c.exitCode) << show(c.args) << "\nstderr: " << run.err;
    EXPECT_EQ(run.out, c.out) << show(c.args);
    EXPECT_EQ(run.err, c.err) << show(c.args);
  }
}

// --help gives the overview; with a command, wherever it stands, that command's help, which
// names its own exit codes and no other's; --version the project's version.
TEST(PacketTool, HelpPerCommandAndVersion) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> has;
    std::vector<std::string> lacks;
  };
  const Case cases[] = {
      {{"--help"},
       {"encode HHHH", "check HHHHHH", "man tvk-packet", "--version"},
       {"numbered", "  64  "}},
      {{"encode", "--help"},
       {"usage: tvk-packet [--base N] [--json] encode HHHH", "--base", "--json", "  64  ",
        "  65  not 4 hex", "  66  ", "  67  ", "  70  ", "  74  "},
       {"check HHHHHH", "  1   ", "  2   "}},
      {{"--base", "3", "check", "12", "--help"},
       {"usage: tvk-packet [--base N] [--json] check HHHHHH", "--base", "--json", "nibble",
        "  1   corrected", "  2   uncorrectable", "  65  not 6 hex", "  74  "},
       {"encode HHHH"}},
  };
  std::vector<std::string> texts;
  for (const Case &c : cases) {
    SCOPED_TRACE(show(c.args));
    const ProcessResult run = runTool(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    for (const std::string &word : c.has) EXPECT_NE(run.out.find(word), std::string::npos) << word;
    for (const std::string &word : c.lacks)
      EXPECT_EQ(run.out.find(word), std::string::npos) << word;
    texts.push_back(run.out);
  }
  EXPECT_NE(texts[1], texts[2]);

  const ProcessResult version = runTool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tvk-packet " TVK_PROJECT_VERSION "\n");
  EXPECT_EQ(version.err, "");
}

// A result that cannot be written is not reported as success.
TEST(PacketTool, UnwritableOutputFails) {
  // On Linux a write to /dev/full fails with ENOSPC although the device opens normally. Where it
  // is missing, the test has nothing to write to and is skipped.
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  // Built by hand because runTool has no parameter for where standard output goes.
  std::vector<std::string> argv = tvk::testing::ToolCommand(TVK_PACKET_TOOL);
  argv.insert(argv.end(), {"encode", "1234"});
  // The same arguments end with 0 in the table above, so the 74 comes from the output.
  EXPECT_EQ(tvk::testing::RunProcess(argv, {}, "/dev/full").status, 74);
}

// encode prints what the library's encode_packet returns, for seeded messages
// in several set-ups, and check accepts the result.
TEST(PacketTool, EncodeMatchesTheLibrary) {
  // mt19937 takes a 32-bit seed, so the test seed is cut to that width; the failure message prints
  // the cut value.
  const uint32_t seed = static_cast<uint32_t>(tvk::testing::TestSeed());
  std::mt19937 rng(seed);
  for (int base : {0, 1, 7, 14}) {
    // encode_packet takes no base, so the library has to be set up for this one before the calls
    // below. The tool is a process of its own and learns the base from --base.
    gf_genericGF(19, 16, base);
    for (int trial = 0; trial < 8; ++trial) {
      const uint32_t m = rng() & 0xFFFF;
      // High byte first, as the hex text reads: m = 0x1234 gives the bytes 12 and 34 beside the
      // text "1234".
      const uint8_t msg[2] = {static_cast<uint8_t>(m >> 8), static_cast<uint8_t>(m)};
      char hex[8];
      char expected[8];
      ASSERT_GT(std::snprintf(hex, sizeof hex, "%04X", m), 0);
      ASSERT_GT(std::snprintf(expected, sizeof expected, "%02X\n", encode_packet(msg)), 0);
      const std::string b = std::to_string(base);
      EXPECT_EQ(runTool({"--base", b, "encode", hex}).out, expected)
          << "seed " << seed << " " << hex;
      // Takes the two check digits without the line feed: "1234" and "C3\n" make the packet
      // "1234C3".
      const std::string packet = std::string(hex) + std::string(expected, 2);
      // Code 0 means valid; a packet that had to be corrected would end with 1 and fail here.
      EXPECT_EQ(runTool({"--base", b, "check", packet}).status, 0) << packet;
    }
  }
}

}  // namespace

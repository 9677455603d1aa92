// tvk-packet: computes the check byte of a 2-byte packet with the library's
// encoder, and checks (and corrects) a received packet with the decoder.
// Run with --help for the overview, with COMMAND --help for a command's usage and exit codes.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "option_value.h"
#include "tool_error.h"
#include "tvk/rs_decoder.h"
#include "tvk/rs_encoder.h"

namespace {

// Exit codes; each command's --help text lists its own.
enum Exit : int {
  kValid = 0,          // encode done, or check found a valid packet
  kCorrected = 1,      // check corrected one nibble
  kUncorrectable = 2,  // check found a packet it cannot correct
  kUsage = 64,         // unknown command or option, missing or extra argument
  kBadLength = 65,     // the hex argument has the wrong number of digits
  kBadHex = 66,        // the hex argument holds a character that is not a hex digit
  kBadBase = 67,       // --base is not a whole number within 0..14
  kInternal = 70,      // the encoder and the decoder disagree (a bug)
  kOutput = 74,        // the result could not be written to stdout
};

constexpr int32_t kPrimitive = 19;  // x^4 + x + 1
constexpr int32_t kFieldSize = 16;
constexpr int32_t kMaxBase = 14;  // two roots alpha^b, alpha^(b+1) within the table

// The overview, for `tvk-packet --help`; each command's own text answers its --help.
const char kOverview[] =
    "usage: tvk-packet [--base N] [--json] COMMAND HEX\n"
    "       tvk-packet --help | --version\n"
    "\n"
    "Computes and checks the check byte of 2-byte packets: a Reed-Solomon code over\n"
    "GF(16) with two check nibbles, the library's encoder and the decoder.\n"
    "\n"
    "commands:\n"
    "  encode HHHH    the check byte of a 2-byte message\n"
    "  check HHHHHH   whether a packet is valid, corrected or uncorrectable\n"
    "\n"
    "'tvk-packet COMMAND --help' gives a command's usage, options, output and exit\n"
    "codes; 'man tvk-packet' gives the manual.\n";

const char kEncodeHelp[] =
    "usage: tvk-packet [--base N] [--json] encode HHHH\n"
    "\n"
    "Prints the check byte (two hex digits) of the 2-byte message HHHH: the two check\n"
    "nibbles of a Reed-Solomon code over GF(16) (primitive polynomial x^4 + x + 1),\n"
    "made by the library's encoder and checked by the decoder before it is printed.\n"
    "\n"
    "  --base N       generator base: roots alpha^N and alpha^(N+1), 0..14 (default 1)\n"
    "  --json         one JSON object {\"command\":\"encode\",\"base\":N,\n"
    "                 \"message\":\"HHHH\",\"check\":\"HH\"} instead of text; on\n"
    "                 failure the error object {\"status\":\"error\",\"code\":EXIT,\n"
    "                 \"message\":TEXT,\"position\":INDEX or null} (the index of the\n"
    "                 first bad hex character, counted from 0)\n"
    "  --help, -h     this text\n"
    "  --base=N works too. Hex digits may be upper or lower case; output is upper case.\n"
    "\n"
    "exit codes:\n"
    "  0   done\n"
    "  64  usage error (unknown command or option, missing or extra argument)\n"
    "  65  not 4 hex digits\n"
    "  66  a character that is not a hex digit\n"
    "  67  bad --base (not a whole number within 0..14)\n"
    "  70  internal error (the encoder and the decoder disagree)\n"
    "  74  the output could not be written\n";

const char kCheckHelp[] =
    "usage: tvk-packet [--base N] [--json] check HHHHHH\n"
    "\n"
    "Checks a received packet: a 2-byte message and its check byte, six 4-bit nibbles\n"
    "of a Reed-Solomon code over GF(16) (primitive polynomial x^4 + x + 1) with two\n"
    "check nibbles. Nibbles are numbered 0..5 from the most significant: 0-1 message\n"
    "byte 0, 2-3 message byte 1, 4-5 the check byte. One wrong nibble is corrected;\n"
    "two or more may be detected or may be miscorrected. Prints one line:\n"
    "  valid: message HHHH, check HH\n"
    "  corrected: nibble I was X, now Y; message HHHH, check HH\n"
    "  uncorrectable: more than one nibble is wrong\n"
    "\n"
    "  --base N       generator base: roots alpha^N and alpha^(N+1), 0..14 (default 1)\n"
    "  --json         one JSON object {\"command\":\"check\",\"base\":N,\n"
    "                 \"input\":\"HHHHHH\",\"status\":\"valid\"|\"corrected\"|\n"
    "                 \"uncorrectable\", ...} instead of text (\"nibble\", \"was\",\n"
    "                 \"now\" when corrected, \"message\" and \"check\" unless\n"
    "                 uncorrectable); on failure the error object {\"status\":\"error\",\n"
    "                 \"code\":EXIT,\"message\":TEXT,\"position\":INDEX or null} (the\n"
    "                 index of the first bad hex character, counted from 0)\n"
    "  --help, -h     this text\n"
    "  --base=N works too. Hex digits may be upper or lower case; output is upper case.\n"
    "\n"
    "exit codes:\n"
    "  0   valid\n"
    "  1   corrected\n"
    "  2   uncorrectable\n"
    "  64  usage error (unknown command or option, missing or extra argument)\n"
    "  65  not 6 hex digits\n"
    "  66  a character that is not a hex digit\n"
    "  67  bad --base (not a whole number within 0..14)\n"
    "  70  internal error (the decoder refused a well-formed packet)\n"
    "  74  the output could not be written\n";

struct Options {
  bool json = false;
  bool help = false;
  bool version = false;
  std::string command;  // "encode" or "check" once the command line names one, for help
  int32_t base = 1;
  std::string baseText = "1";
  std::vector<std::string> operands;
};

struct Failure {
  Failure() = default;
  Failure(int c, std::string m, std::optional<size_t> p = {})
      : code(c), message(std::move(m)), position(p) {}
  int code = 0;
  std::string message;
  std::optional<size_t> position;  // from 0, in the hex argument; none for other failures
};

std::string hex(unsigned value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4)
    out[static_cast<size_t>(i)] = kDigits[value & 15];
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Printable form of an argument for an error message: control and non-ASCII
// bytes as \xNN, so that a terminal never gets raw bytes from us.
std::string printable(const std::string &text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x" + hex(c, 2);
    }
  }
  return out;
}

// A JSON string body: quotes and backslashes escaped; printable() has already
// turned every other byte that would need escaping into plain text.
std::string jsonEscape(const std::string &text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

bool parseBase(const std::string &text, int32_t &base) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  errno = 0;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (errno != 0 || value < 0 || value > kMaxBase) return false;
  base = static_cast<int32_t>(value);
  return true;
}

// The command the command line names: its first word that is neither an option nor the
// value of --base, when that is "encode" or "check"; else empty.
std::string commandOf(int argc, char **argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--base") {
      ++i;
    } else if (arg.empty() || arg[0] != '-') {
      return arg == "encode" || arg == "check" ? arg : std::string();
    }
  }
  return {};
}

// Reads the command line into opt; returns a failure with code 0 on success.
Failure parseArguments(int argc, char **argv, Options &opt) {
  // --json anywhere asks for JSON, also for an error found before it, and a usage error
  // names the help of the command given, wherever it stands.
  for (int i = 1; i < argc; ++i) opt.json |= std::string(argv[i]) == "--json";
  opt.command = commandOf(argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      opt.help = true;
    } else if (arg == "--version") {
      opt.version = true;
    } else if (arg == "--json") {
      opt.json = true;
    } else if (tvk::tools::IsOption(arg, "--base")) {
      const std::optional<std::string> value = tvk::tools::OptionValue(argc, argv, &i, "--base");
      if (!value) return {kUsage, "--base needs a value"};
      opt.baseText = *value;
      if (!parseBase(*value, opt.base)) {
        return {kBadBase,
                "bad --base \"" + printable(*value) + "\": expected a whole number 0..14"};
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return {kUsage, "unknown option \"" + printable(arg) + "\""};
    } else {
      opt.operands.push_back(arg);
    }
  }
  return {};
}

// Turns text into digits of 4 bits each, expecting exactly `count` of them.
// Positions count from 0; a wrong length is placed where the text departs
// from `count` digits (its end when short, the first extra digit when long).
Failure parseHex(const std::string &text, size_t count, std::vector<int> &digits) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (hexValue(text[i]) < 0) {
      return {kBadHex,
              "\"" + printable(text) + "\": character " + std::to_string(i) + " is not a hex digit",
              i};
    }
  }
  if (text.size() != count) {
    return {kBadLength,
            "\"" + printable(text) + "\": expected " + std::to_string(count) + " hex digits, got " +
                std::to_string(text.size()),
            text.size() < count ? text.size() : count};
  }
  digits.clear();
  for (char c : text) digits.push_back(hexValue(c));
  return {};
}

// What a command produces: the exit code and the texts for stdout and stderr.
struct Outcome {
  int code = kValid;
  std::string out;
  std::string err;
};

Outcome fail(const Options &opt, const Failure &f) {
  Outcome o;
  o.code = f.code;
  o.err = "tvk-packet: " + f.message + "\n";
  if (f.code == kUsage) {
    o.err += "try: tvk-packet " + (opt.command.empty() ? "" : opt.command + " ") + "--help\n";
  }
  if (opt.json)
    o.out = tvk::tools::ErrorObject(f.code, "\"" + jsonEscape(f.message) + "\"", f.position);
  return o;
}

std::string field(const char *name, const std::string &value) {
  return std::string(",\"") + name + "\":\"" + value + "\"";
}

Outcome runEncode(const Options &opt, const std::vector<int> &d) {
  const uint8_t message[2] = {static_cast<uint8_t>(d[0] << 4 | d[1]),
                              static_cast<uint8_t>(d[2] << 4 | d[3])};
  gf_genericGF(kPrimitive, kFieldSize, opt.base);
  const int32_t check = encode_packet(message);

  // The decoder must accept what the encoder wrote; anything else is a bug.
  RsDecoder dec;
  RsPacketResult verdict;
  if (rsd_setUp(&dec, kPrimitive, kFieldSize, opt.base) != 0 ||
      rsd_checkPacket(&dec, message, check, &verdict) != RSD_VALID) {
    return fail(opt, {kInternal, "internal error: encoder and decoder disagree"});
  }

  const std::string messageHex = hex(message[0], 2) + hex(message[1], 2);
  const std::string checkHex = hex(static_cast<unsigned>(check), 2);
  Outcome o;
  if (opt.json) {
    o.out = "{\"command\":\"encode\",\"base\":" + std::to_string(opt.base) +
            field("message", messageHex) + field("check", checkHex) + "}\n";
  } else {
    o.out = checkHex + "\n";
  }
  return o;
}

Outcome runCheck(const Options &opt, const std::vector<int> &d) {
  const uint8_t message[2] = {static_cast<uint8_t>(d[0] << 4 | d[1]),
                              static_cast<uint8_t>(d[2] << 4 | d[3])};
  const int32_t check = d[4] << 4 | d[5];
  RsDecoder dec;
  RsPacketResult r;
  if (rsd_setUp(&dec, kPrimitive, kFieldSize, opt.base) != 0 ||
      rsd_checkPacket(&dec, message, check, &r) < 0) {
    return fail(opt, {kInternal, "internal error: decoder refused a well-formed packet"});
  }
  const std::string messageHex = hex(r.message[0], 2) + hex(r.message[1], 2);
  const std::string checkHex = hex(r.check, 2);
  std::string input;
  for (int v : d) input += hex(static_cast<unsigned>(v), 1);
  const std::string head =
      "{\"command\":\"check\",\"base\":" + std::to_string(opt.base) + field("input", input);

  Outcome o;
  if (r.status == RSD_VALID) {
    o.code = kValid;
    o.out = opt.json ? head + field("status", "valid") + field("message", messageHex) +
                           field("check", checkHex) + "}\n"
                     : "valid: message " + messageHex + ", check " + checkHex + "\n";
  } else if (r.status == RSD_CORRECTED) {
    const std::string was = hex(static_cast<unsigned>(r.was), 1);
    const std::string now = hex(static_cast<unsigned>(r.now), 1);
    o.code = kCorrected;
    o.out = opt.json
                ? head + field("status", "corrected") + ",\"nibble\":" + std::to_string(r.nibble) +
                      field("was", was) + field("now", now) + field("message", messageHex) +
                      field("check", checkHex) + "}\n"
                : "corrected: nibble " + std::to_string(r.nibble) + " was " + was + ", now " + now +
                      "; message " + messageHex + ", check " + checkHex + "\n";
  } else {
    o.code = kUncorrectable;
    o.out = opt.json ? head + field("status", "uncorrectable") + "}\n"
                     : "uncorrectable: more than one nibble is wrong\n";
  }
  return o;
}

Outcome run(int argc, char **argv) {
  Options opt;
  const Failure parsed = parseArguments(argc, argv, opt);
  if (opt.help) {
    Outcome o;
    o.out = opt.command == "encode" ? kEncodeHelp : opt.command == "check" ? kCheckHelp : kOverview;
    return o;
  }
  if (opt.version) {
    Outcome o;
    o.out = "tvk-packet " TVK_PROJECT_VERSION "\n";
    return o;
  }
  if (parsed.code != 0) return fail(opt, parsed);
  if (opt.operands.empty()) return fail(opt, {kUsage, "missing command (encode or check)"});

  const std::string &command = opt.operands[0];
  size_t digits = 0;
  if (command == "encode") {
    digits = 4;
  } else if (command == "check") {
    digits = 6;
  } else {
    return fail(opt, {kUsage, "unknown command \"" + printable(command) + "\""});
  }
  if (opt.operands.size() < 2) {
    return fail(opt, {kUsage, command + " needs " + std::to_string(digits) + " hex digits"});
  }
  if (opt.operands.size() > 2) {
    return fail(opt, {kUsage, "unexpected argument \"" + printable(opt.operands[2]) + "\""});
  }

  std::vector<int> d;
  const Failure hexOk = parseHex(opt.operands[1], digits, d);
  if (hexOk.code != 0) return fail(opt, hexOk);
  return command == "encode" ? runEncode(opt, d) : runCheck(opt, d);
}

// Writes all of text; false when the stream refuses it.
bool write(std::FILE *stream, const std::string &text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
         std::fflush(stream) == 0;
}

}  // namespace

int main(int argc, char **argv) {
  const Outcome o = run(argc, argv);
  // A result that cannot be delivered must not look like success.
  const bool errOk = write(stderr, o.err);
  if (!write(stdout, o.out)) {
    if (errOk) (void)write(stderr, "tvk-packet: could not write the output\n");
    return kOutput;
  }
  return o.code;
}

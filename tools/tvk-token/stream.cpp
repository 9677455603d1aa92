#include "stream.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ctime>
#include <iostream>
#include <new>

#include "available_cpus.h"
#include "keys.h"
#include "line_pipeline.h"
#include "option_value.h"
#include "options.h"
#include "report.h"
#include "result_line.h"
#include "stream_counts.h"
#include "stream_signals.h"
#include "tvk/reader/shared_reader.h"

namespace tvk::token_tool {

using tvk::reader::Failure;

const char kStreamHelp[] =
    "usage: tvk-token stream --key PRIVATE.pem... [--json] [--jobs N] [--now UNIX_SECONDS]\n"
    "\n"
    "Reads one token per line from standard input and writes one result line per\n"
    "input line, in input order, each starting with the input's line number: lines\n"
    "count from 1 (positions inside a token still count from 0). The keys are loaded\n"
    "before the first line (and again on SIGHUP, below); a bad line gets its error on\n"
    "its own line and the stream goes on.\n"
    "\n"
    "Memory: at most 16 x N lines, and 8 MiB of them (counting the memory their\n"
    "buffers take), are held at once, whatever the input, each in no more than the\n"
    "longest token the keys read. The whole stays below what the program takes\n"
    "with its key loaded (about 8 MiB), plus 8 MiB for the lines, plus 128 KiB per\n"
    "job (its thread, its decryption context, its lines' results until\n"
    "written). Where not every thread can start (a process limit), the stream runs\n"
    "with the jobs that did, at least one, and says so in one line on standard\n"
    "error; the exit status is not changed by it.\n"
    "\n"
    "  --key PRIVATE.pem     PEM private key (PKCS#8 or PKCS#1, no passphrase);\n"
    "                        required; again for each further key, at most 16, while\n"
    "                        a key is rotated: each is tried at most once on a token,\n"
    "                        the one that read the most of the recent tokens first.\n"
    "                        Anything but a regular file is refused at once, saying\n"
    "                        what it is; a file that cannot be read says why; one that\n"
    "                        group or others can read still loads, with one warning\n"
    "                        line on standard error naming it and its mode\n"
    "  --jobs N              threads that read tokens, 1 to 1024 (default: the CPUs\n"
    "                        this process may run on)\n"
    "  --now UNIX_SECONDS    reference instant for the send times, within +-2^62\n"
    "                        (default: the clock as each line is read)\n"
    "  --json                JSON Lines: for each line, what read --json prints for\n"
    "                        its token (the reading or the error object) with\n"
    "                        \"line\":LINE as the first member\n"
    "  --help, -h            this text\n"
    "  --key=FILE, --now=N and --jobs=N work too; -- ends the options.\n"
    "\n"
    "Lines: a line ends at LF, and a CR right before the LF is dropped, as read -\n"
    "drops a final LF or CR LF; the last line needs no LF. Every line gets a result,\n"
    "an empty one too (a malformed token, as read - says of empty input). A line\n"
    "longer than the longest token the keys read (732 characters for a 2048-bit\n"
    "key) is not kept but counted to its end, and gets read's error for a token\n"
    "that long, whatever its characters (\"token of N characters; the key held\n"
    "reads tokens of at most 732\", at position 732), and the stream goes on.\n"
    "\n"
    "Text form, one line per input line:\n"
    "  LINE ok sent=S utc=T offset=O uid=\"U\" content=\"C\" volume=V duration=D appid=A\n"
    "    key=K token_id=I   (on the same line)\n"
    "  LINE error CODE MESSAGE\n"
    "Split a line on ASCII spaces. An ok line gives exactly the fields above, each\n"
    "once and in that order (utc= is left out where the JSON has null): LINE, \"ok\",\n"
    "then NAME=VALUE pairs, split at their first '='; uid and content are in double\n"
    "quotes, which are dropped. Whatever the token holds, uid, content and appid are\n"
    "escaped as read's text form does, and hold no space: a space in them is \\x20.\n"
    "To unescape a value, replace \\\" \\\\ \\n \\r \\t by their bytes, \\xHH by the byte\n"
    "HH, and \\u{H...} and every other character by the modified UTF-8 of its code\n"
    "point: C0 80 for U+0000, two encoded surrogates (six bytes) above U+FFFF, UTF-8\n"
    "else. That gives back exactly the bytes of the JSON's \"uid_hex\" and\n"
    "\"content_hex\". A backslash starts nothing else. An error line gives LINE,\n"
    "\"error\" and CODE, and the rest of the line, spaces and all, is MESSAGE: CODE\n"
    "and MESSAGE are read's exit status and standard-error line (without\n"
    "\"tvk-token: \") for that token.\n"
    "The text form is for people and for scripts that split it; for programs, JSON\n"
    "Lines (--json) is the form to read: its strings need no such rules, and\n"
    "\"uid_hex\" and \"content_hex\" hold the exact bytes, which text shows as text.\n"
    "\n"
    "Signals, on a thread of their own while the lines go on being read:\n"
    "  SIGHUP   loads every --key file again, from the same paths (their contents\n"
    "           replaced), and switches to the new keys at once; a line being read\n"
    "           finishes with the keys it started with, and no line is lost, read\n"
    "           twice or reordered. All or nothing: when a file fails to load, for\n"
    "           any reason start-up would refuse it, the keys held stay and one line\n"
    "           says so: \"tvk-token: reload failed, the N keys held stay: MESSAGE\";\n"
    "           else one line \"tvk-token: reloaded the keys: holding IDS; added IDS;\n"
    "           dropped IDS\" (IDS: key ids split by \", \", or \"none\"). As many keys\n"
    "           as --key paths; a burst of SIGHUPs reloads once or twice. Keys that\n"
    "           read longer tokens than those at start (a longer modulus) are\n"
    "           refused too: lines are kept up to the longest token at start.\n"
    "  SIGUSR1  prints the summary (below).\n"
    "\n"
    "Summary, on standard error on SIGUSR1 and as the last line of every run that\n"
    "got as far as its lines (not after its own memory ran out): the lines read\n"
    "(worked on), the tokens read, the refusals by exit status, and for each key\n"
    "held its id and the tokens it read since the start (since a reload added it)\n"
    "and since the last reload:\n"
    "  tvk-token: summary: L lines read, T tokens read, R refused (code C: N, ...);\n"
    "    key ID read N, N since the last reload; ...; K reloads   (one line)\n"
    "With --json, one JSON object on one line instead:\n"
    "  {\"summary\":{\"lines_read\":L,\"tokens_read\":T,\"refused\":{\"C\":N,...},\n"
    "   \"keys\":[{\"key\":ID,\"tokens_read\":N,\"tokens_read_since_reload\":N},...],\n"
    "   \"reloads\":K}}\n"
    "\n"
    "Standard output holds only the result lines. When the run fails, one line goes\n"
    "to standard error before the summary: how many lines failed and the first of\n"
    "them, or what stopped the run.\n"
    "\n"
    "exit status: 0 every line was read; 2 one or more lines failed (each line has\n"
    "its own code); 1 usage error, standard input failed, or standard output failed\n"
    "or was closed (a downstream head, or either closed from the start): the run\n"
    "then stops at once, and the lines after the last one written are not\n"
    "reported; 3 key cannot be loaded (no line is read);\n"
    "6 one or more lines ran out of memory (outranks 2; such a line has code 6 and\n"
    "the message \"out of memory\"), or the stream's own memory ran out: the run then\n"
    "stops as for a failed output, with the one line \"tvk-token: out of memory\" on\n"
    "standard error and no error object\n";

namespace {

constexpr unsigned kMaxJobs = 1024;

std::optional<unsigned> ParseJobs(std::string_view text) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return {};
  if (value < 1 || value > kMaxJobs) return {};
  return value;
}

struct Options : CommonOptions {
  unsigned jobs = 0;  // 0: every available CPU
};

// Fills `*options`; returns kGoOn to go on, or the exit status to end with.
int ParseOptions(int argc, char **argv, void (*write_manual)(), Options *options) {
  const int status = ParseCommandLine(
      argc, argv, write_manual, options, [&](std::string_view word, bool option, int *i) {
        if (!option) {
          return UsageErrorNaming("stream reads its tokens from standard input, not ", word, "");
        }
        if (!tvk::tools::IsOption(word, "--jobs")) return kUnknownOption;
        const std::optional<std::string> text = tvk::tools::OptionValue(argc, argv, i, "--jobs");
        if (!text) return UsageError("--jobs needs a number of threads");
        const std::optional<unsigned> jobs = ParseJobs(*text);
        if (!jobs) {
          return UsageErrorNaming("--jobs ", *text, " is not a number of threads from 1 to 1024");
        }
        options->jobs = *jobs;
        return kGoOn;
      });
  if (status != kGoOn) return status;
  if (options->key_paths.empty()) return UsageError("stream needs --key PRIVATE.pem");
  return kGoOn;
}

// What stopped the run, for its one line on standard error.
std::string Stopped(const PipelineEnd &end) {
  const std::string after = "; stopped after writing line " + std::to_string(end.lines_written);
  if (end.write_error == EPIPE) return "standard output was closed" + after;
  if (end.write_error != 0) {
    return std::string("cannot write standard output: ") + std::strerror(end.write_error) + after;
  }
  return std::string("cannot read standard input: ") + std::strerror(end.read_error) +
         "; stopped after line " + std::to_string(end.lines_read);
}

// The one line that says the stream runs with fewer jobs than asked for.
std::string ShortOfThreads(const ThreadShortfall &shortfall) {
  std::string line = std::string("cannot start every thread (") + std::strerror(shortfall.error) +
                     "): reading with " + std::to_string(shortfall.jobs) + " of " +
                     std::to_string(shortfall.asked) + (shortfall.asked == 1 ? " job" : " jobs");
  if (shortfall.on_caller) line += ", on the main thread alone";
  return line;
}

// The lines, once the key is loaded. The pipeline stopped for want of memory ends the run
// with the out-of-memory line; a refused allocation of this function's own throws
// std::bad_alloc.
int RunLines(const Options &options, tvk::reader::SharedReader *reader) {
  StreamCounts counts;
  counts.Hold(KeyIds(*reader), /*reload=*/false);
  // The same report as read gives for the same token, with the line's number; a token whose
  // reading ran out of memory gets its own code and the fixed message, as read gives then.
  const LineWork work = [&](const InputLine &line, std::string *out) {
    tvk::reader::Reading reading;
    tvk::reader::Error line_error;
    const std::int64_t now =
        options.now ? *options.now : static_cast<std::int64_t>(std::time(nullptr));
    // A line too long to keep is refused as the reader refuses a token of its length.
    const Failure failure = line.too_long != 0
                                ? reader->RefuseTooLong(line.too_long, now, &reading, &line_error)
                                : reader->Read(line.bytes, now, &reading, &line_error);
    if (failure == Failure::kNone) {
      const int code = AppendReadingLine(line.number, reading, options.json, out);
      counts.CountLine(code, reading.key_id);
      return code;
    }
    const int code = AppendErrorLine(line.number, line_error, options.json, out);
    counts.CountLine(code, {});
    return code;
  };

  PipelineLimits limits;
  limits.threads =
      options.jobs != 0 ? options.jobs : std::min(tvk::tools::AvailableCpus(), kMaxJobs);
  // Enough lines queued that workers keep busy while the reader or writer waits for a CPU.
  limits.lines_in_flight = 16 * static_cast<std::size_t>(limits.threads);
  limits.longest_line = reader->longest_token_chars();
  StreamSignals signals(options.key_paths, limits.longest_line, reader, &counts, options.json);
  if (int error = 0; !signals.Start(&error)) {
    WriteErrorLine(std::string("tvk-token: cannot start the thread that answers SIGHUP and "
                               "SIGUSR1 (") +
                   std::strerror(error) + "): they do nothing in this run\n");
  }
  const PipelineEnd end = RunLinePipeline(
      STDIN_FILENO, STDOUT_FILENO, work, limits, [](const ThreadShortfall &shortfall) {
        WriteErrorLine("tvk-token: " + ShortOfThreads(shortfall) + "\n");
      });
  signals.Stop();

  // The run's own failures outrank the lines': its output is incomplete.
  if (end.out_of_memory) return OutOfMemoryLine();
  // Every line on standard error is made whole before any is written, so that memory
  // running out leaves the out-of-memory line alone; the summary comes last.
  const std::string summary = counts.Summary(options.json);
  if (end.write_error != 0 || end.read_error != 0) {
    WriteErrorLine("tvk-token: " + Stopped(end) + "\n" + summary);
    return kExitUsage;
  }
  if (end.failed_lines == 0) {
    WriteErrorLine(summary);
    return kExitRead;
  }
  WriteErrorLine("tvk-token: " + std::to_string(end.failed_lines) + " of " +
                 std::to_string(end.lines_written) + " lines failed; the first is line " +
                 std::to_string(end.first_failed) + "\n" + summary);
  // A line that failed for want of the machine's resources rather than through its token
  // outranks the token failures, which all end the run with the malformed-token status.
  for (std::size_t code = 1; code < end.codes.size(); ++code) {
    if (end.codes.test(code) && !IsTokenFault(static_cast<int>(code)))
      return static_cast<int>(code);
  }
  return kExitMalformedToken;
}

}  // namespace

int RunStream(int argc, char **argv, void (*write_manual)()) {
  // Before anything can take long: a SIGHUP or SIGUSR1 from here waits for the stream to
  // answer it, and ends nothing.
  BlockStreamSignals();
  Options options;
  if (const int status = ParseOptions(argc, argv, write_manual, &options); status != kGoOn) {
    return status;
  }

  tvk::reader::Error error;
  tvk::reader::SharedReader reader;
  if (!LoadKeys(options.key_paths, &reader, &error)) return Fail(error);
  // From here standard output holds the lines' results only, and the run's own failures
  // get their line on standard error alone.
  try {
    return RunLines(options, &reader);
  } catch (const std::bad_alloc &) {
    return OutOfMemoryLine();
  }
}

}  // namespace tvk::token_tool

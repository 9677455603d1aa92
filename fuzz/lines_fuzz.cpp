// libFuzzer target over the stream's line framing: arbitrary bytes, arriving in pieces of
// sizes the input picks, read by LineReader alone or by the whole pipeline on 1 to 4
// threads. Every line must come out as a framing written apart from it says: split at
// LF, one CR right before an LF dropped, the last line kept without its LF (a CR at its
// end too), a line longer than the longest kept counted and not kept; in input order,
// each once, in a buffer made for the longest line and its CR at most, with every buffer
// given back to the budget. The first byte:
//   bit 0     the pieces go to LineReader (0) or through RunLinePipeline (1)
//   bits 1, 4 both set: a run of filler bytes is put in at an offset the input picks, so
//             that lines around the longest kept (with and without their CR) are framed too
//   bits 2-3  the pipeline's threads, less one
//   bits 5-7  the longest line kept, from kLongest
// then two bytes seed the piece sizes; the rest is the input. A broken property aborts,
// which libFuzzer reports like a crash.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "byte_budget.h"
#include "line_pipeline.h"
#include "line_reader.h"

namespace {

using tvk::token_tool::ByteBudget;
using tvk::token_tool::InputLine;
using tvk::token_tool::LineReader;
using tvk::token_tool::LineSink;

void Check(bool ok) {
  if (!ok) std::abort();
}

// The longest lines kept that the input picks from: the longest token of a 2048-bit key
// (as tvk-token stream keeps with the demo key), nothing but empty lines, a line within
// the string's own storage and just past it, a 2856-bit key's, and longer.
constexpr std::size_t kLongest[8] = {732, 0, 1, 15, 16, 100, 996, 4096};

// A line as the framing must give it: its bytes, or the length of one too long to keep.
struct Expected {
  std::string bytes;
  std::uint64_t too_long = 0;
  bool operator==(const Expected &other) const {
    return bytes == other.bytes && too_long == other.too_long;
  }
};

std::vector<Expected> Frame(std::string_view input, std::size_t longest) {
  std::vector<Expected> lines;
  std::size_t start = 0;
  while (start < input.size()) {
    const std::size_t lf = input.find('\n', start);
    std::string_view line = input.substr(start, lf == std::string_view::npos ? lf : lf - start);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    Expected e;
    if (line.size() > longest) {
      e.too_long = line.size();
    } else {
      e.bytes = std::string(line);
    }
    lines.push_back(std::move(e));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

// The input's bytes, with a run of filler put in when asked: from 3 bytes less than the
// longest line kept to 4 more (but none when that is below 0) of 'A', at a place the
// input picks, ending in a CR when it picks that.
std::string Input(std::string_view data, bool filler, std::size_t longest) {
  if (!filler || data.size() < 2) return std::string(data);
  const auto pick = static_cast<unsigned char>(data[0]);
  data.remove_prefix(1);
  const std::size_t at = pick % (data.size() + 1);
  const std::size_t length = longest + (pick >> 5);
  std::string run(length < 3 ? 0 : length - 3, 'A');
  if ((pick & 0x10) != 0 && !run.empty()) run.back() = '\r';
  return std::string(data.substr(0, at)) + run + std::string(data.substr(at));
}

// Writes `input` to `fd` in pieces of 1 to 16 bytes or up to 4 KiB (up to 64 KiB, the
// most the framing reads at once, and few small ones, in an input of more than 64 KiB),
// whole packets of a SEQPACKET socket, which a read returns one at a time; then closes it.
void Feed(int fd, const std::string &input, std::uint32_t seed) {
  const std::size_t large = input.size() > 65536 ? 65536 : 4096;
  std::size_t at = 0;
  while (at < input.size()) {
    seed = seed * 1103515245u + 12345u;
    const bool small = large == 4096 ? (seed & 0x100) == 0 : (seed & 0x3F00) == 0;
    std::size_t piece = 1 + (seed >> 16) % (small ? 16 : large);
    if (piece > input.size() - at) piece = input.size() - at;
    const ssize_t n = send(fd, input.data() + at, piece, MSG_NOSIGNAL);
    if (n <= 0) break;  // the reader stopped reading
    at += static_cast<std::size_t>(n);
  }
  (void)close(fd);
}

class Collector final : public LineSink {
 public:
  Collector(ByteBudget *budget, std::size_t longest) : budget_(budget) {
    // What a string takes that is made room in for the longest line and its CR (a small
    // one grows to twice the string's own storage at least).
    std::string most;
    most.reserve(longest + 1);
    most_ = ByteBudget::Held(most);
  }
  bool Line(std::string *line, std::uint64_t too_long) override {
    Check(too_long == 0 || line->empty());
    Check(ByteBudget::Held(*line) <= most_ && budget_->held() == ByteBudget::Held(*line));
    lines.push_back({*line, too_long});
    budget_->Free(line);
    Check(line->empty());
    return true;
  }
  bool Idle() override { return true; }
  std::vector<Expected> lines;

 private:
  ByteBudget *budget_;
  std::size_t most_ = 0;  // the most a line's buffer may take
};

std::vector<Expected> ThroughTheReader(int fd, std::size_t longest) {
  ByteBudget budget(8u << 20);
  std::vector<Expected> lines;
  {
    LineReader reader(fd, &budget, longest);
    Collector collector(&budget, longest);
    int read_error = 0;
    Check(reader.Run(&collector, &read_error) == LineReader::End::kInput);
    lines = std::move(collector.lines);
  }
  // Every buffer went back.
  Check(budget.held() == 0);
  return lines;
}

// Each line's output: its number, then its bytes in hex or its length when too long.
std::string Shown(std::uint64_t number, const Expected &line) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = std::to_string(number) + (line.too_long != 0 ? " long " : " ");
  if (line.too_long != 0) out += std::to_string(line.too_long);
  for (const char c : line.bytes) {
    out += kHex[static_cast<unsigned char>(c) >> 4];
    out += kHex[static_cast<unsigned char>(c) & 0x0F];
  }
  return out + "\n";
}

std::string ThroughThePipeline(int fd, unsigned threads, std::size_t longest) {
  int out[2];
  Check(pipe2(out, O_CLOEXEC) == 0);
  std::string written;
  std::thread drain([&] {
    char chunk[65536];
    ssize_t n = 0;
    while ((n = read(out[0], chunk, sizeof chunk)) > 0) written.append(chunk, n);
  });
  tvk::token_tool::PipelineLimits limits;
  limits.threads = threads;
  limits.lines_in_flight = 4 * threads;
  limits.longest_line = longest;
  const tvk::token_tool::PipelineEnd end = tvk::token_tool::RunLinePipeline(
      fd, out[1],
      [](const InputLine &line, std::string *text) {
        *text = Shown(line.number, {std::string(line.bytes), line.too_long});
        return 0;
      },
      limits);
  (void)close(out[1]);
  drain.join();
  (void)close(out[0]);
  Check(end.read_error == 0 && end.write_error == 0 && !end.out_of_memory);
  Check(end.lines_written == end.lines_read);
  return written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 3) return 0;
  static const bool sigpipe_ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  Check(sigpipe_ignored);
  const std::uint8_t mode = data[0];
  const std::uint32_t seed = data[1] | (std::uint32_t{data[2]} << 8);
  const std::size_t longest = kLongest[mode >> 5];
  const std::string input =
      Input(std::string_view(reinterpret_cast<const char *>(data) + 3, size - 3),
            (mode & 0x12) == 0x12, longest);
  const std::vector<Expected> expected = Frame(input, longest);

  int fds[2];
  Check(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) == 0);
  std::thread feeder(Feed, fds[1], std::cref(input), seed);
  if ((mode & 1) == 0) {
    Check(ThroughTheReader(fds[0], longest) == expected);
  } else {
    std::string want;
    for (std::size_t i = 0; i < expected.size(); ++i) want += Shown(i + 1, expected[i]);
    Check(ThroughThePipeline(fds[0], 1 + ((mode >> 2) & 3), longest) == want);
  }
  feeder.join();
  (void)close(fds[0]);
  return 0;
}

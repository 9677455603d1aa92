// The stream's framing on its own: the lines a LineReader hands its sink, from a file (read
// in whole chunks) and from a pipe fed in random pieces, so that a CR, an LF and the limit
// fall on every side of a read; a descriptor that is closed or cannot be read; a Stop from
// another thread while the reader waits for input.
#include "line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "byte_budget.h"
#include "support/process.h"
#include "support/seed.h"
#include "support/temp_file.h"

namespace tvk::token_tool {
namespace {

// The longest line kept: about the longest token the keys of tvk-token stream read (996
// characters for a 2856-bit key).
constexpr std::size_t kMax = 1000;

// What a sink was handed.
struct Handed {
  std::string bytes;
  std::uint64_t too_long = 0;
  bool operator==(const Handed &other) const {
    return bytes == other.bytes && too_long == other.too_long;
  }
};

void PrintTo(const Handed &line, std::ostream *out) {
  *out << "{" << line.bytes.size() << " bytes";
  if (line.bytes.size() <= 16) *out << " \"" << line.bytes << "\"";
  *out << ", too_long " << line.too_long << "}";
}

// Keeps a copy of each line and frees its buffer, as the pool does once a line is done;
// refuses lines after `stop_after` of them.
class RecordingSink final : public LineSink {
 public:
  RecordingSink(ByteBudget *budget, std::size_t stop_after = SIZE_MAX)
      : budget_(budget), stop_after_(stop_after) {}

  bool Line(std::string *line, std::uint64_t too_long) override {
    if (lines.size() == stop_after_) return false;
    // The reader counts every buffer it hands on, which holds the longest line and its CR
    // at most.
    EXPECT_EQ(budget_->held(), ByteBudget::Held(*line));
    EXPECT_LE(ByteBudget::Held(*line), kMax + 1);
    if (too_long != 0) {
      EXPECT_TRUE(line->empty());
    }
    lines.push_back({*line, too_long});
    std::string taken;
    taken.swap(*line);
    budget_->Free(&taken);
    return true;
  }
  bool Idle() override {
    ++idles;
    return true;
  }

  std::vector<Handed> lines;
  std::size_t idles = 0;

 private:
  ByteBudget *budget_;
  std::size_t stop_after_;
};

struct Case {
  const char *what;
  std::string input;
  std::vector<Handed> lines;
};

std::vector<Case> Cases() {
  const std::string most(kMax, 'A');
  return {
      {"nothing", "", {}},
      {"two lines", "ab\ncd\n", {{"ab"}, {"cd"}}},
      {"CR LF", "ab\r\ncd\r\n", {{"ab"}, {"cd"}}},
      {"a CR inside, a CR alone", "a\rb\n\r\r\n", {{"a\rb"}, {"\r"}}},
      {"empty lines", "\n\r\n\n", {{""}, {""}, {""}}},
      {"last line without LF", "ab\ncd", {{"ab"}, {"cd"}}},
      {"last line without LF keeps its CR", "ab\ncd\r", {{"ab"}, {"cd\r"}}},
      {"the longest line", most + "\n", {{most}}},
      {"the longest line, CR LF", most + "\r\nx\n", {{most}, {"x"}}},
      {"the longest line, no LF", "x\n" + most, {{"x"}, {most}}},
      {"one byte too long", most + "A\nx\n", {{"", kMax + 1}, {"x"}}},
      {"one byte too long, CR LF", most + "A\r\nx", {{"", kMax + 1}, {"x"}}},
      {"too long with its CR, no LF", most + "\r", {{"", kMax + 1}}},
      {"three times too long, CR LF, between short lines",
       "a\n" + std::string(3 * kMax, '0') + "\r\nb\n",
       {{"a"}, {"", 3 * kMax}, {"b"}}},
      {"long lines after each other",
       most + "\n" + most + "B\n" + most + "\n",
       {{most}, {"", kMax + 1}, {most}}},
      {"3 MiB, counted across many reads, CR LF, between the longest lines",
       most + "\n" + std::string(3 << 20, 'C') + "\r\n" + most,
       {{most}, {"", std::size_t{3} << 20}, {most}}},
  };
}

// Runs a reader on `fd` to its end; the lines come back in `*sink`.
LineReader::End ReadAll(int fd, ByteBudget *budget, RecordingSink *sink, int *error) {
  LineReader reader(fd, budget, kMax);
  return reader.Run(sink, error);
}

TEST(LineReader, FramesLinesFromAFile) {
  for (const Case &c : Cases()) {
    SCOPED_TRACE(c.what);
    const testing::TempFile file(c.input);
    const int fd = open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ByteBudget budget(8u << 20);
    RecordingSink sink(&budget);
    int error = 0;
    EXPECT_EQ(ReadAll(fd, &budget, &sink, &error), LineReader::End::kInput);
    close(fd);
    EXPECT_EQ(sink.lines, c.lines);
    // What is done goes out before each wait for input: once per chunk read at least.
    EXPECT_GE(sink.idles, c.input.size() / (64 << 10));
    EXPECT_EQ(budget.held(), 0u);
    // A line is held once, in one buffer of the longest line and its CR at most.
    EXPECT_LE(budget.peak(), kMax + 1);
  }
}

TEST(LineReader, FramesLinesFromAPipeFedInPieces) {
  std::mt19937_64 rng(testing::TestSeed(10));
  for (const Case &c : Cases()) {
    SCOPED_TRACE(c.what);
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    // Pieces of 1 byte to 100 KiB, so that the endings fall at any place of a read.
    std::vector<std::size_t> cuts;
    for (std::size_t at = 0; at < c.input.size();) {
      at += 1 + (rng() % 3 == 0 ? rng() % 4 : rng() % (100 << 10));
      cuts.push_back(at < c.input.size() ? at : c.input.size());
    }
    std::thread feeder([&] {
      std::size_t from = 0;
      for (const std::size_t to : cuts) {
        if (!testing::WriteAll(ends[1], std::string_view(c.input).substr(from, to - from))) break;
        from = to;
      }
      close(ends[1]);
    });
    ByteBudget budget(8u << 20);
    RecordingSink sink(&budget);
    int error = 0;
    EXPECT_EQ(ReadAll(ends[0], &budget, &sink, &error), LineReader::End::kInput);
    feeder.join();
    close(ends[0]);
    EXPECT_EQ(sink.lines, c.lines);
    EXPECT_EQ(budget.held(), 0u);
  }
}

// A descriptor that is not open, and one that cannot be read: the read's errno, no line.
TEST(LineReader, ReportsWhyTheInputCannotBeRead) {
  // A number far above any descriptor this process opens (a closed one's number would be
  // taken again by the reader's own pipe).
  constexpr int kNotOpen = 1 << 20;
  ASSERT_EQ(fcntl(kNotOpen, F_GETFD), -1);
  const int directory = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(directory, 0);
  struct Input {
    const char *what;
    int fd;
    int error;
  };
  const Input inputs[] = {{"not open", kNotOpen, EBADF}, {"a directory", directory, EISDIR}};
  for (const Input &input : inputs) {
    SCOPED_TRACE(input.what);
    ByteBudget budget(8u << 20);
    RecordingSink sink(&budget);
    int error = 0;
    EXPECT_EQ(ReadAll(input.fd, &budget, &sink, &error), LineReader::End::kReadFailed);
    EXPECT_EQ(error, input.error);
    EXPECT_TRUE(sink.lines.empty());
  }
  close(directory);
}

// A sink that refuses a line stops the reader there.
TEST(LineReader, StopsWhenTheSinkSaysSo) {
  const testing::TempFile file("a\nb\nc\nd\n");
  const int fd = open(file.path().c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ByteBudget budget(8u << 20);
  RecordingSink sink(&budget, 2);
  int error = 0;
  EXPECT_EQ(ReadAll(fd, &budget, &sink, &error), LineReader::End::kStopped);
  close(fd);
  EXPECT_EQ(sink.lines, (std::vector<Handed>{{"a"}, {"b"}}));
}

// Stop, from another thread, ends a reader that waits for input that never comes (the
// pipe's writer stays open), and a reader told to stop before it runs stops at once.
TEST(LineReader, StopEndsAWaitForInput) {
  for (const bool before : {false, true}) {
    SCOPED_TRACE(before ? "stopped before it runs" : "stopped while it waits");
    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    ASSERT_TRUE(testing::WriteAll(ends[1], "a\nb"));
    ByteBudget budget(8u << 20);
    RecordingSink sink(&budget);
    LineReader reader(ends[0], &budget, kMax);
    if (before) reader.Stop();
    std::thread stopper([&] {
      if (!before) reader.Stop();
    });
    int error = 0;
    EXPECT_EQ(reader.Run(&sink, &error), LineReader::End::kStopped);
    stopper.join();
    // Whatever came before the Stop is handed on, never the unfinished "b".
    EXPECT_LE(sink.lines.size(), 1u);
    close(ends[0]);
    close(ends[1]);
  }
}

}  // namespace
}  // namespace tvk::token_tool

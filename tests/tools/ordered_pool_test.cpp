// The stream's ordered pool on its own: lines given to it come out in their order at any
// job count, the calling thread alone included, while the work finishes them out of order;
// the lines' buffers stay within the byte budget when the work holds them; a closed output
// or a refused allocation stops every thread and the one who feeds the pool.
#include "ordered_pool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "byte_budget.h"
#include "support/temp_file.h"

namespace tvk::token_tool {
namespace {

// A line's buffer as the framing hands it on: grown through the budget, so counted there.
std::string Counted(ByteBudget *budget, const std::string &text) {
  std::string line;
  EXPECT_TRUE(budget->Grow(&line, text.size()));
  line.append(text);
  return line;
}

// A scratch file the pool writes to, read back once it is done.
class Output {
 public:
  Output() : fd_(open(file_.path().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)) { EXPECT_GE(fd_, 0); }
  ~Output() { close(fd_); }
  int fd() const { return fd_; }
  std::string Read() const { return file_.Read(); }

 private:
  testing::TempFile file_{""};
  int fd_;
};

// The code the work gives line n, and its output.
int CodeOf(std::uint64_t n) { return n % 7 == 0 ? 2 : n % 11 == 0 ? 6 : 0; }
std::string OutputOf(std::uint64_t n, std::string_view bytes) {
  return std::to_string(n) + " " + std::string(bytes) + "\n";
}

// Line n of `total` finishes only after line n + 1 of its group of `jobs` lines has, so
// that within each group the lines finish in reverse: the writer has to wait for the first.
// The groups are no larger than the workers and the slots hold more, so this never waits
// for a line that no worker can take.
class ReverseGate {
 public:
  ReverseGate(unsigned jobs, std::uint64_t total) : jobs_(jobs), total_(total), done_(total + 2) {}
  void Finish(std::uint64_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (jobs_ >= 2 && n < total_ && n % jobs_ != 0) {
      finished_.wait(lock, [&] { return done_[n + 1] != 0; });
    }
    done_[n] = 1;
    finished_.notify_all();
  }

 private:
  const unsigned jobs_;
  const std::uint64_t total_;
  std::mutex mutex_;
  std::condition_variable finished_;
  std::vector<char> done_;
};

TEST(OrderedPool, KeepsTheOrderAtAnyJobCount) {
  struct Case {
    unsigned jobs;  // 0: the calling thread alone
    std::uint64_t lines;
  };
  const Case cases[] = {{0, 0}, {0, 1},   {0, 1000}, {1, 1},   {1, 1000}, {2, 1},
                        {2, 2}, {2, 999}, {8, 1000}, {64, 10}, {64, 63},  {64, 2000}};
  for (const Case &c : cases) {
    SCOPED_TRACE("jobs " + std::to_string(c.jobs) + ", lines " + std::to_string(c.lines));
    ReverseGate gate(c.jobs, c.lines);
    const LineWork work = [&](const InputLine &line, std::string *out) {
      gate.Finish(line.number);
      *out = OutputOf(line.number, line.bytes);
      return CodeOf(line.number);
    };
    ByteBudget budget(8u << 20);
    const Output output;
    std::atomic<int> stops{0};
    OrderedPool pool(output.fd(), work, 2 * c.jobs + 1, &budget, [&] { ++stops; });
    ThreadShortfall shortfall;
    ASSERT_TRUE(pool.Start(c.jobs, &shortfall));
    EXPECT_EQ(shortfall.error, 0);
    EXPECT_EQ(shortfall.on_caller, c.jobs == 0);
    std::string expected;
    PoolEnd want;
    for (std::uint64_t n = 1; n <= c.lines; ++n) {
      // Every length from empty to a few hundred bytes.
      std::string line = Counted(&budget, std::string(n % 300, static_cast<char>('a' + n % 26)));
      expected += OutputOf(n, line);
      want.codes.set(static_cast<std::size_t>(CodeOf(n)));
      if (CodeOf(n) != 0 && want.failed_lines++ == 0) want.first_failed = n;
      ASSERT_TRUE(pool.Line(&line, 0));
      EXPECT_TRUE(line.empty());
      if (n % 100 == 0) {
        ASSERT_TRUE(pool.Idle());
      }
    }
    const PoolEnd end = pool.Finish();
    EXPECT_TRUE(output.Read() == expected);
    EXPECT_EQ(end.lines_read, c.lines);
    EXPECT_EQ(end.lines_written, c.lines);
    EXPECT_EQ(end.failed_lines, want.failed_lines);
    EXPECT_EQ(end.first_failed, want.first_failed);
    EXPECT_EQ(end.codes, want.codes);
    EXPECT_EQ(end.write_error, 0);
    EXPECT_FALSE(end.out_of_memory);
    EXPECT_EQ(stops.load(), 0);
    EXPECT_EQ(budget.held(), 0u);
  }
}

// A line too long to keep reaches the work empty, with its length.
TEST(OrderedPool, HandsTheWorkALineTooLongAsItsLength) {
  ByteBudget budget(8u << 20);
  const Output output;
  const LineWork work = [](const InputLine &line, std::string *out) {
    *out = std::to_string(line.number) + " " + std::to_string(line.bytes.size()) + " " +
           std::to_string(line.too_long) + "\n";
    return 0;
  };
  OrderedPool pool(output.fd(), work, 4, &budget, {});
  ThreadShortfall shortfall;
  ASSERT_TRUE(pool.Start(2, &shortfall));
  std::string line = Counted(&budget, "abc");
  ASSERT_TRUE(pool.Line(&line, 0));
  std::string empty;
  ASSERT_TRUE(pool.Line(&empty, 5000000));
  (void)pool.Finish();
  EXPECT_EQ(output.Read(), "1 3 0\n2 0 5000000\n");
}

// Long lines whose work holds them until the one who feeds the pool waits in the budget:
// then the lines held, counted by the memory their buffers take, fill the budget and no
// more, though far more lines are in flight and far more workers could take them.
TEST(OrderedPool, HoldsTheLinesWithinTheByteBudget) {
  constexpr std::size_t kLimit = 1u << 20;
  constexpr std::size_t kLine = 100000;  // ten fit, with what their buffers take besides
  constexpr unsigned kJobs = 64;
  ByteBudget budget(kLimit);
  std::mutex mutex;
  std::condition_variable opened;
  bool open = false;
  const LineWork work = [&](const InputLine &line, std::string *out) {
    {
      std::unique_lock<std::mutex> lock(mutex);
      opened.wait(lock, [&] { return open; });
    }
    *out = std::to_string(line.number) + " " + std::to_string(line.bytes.size()) + "\n";
    return 0;
  };
  const Output output;
  OrderedPool pool(output.fd(), work, 16 * kJobs, &budget, {});
  ThreadShortfall shortfall;
  ASSERT_TRUE(pool.Start(kJobs, &shortfall));
  std::size_t held_when_full = 0;
  std::thread opener([&] {
    while (budget.waiting() == 0) std::this_thread::yield();
    held_when_full = budget.held();
    {
      const std::lock_guard<std::mutex> lock(mutex);
      open = true;
    }
    opened.notify_all();
  });
  constexpr int kLines = 200;
  std::string expected;
  for (int n = 1; n <= kLines; ++n) {
    std::string line;
    ASSERT_TRUE(budget.Grow(&line, kLine));  // waits while the budget is full
    line.assign(kLine, 'x');
    ASSERT_TRUE(pool.Line(&line, 0));
    expected += std::to_string(n) + " " + std::to_string(kLine) + "\n";
  }
  opener.join();
  (void)pool.Finish();
  EXPECT_TRUE(output.Read() == expected);
  EXPECT_LE(held_when_full, kLimit);
  EXPECT_GT(held_when_full + kLine, kLimit) << "the budget was never full";
  EXPECT_LE(budget.peak(), kLimit);
  EXPECT_EQ(budget.held(), 0u);
}

// While the test runs, a write to a closed pipe fails with EPIPE instead of a signal, as
// tvk-token stream has it.
class IgnoringSigpipe {
 public:
  IgnoringSigpipe() : before_(std::signal(SIGPIPE, SIG_IGN)) {}
  ~IgnoringSigpipe() { (void)std::signal(SIGPIPE, before_); }
  IgnoringSigpipe(const IgnoringSigpipe &) = delete;
  IgnoringSigpipe &operator=(const IgnoringSigpipe &) = delete;

 private:
  void (*before_)(int);
};

// Whatever stops it (the output closed, the work running out of memory), the pool stops
// every thread, refuses further lines, calls its stop once and says why; what it wrote
// is whole lines, in order.
TEST(OrderedPool, StopsOnAClosedOutputOrWantOfMemory) {
  const IgnoringSigpipe ignoring;
  for (const unsigned jobs : {0u, 1u, 4u}) {
    for (const bool closed_output : {true, false}) {
      SCOPED_TRACE("jobs " + std::to_string(jobs) +
                   (closed_output ? ", output closed" : ", out of memory at line 300"));
      int ends[2];
      ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
      close(ends[0]);
      const Output file;
      const LineWork work = [&](const InputLine &line, std::string *out) {
        if (!closed_output && line.number == 300) throw std::bad_alloc();
        *out = OutputOf(line.number, line.bytes);
        return 0;
      };
      ByteBudget budget(8u << 20);
      std::atomic<int> stops{0};
      OrderedPool pool(closed_output ? ends[1] : file.fd(), work, 16, &budget, [&] { ++stops; });
      ThreadShortfall shortfall;
      ASSERT_TRUE(pool.Start(jobs, &shortfall));
      // Given until refused: it refuses once it has stopped, which a write of every
      // 256 lines or 32 KiB shows for a closed output.
      std::uint64_t given = 0;
      std::string expected;
      for (; given < 100000; ++given) {
        std::string line = Counted(&budget, "line of a stopped pool");
        if (!pool.Line(&line, 0)) break;
        expected += OutputOf(given + 1, "line of a stopped pool");
        if (given % 50 == 0 && !pool.Idle()) break;
      }
      EXPECT_LT(given, 100000u);
      const PoolEnd end = pool.Finish();
      EXPECT_EQ(stops.load(), 1);
      EXPECT_EQ(end.write_error, closed_output ? EPIPE : 0);
      EXPECT_EQ(end.out_of_memory, !closed_output);
      if (closed_output) {
        EXPECT_EQ(end.lines_written, 0u);
      } else {
        const std::string written = file.Read();
        EXPECT_LT(end.lines_written, 300u);
        EXPECT_EQ(written, expected.substr(0, written.size()));
        EXPECT_TRUE(written.empty() || written.back() == '\n');
      }
      close(ends[1]);
    }
  }
}

}  // namespace
}  // namespace tvk::token_tool

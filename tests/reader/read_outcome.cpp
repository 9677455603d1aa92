/*
 * Turns a read into one string, so that two ways of reading a token can be compared by plain
 * equality. ReadAlone and ReadShared both end in Outcome, so equal strings mean the same failure,
 * position and message, or the same rendering and plaintext. ReadOnThreads collects such strings
 * on many threads and compares them on the calling thread once all have been joined.
 */
#include "read_outcome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "shown.h"
#include "token_maker.h"

namespace tvk::testing {

std::string Outcome(reader::Failure failure, const reader::Reading &reading,
                    const reader::Error &error) {
  if (failure != reader::Failure::kNone) {
    return "failure " + std::to_string(static_cast<int>(failure)) + " at " +
           std::to_string(error.position) + ": " + error.message;
  }
  return JsonOf(reading) + "plaintext " + Base64(reading.plaintext);
}

std::string ReadAlone(std::string_view token, const reader::RequestKey *key, std::int64_t now) {
  reader::Reading reading;
  reader::Error error;
  const reader::Failure failure = reader::ReadToken(token, key, now, &reading, &error);
  return Outcome(failure, reading, error);
}

std::string ReadShared(const reader::SharedReader &shared, std::string_view token,
                       std::int64_t now) {
  reader::Reading reading;
  reader::Error error;
  const reader::Failure failure = shared.Read(token, now, &reading, &error);
  return Outcome(failure, reading, error);
}

void ReadOnThreads(const reader::SharedReader &shared, const std::vector<std::string> &tokens,
                   const std::vector<std::string> &expected, int threads, int rounds,
                   std::int64_t now, std::mt19937_64 &rng, const reader::RequestKey *key) {
  struct Seen {
    std::size_t token;
    std::string outcome;
  };
  // Sized before a thread starts and not resized after, so each thread's pointer to its own
  // element stays valid and the threads need no lock.
  std::vector<std::vector<Seen>> seen(static_cast<std::size_t>(threads));
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    std::vector<std::size_t> order;
    for (int round = 0; round < rounds; ++round) {
      for (std::size_t i = 0; i < tokens.size(); ++i) order.push_back(i);
    }
    // Shuffled on the calling thread, because rng must not be used by several threads at once; the
    // new thread gets its own copy of the order.
    std::shuffle(order.begin(), order.end(), rng);
    running.emplace_back([&shared, &tokens, now, key, mine = &seen[t], order] {
      for (const std::size_t i : order) {
        mine->push_back({i, ReadShared(shared, tokens[i], now)});
        if (key != nullptr) mine->push_back({i, ReadAlone(tokens[i], key, now)});
      }
    });
  }
  for (std::thread &thread : running) thread.join();
  for (int t = 0; t < threads; ++t) {
    // With 10 tokens, 3 rounds and a key, each thread must have recorded 2 * 3 * 10 = 60 outcomes.
    ASSERT_EQ(seen[t].size(), (key != nullptr ? 2U : 1U) * rounds * tokens.size());
    for (const Seen &s : seen[t]) {
      EXPECT_EQ(s.outcome, expected[s.token]) << "thread " << t << ", token " << s.token;
    }
  }
}

}  // namespace tvk::testing

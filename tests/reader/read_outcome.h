// A read's whole result as one comparable text, for the tests that hold one way of reading
// against another (ReadToken, SharedReader::Read).
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "tvk/reader/shared_reader.h"
#include "tvk/reader/token_reader.h"

namespace tvk::testing {

// "failure F at POSITION: MESSAGE", or the JSON rendering (which holds every field, the
// key's id among them) and the plaintext's bytes.
std::string Outcome(reader::Failure failure, const reader::Reading &reading,
                    const reader::Error &error);

// ReadToken with `key` (null: none), and SharedReader::Read, near `now`, as Outcome.
std::string ReadAlone(std::string_view token, const reader::RequestKey *key, std::int64_t now);
std::string ReadShared(const reader::SharedReader &shared, std::string_view token,
                       std::int64_t now);

// Reads every token `rounds` times on each of `threads` threads at once, from `shared`, each
// thread in an order of its own drawn from `rng`, and expects the outcome of token i to be
// expected[i]: a failure names the thread and the token. With `key` not null, each thread
// also reads each token with ReadToken and that key, which the threads then share too.
void ReadOnThreads(const reader::SharedReader &shared, const std::vector<std::string> &tokens,
                   const std::vector<std::string> &expected, int threads, int rounds,
                   std::int64_t now, std::mt19937_64 &rng, const reader::RequestKey *key = nullptr);

}  // namespace tvk::testing

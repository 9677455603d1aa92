// What a tvk-token stream has read, counted as its lines are worked on, for the summary it
// prints at the end and on SIGUSR1: lines, tokens read, refusals by exit status, and the
// tokens each held key read, since the start and since the last reload, so that an
// operator sees an old key's share fall before dropping it.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tvk::token_tool {

class StreamCounts {
 public:
  // The ids of the keys held once the keys are (re)loaded: a key held before and now keeps
  // its count since the start, every key starts its count since the reload at 0, and a
  // dropped key's counts go. `reload` says whether this is a reload (counted) or the start.
  // Throws std::bad_alloc when memory runs out, the counts then unchanged.
  void Hold(const std::vector<std::string> &key_ids, bool reload);

  // Counts one line that was worked on: its exit code (0: read, by the key `key_id`).
  // Any thread; allocates nothing.
  void CountLine(int code, std::string_view key_id) noexcept;

  // The summary as one line for standard error, ending in '\n': "tvk-token: summary: ..."
  // for a person, or under `json` one JSON object,
  //   {"summary":{"lines_read":N,"tokens_read":N,"refused":{"CODE":N,...},
  //    "keys":[{"key":ID,"tokens_read":N,"tokens_read_since_reload":N},...],"reloads":N}}
  // the codes in increasing order, the keys in the order held. Any thread. Throws
  // std::bad_alloc when memory runs out.
  std::string Summary(bool json) const;

 private:
  struct Key {
    std::string id;
    std::uint64_t tokens = 0;               // since the start (or since it was added)
    std::uint64_t tokens_since_reload = 0;  // since the last reload
  };

  mutable std::mutex mutex_;  // guards everything below
  std::uint64_t lines_ = 0;
  std::array<std::uint64_t, 256> by_code_{};  // lines by exit code; [0]: tokens read
  std::uint64_t reloads_ = 0;
  std::vector<Key> keys_;  // the keys held, in their order
};

}  // namespace tvk::token_tool

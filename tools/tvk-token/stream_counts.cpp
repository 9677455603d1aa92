#include "stream_counts.h"

#include <utility>

namespace tvk::token_tool {

void StreamCounts::Hold(const std::vector<std::string> &key_ids, bool reload) {
  // Made apart, so that memory running out leaves the counts as they were.
  std::vector<Key> keys;
  keys.reserve(key_ids.size());
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string &id : key_ids) {
    Key key;
    key.id = id;
    for (const Key &held : keys_) {
      if (held.id == id) key.tokens = held.tokens;
    }
    keys.push_back(std::move(key));
  }
  keys_ = std::move(keys);
  if (reload) ++reloads_;
}

void StreamCounts::CountLine(int code, std::string_view key_id) noexcept {
  const std::lock_guard<std::mutex> lock(mutex_);
  ++lines_;
  ++by_code_[static_cast<unsigned>(code) & 0xFF];
  if (code != 0) return;
  // A token read with a set that a reload has just replaced may name a key dropped from
  // the count: it counts among the tokens, under no key.
  for (Key &key : keys_) {
    if (key.id == key_id) {
      ++key.tokens;
      ++key.tokens_since_reload;
      return;
    }
  }
}

std::string StreamCounts::Summary(bool json) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  auto n = [](std::uint64_t value) { return std::to_string(value); };
  std::string refused;
  std::uint64_t refused_lines = 0;
  for (std::size_t code = 1; code < by_code_.size(); ++code) {
    if (by_code_[code] == 0) continue;
    refused_lines += by_code_[code];
    if (!refused.empty()) refused += json ? "," : ", ";
    refused += json ? "\"" + n(code) + "\":" + n(by_code_[code])
                    : "code " + n(code) + ": " + n(by_code_[code]);
  }
  std::string line;
  if (json) {
    line = "{\"summary\":{\"lines_read\":" + n(lines_) + ",\"tokens_read\":" + n(by_code_[0]) +
           ",\"refused\":{" + refused + "},\"keys\":[";
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      // An id is "sha256:" and hex digits: nothing in it needs escaping.
      line += (i == 0 ? "" : ",") + std::string("{\"key\":\"") + keys_[i].id +
              "\",\"tokens_read\":" + n(keys_[i].tokens) +
              ",\"tokens_read_since_reload\":" + n(keys_[i].tokens_since_reload) + "}";
    }
    return line + "],\"reloads\":" + n(reloads_) + "}}\n";
  }
  line = "tvk-token: summary: " + n(lines_) + " lines read, " + n(by_code_[0]) + " tokens read, " +
         n(refused_lines) + " refused";
  if (!refused.empty()) line += " (" + refused + ")";
  for (const Key &key : keys_) {
    line += "; key " + key.id + " read " + n(key.tokens) + ", " + n(key.tokens_since_reload) +
            " since the last reload";
  }
  return line + "; " + n(reloads_) + (reloads_ == 1 ? " reload\n" : " reloads\n");
}

}  // namespace tvk::token_tool

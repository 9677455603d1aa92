// A server's use of the installed token reader, through its installed headers and CMake
// package only: one SharedReader, loaded at start with every request key the apps in the
// field may use, shared by a pool of threads, one result per token.
//
//   tvk_server_example NOW TOKENS KEY.pem...
//
// reads the tokens of the file TOKENS (one a line) near the instant NOW (Unix seconds) and
// prints one line per token, in order: "N ok uid=... appid=... key=... token_id=..." or
// "N error MESSAGE". Exits 0 when every token was read, 1 when one was not, 2 for a bad
// command line or a key that does not load.
#include <tvk/reader/shared_reader.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the request handler does with a token; here, the line it prints.
std::string Handle(const tvk::reader::SharedReader &reader, const std::string &token,
                   std::int64_t now) {
  tvk::reader::Reading reading;
  tvk::reader::Error error;
  if (reader.Read(token, now, &reading, &error) != tvk::reader::Failure::kNone) {
    return "error " + error.message;
  }
  // The token proves only that nobody read the request on its way: uid and appid are
  // checked against the server's own authentication of the request, and a token_id seen
  // before is refused (the fleet's shared store of seen ids, with expiring keys).
  const tvk::reader::RequestFields &request = reading.fields;
  return "ok uid=" + request.uid + " appid=" + request.appid + " key=" + reading.key_id +
         " token_id=" + reading.token_id;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    std::cerr << "usage: tvk_server_example NOW TOKENS KEY.pem...\n";
    return 2;
  }
  const std::int64_t now = std::strtoll(argv[1], nullptr, 10);
  std::vector<std::string> tokens;
  std::ifstream file(argv[2]);
  for (std::string line; std::getline(file, line);) tokens.push_back(line);

  // At start, before any thread reads: the new key and the old ones still in the field.
  tvk::reader::SharedReader reader;
  for (int i = 3; i < argc; ++i) {
    tvk::reader::Error error;
    if (!reader.AddPemFile(argv[i], &error)) {
      std::cerr << "tvk_server_example: " << error.message << "\n";
      return 2;
    }
  }

  // The pool: every thread reads with the one reader, each token's result in its place.
  std::vector<std::string> results(tokens.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < 4; ++t) {
    pool.emplace_back([&] {
      for (std::size_t i = next++; i < tokens.size(); i = next++) {
        results[i] = Handle(reader, tokens[i], now);
      }
    });
  }
  for (std::thread &thread : pool) thread.join();

  bool all_read = true;
  for (std::size_t i = 0; i < results.size(); ++i) {
    std::cout << i + 1 << ' ' << results[i] << '\n';
    all_read = all_read && results[i].rfind("ok ", 0) == 0;
  }
  return all_read ? 0 : 1;
}

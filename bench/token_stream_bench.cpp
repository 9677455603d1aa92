// tvk-token stream against the machine's RSA limit. The limit is measured in the same run:
// one core's RSA-2048 private operations per second through OpenSSL's EVP API (OAEP SHA-1
// decryption with the demo key, one context kept, as the fastest caller would), times the
// CPUs the stream runs on. The stream reads a file of valid tokens (100,000 unless
// TVK_BENCH_TOKENS says otherwise) made by the tests' independent token maker; each run's
// output is checked, one read result per token, so that no error path is timed.
//
//   BM_RsaPrivateDecrypt/threads:T   OpenSSL alone on T threads, a context each: what the
//                                    machine gives right now (items_per_second)
//   BM_Stream/jobs:N                 the tool on the file with --jobs N: tokens_per_s,
//                                    limit_per_s (N x one core) and ratio (the two divided)
//   BM_StreamRefused/jobs:1          what a refused line costs beside a valid one: files of
//                                    3,000 lines each (TVK_BENCH_REFUSED_TOKENS) of valid
//                                    tokens, tokens of another key, tokens whose encrypted
//                                    text is random (below the modulus, so that it reaches
//                                    the private operation, the attacker's dearest kind) and
//                                    malformed lines; each file read three times, the
//                                    fastest counted: KIND_per_s, and KIND_cost, its time
//                                    per line over a valid token's. Beside them 200 lines
//                                    (TVK_BENCH_LONG_LINES_1MIB) of about 1 MiB, well formed
//                                    (a sound mask and time prefix, base64 of random bytes)
//                                    and refused for their length alone, as a flood would
//                                    send them: long_line_cost is their time
//                                    per line over a valid token's with the process's start
//                                    and key load (startup_s, a run on no input) taken off
//                                    both, which so few lines would not outweigh
//   BM_StreamPeakMemory/KIND/jobs:N  peak memory (peak_rss_mib) at N jobs, on long_lines:
//                                    2,000 of the lines of about 1 MiB above
//                                    (TVK_BENCH_LONG_LINES), fed through a pipe, or on the
//                                    3,000 valid tokens above; the manual's bound
//                                    (tvk-token --help) is the peak on no input plus 8 MiB
//                                    plus 128 KiB a job
//   BM_StreamOldKeyFirst/jobs:N      a key rotation: one token in ten of an old key, the old
//                                    key given first (--key OLD --key DEMO), beside the one-key
//                                    stream on the file above, as many tokens:
//                                    tokens_per_s, one_key_per_s and ratio_to_one_key
//   BM_StreamReloading/jobs:N        BM_StreamOldKeyFirst's stream fed through a pipe while
//                                    SIGHUP reloads its key files every 100 ms, beside the
//                                    one-key stream: tokens_per_s, one_key_per_s,
//                                    ratio_to_one_key and reloads
//   BM_StreamAgainstTheOrder/keys:K  what a client holding an old app can make every
//                                    token cost while K keys are held (the demo key and
//                                    K - 1 others): 2,000 tokens (TVK_BENCH_ROTATION_TOKENS),
//                                    each made for the key that the reader, as it orders
//                                    its keys, tries last, at --jobs 1, beside as many
//                                    tokens of the demo key alone, each file read three
//                                    times and the fastest counted: cost_per_token, the
//                                    time per token over a one-key token's (K decryptions,
//                                    K - 1 of them refused, which cost a little less than
//                                    a token read)
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "available_cpus.h"
#include "support/process.h"
#include "support/temp_file.h"
#include "token_maker.h"

namespace {

namespace testing = tvk::testing;
using Clock = std::chrono::steady_clock;

// A count from the environment variable `name`, or `fallback`.
std::size_t CountFrom(const char *name, std::size_t fallback) {
  const char *text = std::getenv(name);
  return text != nullptr && std::atol(text) > 0 ? static_cast<std::size_t>(std::atol(text))
                                                : fallback;
}

std::size_t TokenCount() { return CountFrom("TVK_BENCH_TOKENS", 100000); }

EVP_PKEY *DemoPublicKey() {
  static const testing::KeyPtr key = testing::LoadPublicKey(testing::DemoPublicKeyPath());
  return key.get();
}

// TokenCount() tokens of the demo key, every tenth of `tenth` instead when it is not null.
const testing::TempFile *MakeTokenFile(EVP_PKEY *tenth) {
  const std::size_t count = TokenCount();
  std::fprintf(stderr, "making %zu tokens with the demo key%s...\n", count,
               tenth != nullptr ? ", one in ten with an old key" : "");
  std::mt19937_64 rng(tenth != nullptr ? testing::TestSeed(1) : testing::TestSeed());
  std::string text;
  text.reserve(count * 733);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string plaintext =
        testing::FormatPlaintext("user-" + std::to_string(i % 977), "movie/" + std::to_string(i),
                                 0.7f, static_cast<std::int32_t>(i % 7200), "net.tonvik.demo");
    EVP_PKEY *key = tenth != nullptr && i % 10 == 9 ? tenth : DemoPublicKey();
    text +=
        testing::MakeRequestToken(plaintext, 1600000000 + static_cast<std::int64_t>(i), key, rng);
    text += '\n';
  }
  return new testing::TempFile(text);
}

// The token file, made at the first use and removed at exit.
const testing::TempFile &TokenFile() {
  static const std::unique_ptr<const testing::TempFile> file(MakeTokenFile(nullptr));
  return *file;
}

// An old key of a rotation, with its private half in a file, and as many tokens as
// TokenFile, every tenth of the old key: made at the first use.
struct OldKey {
  testing::KeyPtr key = testing::GenerateRsaKey(2048);
  testing::TempFile file{testing::PrivatePem(key.get())};
};
const OldKey &Old() {
  static const std::unique_ptr<const OldKey> old = std::make_unique<OldKey>();
  return *old;
}
const testing::TempFile &RotationFile() {
  static const std::unique_ptr<const testing::TempFile> file(MakeTokenFile(Old().key.get()));
  return *file;
}

struct FreeContext {
  void operator()(EVP_PKEY_CTX *context) const { EVP_PKEY_CTX_free(context); }
};

// The demo private key and a ciphertext of a request made with its public half.
struct Decryption {
  testing::KeyPtr key;
  std::string ciphertext;
};

const Decryption &DemoDecryption() {
  static const Decryption *d = [] {
    auto *made = new Decryption;
    std::unique_ptr<FILE, int (*)(FILE *)> pem(
        std::fopen(testing::DemoPrivateKeyPath().c_str(), "r"), std::fclose);
    made->key.reset(pem ? PEM_read_PrivateKey(pem.get(), nullptr, nullptr, nullptr) : nullptr);
    const std::string text = testing::Encrypt(
        testing::FormatPlaintext("demo-user", "movie/1234", 0.7f, 90, "net.tonvik.demo"),
        DemoPublicKey());
    // Back from base64 with OpenSSL's decoder, which counts the padding as bytes too.
    made->ciphertext.resize(text.size());
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char *>(made->ciphertext.data()),
                                  reinterpret_cast<const unsigned char *>(text.data()),
                                  static_cast<int>(text.size()));
    const int key_bytes = made->key ? EVP_PKEY_get_size(made->key.get()) : 0;
    made->ciphertext.resize(n >= key_bytes && key_bytes > 0 ? static_cast<std::size_t>(key_bytes)
                                                            : 0);
    return made;
  }();
  return *d;
}

// A context set up as the tool sets its own: RSA OAEP with SHA-1 for both digests. Each
// thread works on its own copy of the key, as the tool's contexts do.
struct Decryptor {
  testing::KeyPtr key{EVP_PKEY_dup(DemoDecryption().key.get())};
  std::unique_ptr<EVP_PKEY_CTX, FreeContext> context{EVP_PKEY_CTX_new(key.get(), nullptr)};
  Decryptor() {
    if (!context || EVP_PKEY_decrypt_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_OAEP_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(context.get(), EVP_sha1()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(context.get(), EVP_sha1()) <= 0) {
      context.reset();
    }
  }
  bool Run() {
    const std::string &in = DemoDecryption().ciphertext;
    unsigned char out[256];
    std::size_t n = sizeof out;
    return context &&
           EVP_PKEY_decrypt(context.get(), out, &n,
                            reinterpret_cast<const unsigned char *>(in.data()), in.size()) > 0;
  }
};

// One core's private operations per second, measured now for about two seconds.
double OneCoreLimit() {
  Decryptor decryptor;
  std::size_t done = 0;
  const Clock::time_point start = Clock::now();
  Clock::duration spent{};
  while (spent < std::chrono::seconds(2)) {
    for (int i = 0; i < 50; ++i) {
      if (!decryptor.Run()) return 0;
    }
    done += 50;
    spent = Clock::now() - start;
  }
  return static_cast<double>(done) / std::chrono::duration<double>(spent).count();
}

void BM_RsaPrivateDecrypt(benchmark::State &state) {
  Decryptor decryptor;
  for (auto _ : state) {
    if (!decryptor.Run()) {
      state.SkipWithError("OpenSSL refused to decrypt");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Whether `path` holds one read result per token, in order, and no error.
bool AllRead(const std::string &path, std::size_t count, std::string *problem) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::size_t n = 0;
  while (std::getline(in, line)) {
    ++n;
    if (line.rfind("{\"line\":" + std::to_string(n) + ",\"token_chars\":732,", 0) != 0 ||
        line.find("\"decrypted\":true") == std::string::npos) {
      *problem = "line " + std::to_string(n) + ": " + line.substr(0, 200);
      return false;
    }
  }
  if (n != count) *problem = std::to_string(n) + " results for " + std::to_string(count);
  return n == count;
}

// `tvk-token stream --json --jobs JOBS` with the keys given on `tokens`, timed; false with
// the benchmark skipped when it fails or its output is not a reading of every token.
bool TimeStream(benchmark::State &state, unsigned jobs, const std::vector<std::string> &keys,
                const testing::TempFile &tokens, double *seconds,
                std::size_t count = TokenCount()) {
  const testing::TempFile output("");
  std::vector<std::string> argv = testing::ToolCommand(TVK_TOKEN_TOOL);
  argv.insert(argv.end(),
              {"stream", "--json", "--jobs", std::to_string(jobs), "--now", "1600000000"});
  for (const std::string &key : keys) argv.insert(argv.end(), {"--key", key});
  const Clock::time_point start = Clock::now();
  const testing::ProcessResult run = testing::RunProcessOnFiles(argv, tokens.path(), output.path());
  *seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::string problem;
  if (run.status != 0) {
    state.SkipWithError(("tvk-token stream failed: " + run.err).c_str());
    return false;
  }
  if (!AllRead(output.path(), count, &problem)) {
    state.SkipWithError(problem.c_str());
    return false;
  }
  return true;
}

void BM_Stream(benchmark::State &state, unsigned jobs) {
  const testing::TempFile &tokens = TokenFile();
  const std::size_t count = TokenCount();
  (void)DemoDecryption();
  const double one_core = OneCoreLimit();
  double seconds = 0;
  for (auto _ : state) {
    double elapsed = 0;
    if (!TimeStream(state, jobs, {testing::DemoPrivateKeyPath()}, tokens, &elapsed)) break;
    state.SetIterationTime(elapsed);
    seconds += elapsed;
  }
  const double rate = seconds > 0 ? static_cast<double>(count * state.iterations()) / seconds : 0.0;
  state.counters["tokens_per_s"] = rate;
  state.counters["one_core_per_s"] = one_core;
  state.counters["limit_per_s"] = one_core * jobs;
  state.counters["ratio"] = one_core > 0 ? rate / (one_core * jobs) : 0.0;
}

// The refused kinds beside valid tokens, each a file of `count` lines.
struct KindFile {
  const char *name;        // the counters' prefix
  std::vector<int> codes;  // the codes its lines may get: 0 read, 2 malformed, 4 does not
                           // decrypt (a ciphertext of the wrong length too)
  std::unique_ptr<testing::TempFile> file;
  std::size_t count;  // its lines
};

// A line of about 1 MiB, well formed: a sound mask and time prefix and the base64 of random
// bytes, scrambled and masked as a token is, refused only because no key reads a token
// that long: 32 + 2 x (6 + 524,248) characters, the longest such token within 1 MiB.
std::string LongWellFormedLine(std::mt19937_64 &rng) {
  std::string bytes(524248 / 4 * 3, '\0');
  for (char &b : bytes) b = static_cast<char>(rng() & 0xFF);
  return testing::MakeToken(testing::RandomMask(rng),
                            testing::TimePrefix(1600000000) + testing::Base64(bytes));
}

std::vector<KindFile> &KindFiles(std::size_t count) {
  static const std::unique_ptr<std::vector<KindFile>> files([count] {
    std::fprintf(stderr, "making %zu lines of each kind...\n", count);
    std::mt19937_64 rng(testing::TestSeed(1));
    const testing::KeyPtr other = testing::GenerateRsaKey(2048);
    std::string valid;
    std::string other_key;
    std::string random_text;
    std::string malformed;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string plaintext =
          testing::FormatPlaintext("user-" + std::to_string(i % 977), "movie/" + std::to_string(i),
                                   0.7f, static_cast<std::int32_t>(i % 7200), "net.tonvik.demo");
      const std::int64_t sent = 1600000000 + static_cast<std::int64_t>(i);
      const std::string token = testing::MakeRequestToken(plaintext, sent, DemoPublicKey(), rng);
      valid += token + "\n";
      other_key += testing::MakeRequestToken(plaintext, sent, other.get(), rng) + "\n";
      // A leading zero byte keeps the number below any 2048-bit modulus.
      std::string bytes(256, '\0');
      for (std::size_t b = 1; b < bytes.size(); ++b) bytes[b] = static_cast<char>(rng() & 0xFF);
      random_text += testing::MakeToken(testing::RandomMask(rng),
                                        testing::TimePrefix(sent) + testing::Base64(bytes)) +
                     "\n";
      // Refused at each step before the decryption: a character, the length, the time
      // prefix, the base64, the ciphertext's length.
      std::string bad;
      switch (i % 5) {
        case 0:
          bad = token;
          bad[40 + i % 600] = 'g';
          break;
        case 1:
          bad = token.substr(0, 44 + i % 600);
          if (bad.size() % 2 != 0) bad.pop_back();
          bad += "0";
          break;
        case 2:
          bad = testing::MakeToken(testing::RandomMask(rng), "29E0AG" + token.substr(44));
          break;
        case 3:
          bad = testing::MakeToken(testing::RandomMask(rng),
                                   testing::TimePrefix(sent) + std::string(344, '!'));
          break;
        default:
          bad = testing::MakeToken(testing::RandomMask(rng),
                                   testing::TimePrefix(sent) + testing::Base64(bytes.substr(1)));
          break;
      }
      malformed += bad + "\n";
    }
    // A few different long lines, repeated: making each costs more than reading it.
    const std::size_t long_count = CountFrom("TVK_BENCH_LONG_LINES_1MIB", 200);
    std::vector<std::string> long_kinds;
    for (int i = 0; i < 4; ++i) long_kinds.push_back(LongWellFormedLine(rng) + "\n");
    std::string long_lines;
    long_lines.reserve(long_count * long_kinds[0].size());
    for (std::size_t i = 0; i < long_count; ++i) long_lines += long_kinds[i % long_kinds.size()];
    auto *made = new std::vector<KindFile>;
    made->push_back({"valid", {0}, std::make_unique<testing::TempFile>(valid), count});
    made->push_back({"other_key", {4}, std::make_unique<testing::TempFile>(other_key), count});
    made->push_back({"random_text", {4}, std::make_unique<testing::TempFile>(random_text), count});
    made->push_back({"malformed", {2, 4}, std::make_unique<testing::TempFile>(malformed), count});
    made->push_back(
        {"long_line", {2}, std::make_unique<testing::TempFile>(long_lines), long_count});
    made->push_back({"startup", {}, std::make_unique<testing::TempFile>(""), 0});
    return made;
  }());
  return *files;
}

// Whether `path` holds `count` results, in order, each read (codes {0}) or each an error of
// one of `codes`.
bool AllOfCodes(const std::string &path, std::size_t count, const std::vector<int> &codes,
                std::string *problem) {
  if (codes == std::vector<int>{0}) return AllRead(path, count, problem);
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::size_t n = 0;
  while (std::getline(in, line)) {
    ++n;
    const std::string start = "{\"line\":" + std::to_string(n) + ",\"status\":\"error\",\"code\":";
    const bool listed =
        line.rfind(start, 0) == 0 && std::any_of(codes.begin(), codes.end(), [&](int code) {
          const std::string code_text = std::to_string(code) + ",";
          return line.compare(start.size(), code_text.size(), code_text) == 0;
        });
    if (!listed) {
      *problem = "line " + std::to_string(n) + ": " + line.substr(0, 200);
      return false;
    }
  }
  if (n != count) *problem = std::to_string(n) + " results for " + std::to_string(count);
  return n == count;
}

void BM_StreamRefused(benchmark::State &state) {
  const std::size_t count = CountFrom("TVK_BENCH_REFUSED_TOKENS", 3000);
  std::vector<KindFile> &kinds = KindFiles(count);
  const testing::TempFile output("");
  std::vector<std::string> argv = testing::ToolCommand(TVK_TOKEN_TOOL);
  argv.insert(argv.end(), {"stream", "--json", "--jobs", "1", "--key",
                           testing::DemoPrivateKeyPath(), "--now", "1600000000"});
  std::vector<double> best(kinds.size(), 0);
  double total = 0;
  for (auto _ : state) {
    // Round by round, so that a slower spell of the machine falls on every kind alike.
    for (int round = 0; round < 3; ++round) {
      for (std::size_t k = 0; k < kinds.size(); ++k) {
        const Clock::time_point start = Clock::now();
        const testing::ProcessResult run =
            testing::RunProcessOnFiles(argv, kinds[k].file->path(), output.path());
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        total += elapsed;
        std::string problem;
        const int status = kinds[k].codes == std::vector<int>{0} || kinds[k].count == 0 ? 0 : 2;
        if (run.status != status ||
            !AllOfCodes(output.path(), kinds[k].count, kinds[k].codes, &problem)) {
          state.SkipWithError((std::string(kinds[k].name) + ": status " +
                               std::to_string(run.status) + " " + problem + run.err)
                                  .c_str());
          return;
        }
        if (best[k] == 0 || elapsed < best[k]) best[k] = elapsed;
      }
    }
    state.SetIterationTime(total);
  }
  // valid first, startup last (kinds.back()).
  const double startup = best.back();
  const double valid_per_line = best[0] / static_cast<double>(kinds[0].count);
  const double valid_work_per_line = (best[0] - startup) / static_cast<double>(kinds[0].count);
  state.counters["startup_s"] = startup;
  for (std::size_t k = 0; k + 1 < kinds.size(); ++k) {
    const std::string name = kinds[k].name;
    const auto lines = static_cast<double>(kinds[k].count);
    state.counters[name + "_per_s"] = lines / best[k];
    if (k == 0) continue;
    state.counters[name + "_cost"] = name == "long_line"
                                         ? (best[k] - startup) / lines / valid_work_per_line
                                         : best[k] / lines / valid_per_line;
  }
}

// The stream's peak memory at `jobs` jobs: on `long_lines` (well-formed lines of about
// 1 MiB, refused for their length alone; fed through a pipe), or on the valid tokens of
// BM_StreamRefused, which every job decrypts with a decryption context of its own.
void BM_StreamPeakMemory(benchmark::State &state, unsigned jobs, bool long_lines) {
  const std::size_t count = long_lines ? CountFrom("TVK_BENCH_LONG_LINES", 2000)
                                       : CountFrom("TVK_BENCH_REFUSED_TOKENS", 3000);
  std::mt19937_64 rng(testing::TestSeed(2));
  const std::string line = long_lines ? LongWellFormedLine(rng) + "\n" : std::string();
  const testing::TempFile output("");
  std::vector<std::string> argv = testing::ToolCommand(TVK_TOKEN_TOOL);
  argv.insert(argv.end(), {"stream", "--json", "--jobs", std::to_string(jobs), "--key",
                           testing::DemoPrivateKeyPath(), "--now", "1600000000"});
  long peak_kib = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const testing::ProcessResult run =
        long_lines
            ? testing::RunProcessFedBy(
                  argv,
                  [&](int fd) {
                    for (std::size_t i = 0; i < count && testing::WriteAll(fd, line); ++i) {
                    }
                  },
                  output.path())
            : testing::RunProcessOnFiles(argv, KindFiles(count)[0].file->path(), output.path());
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    std::string problem;
    if (!AllOfCodes(output.path(), count, long_lines ? std::vector<int>{2} : std::vector<int>{0},
                    &problem)) {
      state.SkipWithError(
          ("tvk-token stream gave status " + std::to_string(run.status) + ": " + run.err + problem)
              .c_str());
      return;
    }
    peak_kib = std::max(peak_kib, run.peak_rss_kib);
  }
  state.counters["peak_rss_mib"] = static_cast<double>(peak_kib) / 1024;
}

// The counters of a rotation timed beside the one-key stream: `count` tokens each
// iteration, `seconds` for the rotation and `one_key_seconds` for the one key in all.
void SetRatesToOneKey(benchmark::State &state, std::size_t count, double seconds,
                      double one_key_seconds) {
  const auto tokens = static_cast<double>(count * state.iterations());
  const double rate = seconds > 0 ? tokens / seconds : 0.0;
  const double one_key_rate = one_key_seconds > 0 ? tokens / one_key_seconds : 0.0;
  state.counters["tokens_per_s"] = rate;
  state.counters["one_key_per_s"] = one_key_rate;
  state.counters["ratio_to_one_key"] = one_key_rate > 0 ? rate / one_key_rate : 0.0;
}

// The rotation's file with the old key first, then the one-key stream on as many tokens
// of the demo key, one after the other in each iteration.
void BM_StreamOldKeyFirst(benchmark::State &state, unsigned jobs) {
  const testing::TempFile &rotation = RotationFile();
  const testing::TempFile &one_key = TokenFile();
  const std::size_t count = TokenCount();
  double seconds = 0;
  double one_key_seconds = 0;
  for (auto _ : state) {
    double elapsed = 0;
    double one_key_elapsed = 0;
    if (!TimeStream(state, jobs, {Old().file.path(), testing::DemoPrivateKeyPath()}, rotation,
                    &elapsed) ||
        !TimeStream(state, jobs, {testing::DemoPrivateKeyPath()}, one_key, &one_key_elapsed)) {
      break;
    }
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    one_key_seconds += one_key_elapsed;
  }
  SetRatesToOneKey(state, count, seconds, one_key_seconds);
}

// The stream of BM_StreamOldKeyFirst fed through a pipe while SIGHUP reloads its two key
// files every `period`, from its first answer to the end of its input; false with the
// benchmark skipped when it fails or a token did not read. `*reloads` counts the reloads.
bool TimeStreamReloading(benchmark::State &state, unsigned jobs, std::chrono::milliseconds period,
                         double *seconds, std::size_t *reloads) {
  const testing::TempFile output("");
  const testing::TempFile errors("");
  std::vector<std::string> argv = testing::ToolCommand(TVK_TOKEN_TOOL);
  argv.insert(argv.end(),
              {"stream", "--json", "--jobs", std::to_string(jobs), "--now", "1600000000", "--key",
               Old().file.path(), "--key", testing::DemoPrivateKeyPath()});
  std::string input;
  {
    std::ifstream in(RotationFile().path(), std::ios::binary);
    input.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const Clock::time_point start = Clock::now();
  const testing::ProcessResult run = testing::RunProcessDriven(
      argv,
      [&](int fd, pid_t pid) {
        std::atomic<bool> fed{false};
        std::thread reloader([&] {
          // SIGHUP before the stream has blocked it would end the stream: wait for an answer.
          while (!fed.load() && std::ifstream(output.path()).peek() == EOF) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          while (!fed.load()) {
            kill(pid, SIGHUP);
            std::this_thread::sleep_for(period);
          }
        });
        testing::WriteAll(fd, input);
        fed.store(true);
        reloader.join();
      },
      output.path(), errors.path());
  *seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::string err;
  {
    std::ifstream in(errors.path(), std::ios::binary);
    err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  *reloads = 0;
  for (std::size_t at = 0; (at = err.find("reloaded the keys", at)) != std::string::npos; ++at) {
    ++*reloads;
  }
  std::string problem;
  if (run.status != 0) {
    state.SkipWithError(("tvk-token stream failed: " + err.substr(0, 500)).c_str());
    return false;
  }
  if (!AllRead(output.path(), TokenCount(), &problem)) {
    state.SkipWithError(problem.c_str());
    return false;
  }
  return true;
}

// BM_StreamOldKeyFirst with its keys reloaded every 100 ms of the run, beside the one-key
// stream on as many tokens.
void BM_StreamReloading(benchmark::State &state, unsigned jobs) {
  const testing::TempFile &one_key = TokenFile();
  (void)RotationFile();  // made before the clock starts
  const std::size_t count = TokenCount();
  double seconds = 0;
  double one_key_seconds = 0;
  std::size_t reloads = 0;
  for (auto _ : state) {
    double elapsed = 0;
    double one_key_elapsed = 0;
    std::size_t run_reloads = 0;
    if (!TimeStreamReloading(state, jobs, std::chrono::milliseconds(100), &elapsed, &run_reloads) ||
        !TimeStream(state, jobs, {testing::DemoPrivateKeyPath()}, one_key, &one_key_elapsed)) {
      break;
    }
    state.SetIterationTime(elapsed);
    seconds += elapsed;
    one_key_seconds += one_key_elapsed;
    reloads += run_reloads;
  }
  SetRatesToOneKey(state, count, seconds, one_key_seconds);
  state.counters["reloads"] = static_cast<double>(reloads);
}

// The K keys of a rotation, the demo key first: the others made at the first use, each with
// its private half in a file. As many as a reader holds at the most.
constexpr std::size_t kMostKeys = 16;
struct RotationKeys {
  std::vector<EVP_PKEY *> public_keys;
  std::vector<std::string> files;
  std::vector<testing::KeyPtr> made;
  std::vector<std::unique_ptr<testing::TempFile>> held;
};
const RotationKeys &Rotation() {
  static const std::unique_ptr<const RotationKeys> keys([] {
    auto *made = new RotationKeys;
    made->public_keys.push_back(DemoPublicKey());
    made->files.push_back(testing::DemoPrivateKeyPath());
    std::fprintf(stderr, "making %zu more keys...\n", kMostKeys - 1);
    for (std::size_t i = 1; i < kMostKeys; ++i) {
      made->made.push_back(testing::GenerateRsaKey(2048));
      made->held.push_back(
          std::make_unique<testing::TempFile>(testing::PrivatePem(made->made.back().get())));
      made->public_keys.push_back(made->made.back().get());
      made->files.push_back(made->held.back()->path());
    }
    return made;
  }());
  return *keys;
}

// `count` tokens, each of the key that a reader of the first `keys` keys tries last when
// it comes. The reader's rule, followed here at one job, where it is exact: the key that
// read the most of late first, ties in the order the keys were given, and every count
// halved when one reaches 64 (reader/internal/key_order.h).
std::unique_ptr<testing::TempFile> TokensAgainstTheOrder(std::size_t keys, std::size_t count) {
  std::mt19937_64 rng(testing::TestSeed(2));
  std::vector<std::uint32_t> reads(keys, 0);
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t last = 0;
    for (std::size_t k = 1; k < keys; ++k) {
      if (reads[k] <= reads[last]) last = k;  // the fewest reads; of those, the latest given
    }
    const std::string plaintext =
        testing::FormatPlaintext("user-" + std::to_string(i % 977), "movie/" + std::to_string(i),
                                 0.7f, 90, "net.tonvik.demo");
    text += testing::MakeRequestToken(plaintext, 1600000000 + static_cast<std::int64_t>(i),
                                      Rotation().public_keys[last], rng);
    text += '\n';
    if (++reads[last] == 64) {
      for (std::uint32_t &r : reads) r /= 2;
    }
  }
  return std::make_unique<testing::TempFile>(text);
}

void BM_StreamAgainstTheOrder(benchmark::State &state, std::size_t keys) {
  const std::size_t count = CountFrom("TVK_BENCH_ROTATION_TOKENS", 2000);
  const std::vector<std::string> files(Rotation().files.begin(),
                                       Rotation().files.begin() + static_cast<long>(keys));
  const std::unique_ptr<testing::TempFile> against = TokensAgainstTheOrder(keys, count);
  const std::unique_ptr<testing::TempFile> one_key = TokensAgainstTheOrder(1, count);
  double seconds = 0;
  double one_key_seconds = 0;
  for (auto _ : state) {
    for (int run = 0; run < 3; ++run) {
      double elapsed = 0;
      double one_key_elapsed = 0;
      if (!TimeStream(state, 1, files, *against, &elapsed, count) ||
          !TimeStream(state, 1, {testing::DemoPrivateKeyPath()}, *one_key, &one_key_elapsed,
                      count)) {
        return;
      }
      if (run == 0 || elapsed < seconds) seconds = elapsed;
      if (run == 0 || one_key_elapsed < one_key_seconds) one_key_seconds = one_key_elapsed;
    }
    state.SetIterationTime(seconds);
  }
  state.counters["tokens_per_s"] = seconds > 0 ? static_cast<double>(count) / seconds : 0.0;
  state.counters["cost_per_token"] = one_key_seconds > 0 ? seconds / one_key_seconds : 0.0;
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const unsigned cpus = tvk::tools::AvailableCpus();
  benchmark::internal::Benchmark *openssl =
      benchmark::RegisterBenchmark("BM_RsaPrivateDecrypt", BM_RsaPrivateDecrypt)
          ->Threads(1)
          ->UseRealTime()
          ->MinTime(2.0);
  if (cpus > 1) openssl->Threads(static_cast<int>(cpus));
  using Stream = void (*)(benchmark::State &, unsigned);
  const std::pair<const char *, Stream> streams[] = {{"BM_Stream", BM_Stream},
                                                     {"BM_StreamOldKeyFirst", BM_StreamOldKeyFirst},
                                                     {"BM_StreamReloading", BM_StreamReloading}};
  for (const auto &[name, stream] : streams) {
    for (const unsigned jobs : {1u, cpus}) {
      benchmark::RegisterBenchmark((std::string(name) + "/jobs:" + std::to_string(jobs)).c_str(),
                                   stream, jobs)
          ->UseManualTime()
          ->Unit(benchmark::kSecond)
          ->Iterations(1);
      if (cpus == 1) break;
    }
  }
  for (const std::size_t keys : {std::size_t{2}, std::size_t{3}, kMostKeys}) {
    benchmark::RegisterBenchmark(("BM_StreamAgainstTheOrder/keys:" + std::to_string(keys)).c_str(),
                                 BM_StreamAgainstTheOrder, keys)
        ->UseManualTime()
        ->Unit(benchmark::kSecond)
        ->Iterations(1);
  }
  benchmark::RegisterBenchmark("BM_StreamRefused/jobs:1", BM_StreamRefused)
      ->UseManualTime()
      ->Unit(benchmark::kSecond)
      ->Iterations(1);
  for (const bool long_lines : {true, false}) {
    for (const unsigned jobs : {1u, 64u, 256u, 1024u}) {
      const std::string name = std::string("BM_StreamPeakMemory/") +
                               (long_lines ? "long_lines" : "tokens") +
                               "/jobs:" + std::to_string(jobs);
      benchmark::RegisterBenchmark(name.c_str(), BM_StreamPeakMemory, jobs, long_lines)
          ->UseManualTime()
          ->Unit(benchmark::kSecond)
          ->Iterations(1);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

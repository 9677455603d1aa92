// The reader under memory shortage, in the manner of SQLite's out-of-memory tests: for each
// scenario, allocation k is refused (once, and from then on) for every k from 1 until a run
// makes fewer than k allocations. C++ and OpenSSL allocations share the count
// (support/alloc_failure.h). Every run must give exactly what the run without a refusal
// gives, or Failure::kOutOfMemory with its message; never an input error in its place, a
// success with other output, an error left in OpenSSL's queue or a C++ block left behind
// (and, under LeakSanitizer, no block of OpenSSL's either). The reader's functions never
// throw, so a std::bad_alloc that escaped would end the program. Where a key or a
// SharedReader outlives the run, the next read with it, unrefused, must read the valid
// token as ever: a refused allocation may fail its own call, never a later one.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <pthread.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "shown.h"
#include "support/alloc_failure.h"
#include "support/alloc_sweep.h"
#include "support/process.h"
#include "token_maker.h"
#include "tvk/reader/render.h"
#include "tvk/reader/request_key.h"
#include "tvk/reader/shared_reader.h"
#include "tvk/reader/token_reader.h"

namespace tvk::reader {
namespace {

using testing::AllocationCount;
using testing::FailMode;

constexpr std::int64_t kNow = 1797906637;

// What one run gave: the failure, or what was read or shown.
struct Outcome {
  Outcome() = default;
  Outcome(Failure f, std::string t) : failure(f), text(std::move(t)) {}
  Failure failure = Failure::kNone;
  std::string text;   // "at POSITION: MESSAGE" on failure, else a full account of the result
  std::string after;  // what the next read with the same key or reader gave, unrefused
  bool operator==(const Outcome &other) const {
    return failure == other.failure && text == other.text && after == other.after;
  }
};

void PrintTo(const Outcome &o, std::ostream *out) {
  *out << "failure " << static_cast<int>(o.failure) << ", " << o.text;
  if (!o.after.empty()) *out << "; then " << o.after;
}

Outcome Failed(const Error &error) {
  return {error.failure, "at " + std::to_string(error.position) + ": " + error.message};
}

// Everything a reading holds: its JSON rendering holds every field; the plaintext's exact
// bytes follow.
Outcome Read(const Reading &reading) {
  return {Failure::kNone,
          testing::JsonOf(reading) + "plaintext " + testing::HexOf(reading.plaintext)};
}

// One counted stretch around one call of the reader. The call is wrapped before arming, so
// that the stretch holds the reader's allocations alone.
class Stretch {
 public:
  Stretch(std::uint64_t fail_at, FailMode mode) : fail_at_(fail_at), mode_(mode) {}
  void Run(const std::function<void()> &call) {
    testing::ArmAllocationFailure(fail_at_, mode_);
    call();
    count_ = testing::DisarmAllocationFailure();
  }
  const AllocationCount &count() const { return count_; }

 private:
  std::uint64_t fail_at_;
  FailMode mode_;
  AllocationCount count_;
};

// What the scenarios read, made once with real OpenSSL and the independent token maker.
struct Inputs {
  std::string token;        // a valid token for the demo key
  std::string not_request;  // a token whose plaintext is no request
  std::string malformed;    // the valid token with a bad character
  std::string too_long;     // sound, but longer than any token of the demo key
  RequestKey key;           // the demo key
  Reading reading;          // the valid token read
  SharedReader shared;      // the demo key, its one context made and set up
  SharedReader unloaded;    // no key
};

// A request for another key, made on first use: generating the key takes a while under
// the emulator, and each scenario runs in a process of its own.
const std::string &TokenForAnotherKey() {
  static const std::string *token = [] {
    std::mt19937_64 rng(testing::TestSeed(1));
    const testing::KeyPtr other = testing::GenerateRsaKey(2048);
    return new std::string(testing::MakeRequestToken(
        testing::FormatPlaintext("u", "c", 1.0f, 1, "a"), kNow, other.get(), rng));
  }();
  return *token;
}

std::unique_ptr<Inputs> MakeInputs() {
  std::mt19937_64 rng(testing::TestSeed());
  auto in = std::make_unique<Inputs>();
  const testing::KeyPtr demo_public = testing::LoadPublicKey(testing::DemoPublicKeyPath());
  const std::string plaintext = testing::FormatPlaintext("demo-user", "movie/\xC3\xA9\x1b[2J&x=1",
                                                         0.7f, 90, "net.tonvik.demo");
  in->token = testing::MakeRequestToken(plaintext, kNow - 42, demo_public.get(), rng);
  in->not_request = testing::MakeRequestToken("uid=u&content=c", kNow, demo_public.get(), rng);
  in->malformed = in->token;
  in->malformed[40] = 'g';
  std::string bytes(2000, '\0');
  for (char &b : bytes) b = static_cast<char>(rng() & 0xFF);
  const std::string inner = testing::TimePrefix(kNow) + testing::Base64(bytes);
  in->too_long = testing::MakeToken(testing::RandomMask(rng), inner);
  Error error;
  EXPECT_TRUE(in->key.LoadPemFile(testing::DemoPrivateKeyPath(), &error)) << error.message;
  EXPECT_EQ(ReadToken(in->token, &in->key, kNow, &in->reading, &error), Failure::kNone);
  EXPECT_TRUE(in->shared.LoadPemFile(testing::DemoPrivateKeyPath(), &error)) << error.message;
  Reading reading;
  EXPECT_EQ(in->shared.Read(in->token, kNow, &reading, &error), Failure::kNone);
  return in;
}

// The account of a read that did not run in a stretch.
Outcome Unrefused(Failure failure, const Reading &reading, const Error &error) {
  return failure == Failure::kNone ? Read(reading) : Failed(error);
}

// The valid token read once more with `key` or `reader`, as the text of Outcome::after.
std::string ReadAgain(const Inputs &in, const RequestKey *key, const SharedReader *reader) {
  Reading reading;
  Error error;
  const Failure failure = key != nullptr ? ReadToken(in.token, key, kNow, &reading, &error)
                                         : reader->Read(in.token, kNow, &reading, &error);
  const Outcome o = Unrefused(failure, reading, error);
  return "failure " + std::to_string(static_cast<int>(o.failure)) + ", " + o.text;
}

// OpenSSL renews a key's blinding at its 33rd private-key operation, and every 32 after;
// an allocation refused then spoils the blinding without a word (oaep_context.h). A key,
// or a reader's one context, used for this many reads before the counted one has the
// counted read renew it. The blinding belongs to the thread that made it; on any other
// thread the key blinds with a second one, kept beside it under a lock, with its own count.
constexpr int kReadsBeforeRenewal = 32;

Outcome LoadFrom(const std::function<bool(RequestKey *, Error *)> &load, const Inputs &in,
                 Stretch *stretch) {
  RequestKey key;
  Error error;
  bool loaded = false;
  stretch->Run([&] { loaded = load(&key, &error); });
  if (!loaded) return Failed(error);
  // A key that loads must be whole: it reads the token as the demo key does.
  Reading reading;
  if (ReadToken(in.token, &key, kNow, &reading, &error) != Failure::kNone) return Failed(error);
  return Read(reading);
}

Outcome ReadWith(const std::string &token, const RequestKey *key, Stretch *stretch) {
  Reading reading;
  Error error;
  Failure failure = Failure::kNone;
  stretch->Run([&] { failure = ReadToken(token, key, kNow, &reading, &error); });
  if (failure != Failure::kNone && failure != error.failure) {
    return {failure, "returned a failure other than error.failure's"};
  }
  return failure == Failure::kNone ? Read(reading) : Failed(error);
}

// ReadWith, with a key used kReadsBeforeRenewal times first, then the valid token again.
Outcome ReadAtRenewal(const std::string &token, const Inputs &in, Stretch *stretch) {
  RequestKey key;
  Error error;
  if (!key.LoadPemFile(testing::DemoPrivateKeyPath(), &error)) return Failed(error);
  for (int i = 0; i < kReadsBeforeRenewal; ++i) (void)ReadAgain(in, &key, nullptr);
  Outcome o = ReadWith(token, &key, stretch);
  o.after = ReadAgain(in, &key, nullptr);
  return o;
}

// One SharedReader::Read of `token` in the stretch, then the valid token again.
Outcome ReadShared(const std::string &token, const SharedReader &reader, const Inputs &in,
                   Stretch *stretch) {
  Reading reading;
  Error error;
  Failure failure = Failure::kNone;
  stretch->Run([&] { failure = reader.Read(token, kNow, &reading, &error); });
  Outcome o;
  if (failure != Failure::kNone && failure != error.failure) {
    o = {failure, "returned a failure other than error.failure's"};
  } else {
    o = Unrefused(failure, reading, error);
  }
  o.after = ReadAgain(in, nullptr, &reader);
  return o;
}

// ReadShared with a reader of its own, loaded outside the stretch and used `reads_before`
// times: 0 has the counted read make the reader's first context. With `made_elsewhere`,
// the context is made by a read on another thread first, as the stream's threads pass the
// contexts around, so that the reads here blind with the key's second blinding.
Outcome ReadFreshShared(int reads_before, const Inputs &in, Stretch *stretch,
                        bool made_elsewhere = false) {
  SharedReader reader;
  Error error;
  if (!reader.LoadPemFile(testing::DemoPrivateKeyPath(), &error)) return Failed(error);
  if (made_elsewhere) std::thread([&] { (void)ReadAgain(in, nullptr, &reader); }).join();
  for (int i = 0; i < reads_before; ++i) (void)ReadAgain(in, nullptr, &reader);
  return ReadShared(in.token, reader, in, stretch);
}

// The private half of a key no other scenario uses, made on first use.
const std::string &SecondKeyPem() {
  static const std::string *pem = [] {
    const testing::KeyPtr key = testing::GenerateRsaKey(2048);
    return new std::string(testing::PrivatePem(key.get()));
  }();
  return *pem;
}

// A reader holding two keys, the second key first, loaded outside the stretch: the counted
// read tries the second key on the demo key's token before the demo key, and both keys on
// a token of neither. For the first, a reader of its own for each run, since a read turns
// the order; for a token that no key reads the order is of no account, and every run reads
// with one reader, its contexts kept from run to run.
bool LoadTwoKeys(SharedReader *reader, Error *error) {
  return reader->AddPem(SecondKeyPem(), error) &&
         reader->AddPemFile(testing::DemoPrivateKeyPath(), error);
}

Outcome ReadWithTwoKeys(const Inputs &in, Stretch *stretch) {
  SharedReader reader;
  Error error;
  if (!LoadTwoKeys(&reader, &error)) return Failed(error);
  return ReadShared(in.token, reader, in, stretch);
}

Outcome ReadForNeitherOfTwoKeys(const Inputs &in, Stretch *stretch) {
  static const SharedReader *reader = [] {
    auto *made = new SharedReader;
    Error error;
    EXPECT_TRUE(LoadTwoKeys(made, &error)) << error.message;
    return made;
  }();
  return ReadShared(TokenForAnotherKey(), *reader, in, stretch);
}

Outcome Render(bool (*render)(const Reading &, std::string *, Error *), const Inputs &in,
               Stretch *stretch) {
  Error error;
  std::string out;
  bool made = false;
  stretch->Run([&] { made = render(in.reading, &out, &error); });
  return made ? Outcome{Failure::kNone, out} : Failed(error);
}

struct Scenario {
  const char *name;  // also the test's name
  Outcome (*run)(const Inputs &in, Stretch *stretch);
  // Loading a key makes thousands of allocations, most in OpenSSL's decoders (the counts
  // are in docs/testing.md): such a sweep takes one k in `key_stride` between the first and
  // last 100 (1: every k), and one in 80 under the emulator, where each load takes long.
  int key_stride;  // 0 for the scenarios that load no key
};

void PrintTo(const Scenario &s, std::ostream *out) { *out << s.name; }

const Scenario kScenarios[] = {
    {"LoadKeyFile",
     [](const Inputs &in, Stretch *stretch) {
       const std::string path = testing::DemoPrivateKeyPath();
       return LoadFrom([&](RequestKey *key, Error *e) { return key->LoadPemFile(path, e); }, in,
                       stretch);
     },
     1},
    // A key file that holds no key (a public key's body labelled as a certificate): OpenSSL's
    // own refusal, told from memory running out.
    {"LoadKeyFileThatOpenSslRefuses",
     [](const Inputs &in, Stretch *stretch) {
       static const testing::TempFile relabelled([] {
         std::ifstream in_file(testing::DemoPublicKeyPath());
         std::string pem((std::istreambuf_iterator<char>(in_file)),
                         std::istreambuf_iterator<char>());
         for (const std::string label : {"BEGIN", "END"}) {
           const std::string from = "-----" + label + " PUBLIC KEY-----";
           pem.replace(pem.find(from), from.size(), "-----" + label + " CERTIFICATE-----");
         }
         return pem;
       }());
       const std::string path = relabelled.path();
       return LoadFrom([&](RequestKey *key, Error *e) { return key->LoadPemFile(path, e); }, in,
                       stretch);
     },
     5},
    {"ReadTokenWithKey",
     [](const Inputs &in, Stretch *stretch) { return ReadWith(in.token, &in.key, stretch); }, 0},
    {"ReadTokenWithoutKey",
     [](const Inputs &in, Stretch *stretch) { return ReadWith(in.token, nullptr, stretch); }, 0},
    {"ReadTokenForAnotherKey",
     [](const Inputs &in, Stretch *stretch) {
       return ReadWith(TokenForAnotherKey(), &in.key, stretch);
     },
     0},
    {"ReadTokenThatIsNoRequest",
     [](const Inputs &in, Stretch *stretch) { return ReadWith(in.not_request, &in.key, stretch); },
     0},
    {"ReadMalformedToken",
     [](const Inputs &in, Stretch *stretch) { return ReadWith(in.malformed, &in.key, stretch); },
     0},
    {"ReadTokenAtBlindingRenewal",
     [](const Inputs &in, Stretch *stretch) { return ReadAtRenewal(in.token, in, stretch); }, 0},
    // SharedReader: Read on the reader every run shares (its context made and set up before
    // the first run, and kept from run to run, spoiled or not), on a reader of its own whose
    // counted read makes its context, and on one whose counted read renews the blinding, or
    // the second blinding.
    {"SharedReaderRead",
     [](const Inputs &in, Stretch *stretch) {
       return ReadShared(in.token, in.shared, in, stretch);
     },
     0},
    {"SharedReaderReadForAnotherKey",
     [](const Inputs &in, Stretch *stretch) {
       return ReadShared(TokenForAnotherKey(), in.shared, in, stretch);
     },
     0},
    {"SharedReaderReadNoRequest",
     [](const Inputs &in, Stretch *stretch) {
       return ReadShared(in.not_request, in.shared, in, stretch);
     },
     0},
    {"SharedReaderReadMalformed",
     [](const Inputs &in, Stretch *stretch) {
       return ReadShared(in.malformed, in.shared, in, stretch);
     },
     0},
    // A token too long for the key, refused by its length.
    {"SharedReaderReadTooLong",
     [](const Inputs &in, Stretch *stretch) {
       return ReadShared(in.too_long, in.shared, in, stretch);
     },
     0},
    {"SharedReaderReadWithoutKey",
     [](const Inputs &in, Stretch *stretch) {
       return ReadShared(in.token, in.unloaded, in, stretch);
     },
     0},
    {"SharedReaderFirstRead",
     [](const Inputs &in, Stretch *stretch) { return ReadFreshShared(0, in, stretch); }, 0},
    {"SharedReaderReadAtBlindingRenewal",
     [](const Inputs &in, Stretch *stretch) {
       return ReadFreshShared(kReadsBeforeRenewal, in, stretch);
     },
     0},
    {"SharedReaderReadAtSecondBlindingRenewal",
     [](const Inputs &in, Stretch *stretch) {
       return ReadFreshShared(kReadsBeforeRenewal, in, stretch, /*made_elsewhere=*/true);
     },
     0},
    // A reader of two keys; the first scenario loads both afresh for every run (outside
    // the stretch), so that it is thinned under the emulator as a load is.
    {"SharedReaderReadWithTwoKeys", ReadWithTwoKeys, 1},
    {"SharedReaderReadForNeitherOfTwoKeys", ReadForNeitherOfTwoKeys, 0},
    {"SharedReaderLoadKeyFile",
     [](const Inputs &in, Stretch *stretch) {
       SharedReader reader;
       Error error;
       bool loaded = false;
       const std::string path = testing::DemoPrivateKeyPath();
       stretch->Run([&] { loaded = reader.LoadPemFile(path, &error); });
       if (!loaded && reader.loaded()) return Outcome{error.failure, "a key held after failing"};
       if (!loaded) return Failed(error);
       // A key that loads must be whole: it reads the token as the demo key does.
       return Outcome{Failure::kNone, ReadAgain(in, nullptr, &reader)};
     },
     25},
    {"RenderJson",
     [](const Inputs &in, Stretch *stretch) { return Render(RenderJson, in, stretch); }, 0},
    {"RenderText",
     [](const Inputs &in, Stretch *stretch) { return Render(RenderHuman, in, stretch); }, 0},
};

class ReaderOutOfMemory : public ::testing::TestWithParam<Scenario> {
 protected:
  static void SetUpTestSuite() { inputs_ = MakeInputs().release(); }
  static void TearDownTestSuite() {
    delete inputs_;
    inputs_ = nullptr;
  }
  static Inputs *inputs_;
};
Inputs *ReaderOutOfMemory::inputs_ = nullptr;

TEST_P(ReaderOutOfMemory, EveryAllocationRefusedInTurn) {
  const Scenario &s = GetParam();
  const Inputs &in = *inputs_;
  // The first run fills OpenSSL's caches; the second is the reference.
  Stretch warm_up(0, FailMode::kOnce);
  (void)s.run(in, &warm_up);
  Stretch reference_run(0, FailMode::kOnce);
  const Outcome reference = s.run(in, &reference_run);
  ERR_clear_error();

  const std::uint64_t made = reference_run.count().made;
  const testing::Sweep sweep =
      s.key_stride == 0
          ? testing::Sweep::Full(made)
          : testing::Sweep::Thinned(made, 100, testing::UnderEmulator() ? 80 : s.key_stride);
  // One run with allocation k refused: exactly the reference, or out of memory, and nothing
  // left behind.
  auto judge = [&](std::uint64_t k, FailMode mode) {
    testing::SweepRun result;
    // What went wrong goes into room taken before counting the live blocks.
    std::string &problem = result.problem;
    problem.reserve(16384);
    const std::int64_t live = testing::LiveCxxBlocks();
    {
      Stretch stretch(k, mode);
      const Outcome got = s.run(in, &stretch);
      result.nothing_refused = stretch.count().refused == 0;
      const bool out_of_memory = !result.nothing_refused && got.failure == Failure::kOutOfMemory &&
                                 got.text == "at 0: out of memory" && got.after == reference.after;
      if (!(got == reference) && !out_of_memory) {
        problem += "gave " + ::testing::PrintToString(got) + "\n  where no refusal gives " +
                   ::testing::PrintToString(reference) + "\n";
      }
      if (ERR_peek_error() != 0) problem += "left an error in OpenSSL's queue\n";
      ERR_clear_error();
    }
    if (testing::LiveCxxBlocks() != live) problem += "left C++ blocks behind\n";
    return result;
  };
  testing::RunSweep(s.name, sweep, reference_run.count().made, judge);
}

INSTANTIATE_TEST_SUITE_P(Reader, ReaderOutOfMemory, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario> &info) {
                           return std::string(info.param.name);
                         });

void *Nothing(void * /*arg*/) { return nullptr; }

// A thread started while every allocation is refused runs as any other: what the runtime
// does to set the thread up (AddressSanitizer asks the C library for its attributes, which
// allocates) is not the program's to refuse, so only the program's own allocations, and the
// start itself, fail. The first start leaves a stack for the C library to reuse, so that the
// second needs nothing of the allocator on the starting thread.
TEST(AllocationFailure, AThreadStartedWhileEveryAllocationIsRefusedRuns) {
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, nullptr, Nothing, nullptr), 0);
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
  testing::ArmAllocationFailure(1, FailMode::kFromThenOn);
  const int started = pthread_create(&thread, nullptr, Nothing, nullptr);
  if (started == 0) (void)pthread_join(thread, nullptr);
  (void)testing::DisarmAllocationFailure();
  EXPECT_TRUE(started == 0 || started == EAGAIN) << started;
}

}  // namespace
}  // namespace tvk::reader

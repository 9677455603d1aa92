// A SharedReader holding several keys, as while a request key is rotated: every thread's
// reading of a token is the one ReadToken gives with the key that made the token, naming
// that key, however the threads interleave and however the order of the keys turns; a
// token that no key reads says how many keys were tried. Keys added, refused and replaced,
// and whole sets of keys replaced while the threads read.
#include <gtest/gtest.h>
#include <openssl/pem.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "read_outcome.h"
#include "reader/internal/held_set.h"
#include "token_maker.h"
#include "tvk/reader/key_set.h"
#include "tvk/reader/shared_reader.h"
#include "tvk/reader/token_reader.h"

namespace tvk::reader {
namespace {

using testing::FormatPlaintext;
using testing::KeyPtr;

constexpr std::int64_t kNow = 1600000000;

RequestKey KeyFrom(EVP_PKEY *key) {
  RequestKey loaded;
  Error error;
  EXPECT_TRUE(loaded.LoadPem(testing::PrivatePem(key), &error)) << error.message;
  return loaded;
}

// The demo key pair and the run's second 2048-bit key (the old key of a rotation), a
// 3072-bit key (ciphertexts of another length) and a 2048-bit key the readers never hold.
class KeyRotationTest : public testing::KeyPairsTest {
 protected:
  static void SetUpTestSuite() {
    testing::KeyPairsTest::SetUpTestSuite();
    longer_ = testing::GenerateRsaKey(3072).release();
    unknown_ = testing::GenerateRsaKey(2048).release();
  }
  static void TearDownTestSuite() {
    EVP_PKEY_free(longer_);
    EVP_PKEY_free(unknown_);
    testing::KeyPairsTest::TearDownTestSuite();
  }
  static EVP_PKEY *longer_;
  static EVP_PKEY *unknown_;
};
EVP_PKEY *KeyRotationTest::longer_ = nullptr;
EVP_PKEY *KeyRotationTest::unknown_ = nullptr;

// Eight threads read a mix of tokens of three keys and of none, each thread in its own
// order, from one reader at once, so that the order of the keys turns while they read.
TEST_F(KeyRotationTest, EveryThreadReadsWhatTheTokensKeyReads) {
  std::mt19937_64 rng(testing::TestSeed());
  RequestKey demo;
  Error error;
  ASSERT_TRUE(demo.LoadPemFile(testing::DemoPrivateKeyPath(), &error)) << error.message;
  const RequestKey old = KeyFrom(other_);
  const RequestKey longer = KeyFrom(longer_);

  struct Token {
    std::string token;
    const RequestKey *key;  // the key whose reading it gets; null: none reads it
    std::string failure;    // then this
  };
  std::vector<Token> tokens;
  auto request = [&](int i, EVP_PKEY *key) {
    return testing::MakeRequestToken(
        FormatPlaintext("user-" + std::to_string(i), "movie", 0.5f, i, "net.tonvik.demo"), kNow - i,
        key, rng);
  };
  for (int i = 0; i < 6; ++i) tokens.push_back({request(i, demo_public_), &demo, ""});
  for (int i = 6; i < 8; ++i) tokens.push_back({request(i, other_), &old, ""});
  tokens.push_back({request(8, longer_), &longer, ""});
  tokens.push_back(
      {testing::MakeRequestToken("hello", kNow, other_, rng), &old, ""});  // no request
  tokens.push_back({tokens[0].token.substr(0, 40) + "g", &demo, ""});      // malformed
  tokens.push_back(
      {request(9, unknown_), nullptr,
       "failure 3 at 0: encrypted text does not decrypt with any of the 2 keys tried (RSA OAEP "
       "SHA-1); 1 key for texts of another length was not tried"});
  tokens.push_back({testing::MakeToken(testing::RandomMask(rng),
                                       testing::TimePrefix(kNow) + testing::Base64("100 bytes?")),
                    nullptr,
                    "failure 3 at 0: encrypted text holds 10 bytes; none of the 3 keys decrypts "
                    "that many"});

  SharedReader reader;
  // The old key first, as a server that had it alone is given the new one beside it.
  for (EVP_PKEY *key : {other_, demo_public_, longer_}) {
    if (key == demo_public_) {
      ASSERT_TRUE(reader.AddPemFile(testing::DemoPrivateKeyPath(), &error)) << error.message;
    } else {
      ASSERT_TRUE(reader.AddPem(testing::PrivatePem(key), &error)) << error.message;
    }
  }
  ASSERT_EQ(reader.key_count(), 3u);
  EXPECT_EQ(reader.key_id(0), old.id());
  EXPECT_EQ(reader.key_id(1), demo.id());
  EXPECT_EQ(reader.key_id(2), longer.id());

  std::vector<std::string> texts;
  std::vector<std::string> expected;
  for (const Token &t : tokens) {
    texts.push_back(t.token);
    expected.push_back(t.key != nullptr ? testing::ReadAlone(t.token, t.key, kNow) : t.failure);
  }
  // Each outcome's JSON names the key that read it.
  testing::ReadOnThreads(reader, texts, expected, /*threads=*/8, /*rounds=*/4, kNow, rng);
}

// The key in the PEM form OpenSSL calls traditional (PKCS#1, "BEGIN RSA PRIVATE KEY").
std::string Pkcs1Pem(EVP_PKEY *key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  EXPECT_GT(
      PEM_write_bio_PrivateKey_traditional(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr),
      0);
  char *data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

// A key added to a reader with none is as the key loaded; one held already (in either PEM
// form), one that does not load and one more than the most are refused and change nothing;
// a key loaded replaces them all.
TEST_F(KeyRotationTest, KeysAddedRefusedAndReplaced) {
  std::mt19937_64 rng(testing::TestSeed(1));
  const std::string plaintext = FormatPlaintext("u", "c", 1.0f, 1, "a");
  const std::string demo_token = testing::MakeRequestToken(plaintext, kNow, demo_public_, rng);
  const std::string other_token = testing::MakeRequestToken(plaintext, kNow, other_, rng);
  RequestKey demo;
  Error error;
  ASSERT_TRUE(demo.LoadPemFile(testing::DemoPrivateKeyPath(), &error));
  const RequestKey other = KeyFrom(other_);
  auto reads_as = [&](const SharedReader &reader, const RequestKey &demo_key,
                      const RequestKey &other_key) {
    EXPECT_EQ(testing::ReadShared(reader, demo_token, kNow),
              testing::ReadAlone(demo_token, &demo_key, kNow));
    EXPECT_EQ(testing::ReadShared(reader, other_token, kNow),
              testing::ReadAlone(other_token, &other_key, kNow));
  };

  SharedReader reader;
  ASSERT_TRUE(reader.AddPemFile(testing::DemoPrivateKeyPath(), &error)) << error.message;
  reads_as(reader, demo, demo);
  ASSERT_TRUE(reader.AddPem(testing::PrivatePem(other_), &error)) << error.message;
  reads_as(reader, demo, other);

  struct Refusal {
    const char *what;
    bool file;             // AddPemFile, else AddPem
    std::string argument;  // the path or the PEM text
    std::string says;      // the message, or what it starts with
  };
  const Refusal refusals[] = {
      {"the same file", true, testing::DemoPrivateKeyPath(),
       "key file \"" + testing::DemoPrivateKeyPath() + "\": the same key as one held already (" +
           demo.id() + ")"},
      {"the same key, PKCS#1", false, Pkcs1Pem(other_),
       "the same key as one held already (" + other.id() + ")"},
      {"no key", false, "not a key", "the PEM text is not PEM"},
  };
  for (const Refusal &r : refusals) {
    SCOPED_TRACE(r.what);
    error = {};
    ASSERT_FALSE(r.file ? reader.AddPemFile(r.argument, &error)
                        : reader.AddPem(r.argument, &error));
    EXPECT_EQ(error.failure, Failure::kKey);
    EXPECT_EQ(error.message.rfind(r.says, 0), 0u) << error.message;
    EXPECT_EQ(reader.key_count(), 2u);
    reads_as(reader, demo, other);
  }

  // Keys up to the most, then one more: of the fewest bits a key may have, the quickest made.
  while (reader.key_count() < kMaxKeys) {
    const KeyPtr key = testing::GenerateRsaKey(2048);
    ASSERT_TRUE(reader.AddPem(testing::PrivatePem(key.get()), &error)) << error.message;
  }
  const KeyPtr one_more = testing::GenerateRsaKey(2048);
  ASSERT_FALSE(reader.AddPem(testing::PrivatePem(one_more.get()), &error));
  EXPECT_EQ(error.failure, Failure::kKey);
  EXPECT_EQ(error.message, "16 keys are held already, the most there may be");
  EXPECT_EQ(reader.key_count(), kMaxKeys);
  reads_as(reader, demo, other);

  ASSERT_TRUE(reader.LoadPemFile(testing::DemoPrivateKeyPath(), &error)) << error.message;
  EXPECT_EQ(reader.key_count(), 1u);
  EXPECT_EQ(reader.key_id(0), demo.id());
  reads_as(reader, demo, demo);
}

// One thread replaces the whole set 1,000 times, between two keys (the demo key and the old
// one) and three (a third beside them), loading each set's keys as it goes, while eight
// threads read tokens of the three keys and of a key never held. Each read's outcome must be
// the one a reader of a set in force during that read gives: set n is in force from its
// switch until the next, so a read that starts once n is published and ends before n + 1 is
// announced saw n alone. A token of a key held by every set always reads.
TEST_F(KeyRotationTest, ReadsGoOnWhileTheSetIsReplaced) {
  const std::uint64_t seed = testing::TestSeed(2);
  std::mt19937_64 rng(seed);
  const std::vector<std::string> pems = {testing::PrivatePem(other_), testing::PrivatePem(longer_)};
  auto set_of = [&](std::size_t keys) {
    KeySet set;
    Error error;
    EXPECT_TRUE(set.AddPemFile(testing::DemoPrivateKeyPath(), &error)) << error.message;
    for (std::size_t k = 1; k < keys; ++k) {
      EXPECT_TRUE(set.AddPem(pems[k - 1], &error)) << error.message;
    }
    return set;
  };
  // The outcome of each token with two keys and with three, from readers never replaced.
  SharedReader two;
  SharedReader three;
  KeySet set = set_of(2);
  two.Replace(&set);
  set = set_of(3);
  three.Replace(&set);
  std::vector<std::string> tokens;
  for (EVP_PKEY *key : {demo_public_, other_, longer_, unknown_}) {
    for (int i = 0; i < 3; ++i) {
      tokens.push_back(testing::MakeRequestToken(
          FormatPlaintext("user-" + std::to_string(i), "movie", 0.5f, i, "net.tonvik.demo"),
          kNow - i, key, rng));
    }
  }
  std::vector<std::string> with_two;
  std::vector<std::string> with_three;
  for (const std::string &token : tokens) {
    with_two.push_back(testing::ReadShared(two, token, kNow));
    with_three.push_back(testing::ReadShared(three, token, kNow));
  }
  // The demo key's and the old key's tokens read alike with either set; the third key's
  // and the stranger's do not.
  ASSERT_EQ(with_two[0], with_three[0]);
  ASSERT_EQ(with_two[3], with_three[3]);
  ASSERT_NE(with_two[6], with_three[6]);
  ASSERT_NE(with_two[9], with_three[9]);

  constexpr std::uint64_t kReplacements = 1000;
  SharedReader reader;
  set = set_of(2);  // set 0; set n holds three keys when n is odd
  reader.Replace(&set);
  std::atomic<std::uint64_t> announced{0};  // the last set about to be put in place
  std::atomic<std::uint64_t> published{0};  // the last set in place
  std::atomic<bool> done{false};
  std::thread replacer([&] {
    for (std::uint64_t n = 1; n <= kReplacements; ++n) {
      KeySet next = set_of(n % 2 == 1 ? 3 : 2);
      announced.store(n);
      reader.Replace(&next);
      published.store(n);
    }
    done.store(true);
  });

  struct Seen {
    std::uint64_t reads = 0;
    std::uint64_t one_set = 0;  // reads that only one set can have served
    std::string fault;
  };
  std::vector<Seen> seen(8);
  std::vector<std::thread> readers;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    readers.emplace_back([&, t] {
      std::mt19937_64 own(seed + t + 1);
      while (!done.load() && seen[t].fault.empty()) {
        const std::size_t i = own() % tokens.size();
        const std::uint64_t first = published.load();
        const std::string outcome = testing::ReadShared(reader, tokens[i], kNow);
        const std::uint64_t last = announced.load();
        ++seen[t].reads;
        if (first == last) ++seen[t].one_set;
        // The sets first .. last were in force at some time during the read.
        const bool two_possible = first % 2 == 0 || last > first;
        const bool three_possible = first % 2 == 1 || last > first;
        if ((outcome == with_two[i] && two_possible) ||
            (outcome == with_three[i] && three_possible)) {
          continue;
        }
        seen[t].fault = "token " + std::to_string(i) + " read while sets " + std::to_string(first) +
                        " to " + std::to_string(last) + " were in force: " + outcome;
      }
    });
  }
  replacer.join();
  for (std::thread &thread : readers) thread.join();
  std::uint64_t one_set = 0;
  for (const Seen &s : seen) {
    EXPECT_EQ(s.fault, "") << "seed " << seed;
    EXPECT_GT(s.reads, 0u);
    one_set += s.one_set;
  }
  // Most reads fall within one set's time, or the check above checks little.
  EXPECT_GT(one_set, 0u);
  EXPECT_EQ(reader.key_count(), kReplacements % 2 == 1 ? 3u : 2u);
}

// A replacement keeps what the order of trying keys learned about the keys that stay,
// wherever they stand in the new set, and starts a key new to it from nothing.
TEST_F(KeyRotationTest, TheOrderKeepsWhatItLearnedForKeysThatStay) {
  Error error;
  auto set_of = [&](std::vector<EVP_PKEY *> keys) {
    internal::HeldSet *set = nullptr;
    for (EVP_PKEY *key : keys) {
      RequestKey loaded = KeyFrom(key);
      EXPECT_TRUE(internal::KeepKey(&set, std::move(loaded), nullptr, &error)) << error.message;
    }
    return set;
  };
  internal::HeldSet *before = set_of({other_, longer_});
  before->reads[0].store(5);
  before->reads[1].store(40);
  internal::HeldSet *after = set_of({unknown_, longer_, other_});
  internal::CarryReads(*before, after);
  EXPECT_EQ(after->reads[0].load(), 0u);
  EXPECT_EQ(after->reads[1].load(), 40u);
  EXPECT_EQ(after->reads[2].load(), 5u);
  internal::Release(before);
  internal::Release(after);
}

// A KeySet refuses what a SharedReader's AddPem refuses, and a set with no key leaves the
// reader with none.
TEST_F(KeyRotationTest, KeySetRefusesAsAddDoes) {
  KeySet set;
  Error error;
  ASSERT_TRUE(set.AddPemFile(testing::DemoPrivateKeyPath(), &error)) << error.message;
  ASSERT_FALSE(set.AddPemFile(testing::DemoPrivateKeyPath(), &error));
  EXPECT_EQ(error.failure, Failure::kKey);
  EXPECT_EQ(error.message.rfind("key file \"" + testing::DemoPrivateKeyPath() +
                                    "\": the same key as one held already (",
                                0),
            0u)
      << error.message;
  ASSERT_FALSE(set.AddPem("not a key", &error));
  EXPECT_EQ(error.failure, Failure::kKey);
  EXPECT_EQ(set.key_count(), 1u);

  SharedReader reader;
  reader.Replace(&set);
  EXPECT_EQ(set.key_count(), 0u);
  EXPECT_EQ(reader.key_count(), 1u);
  KeySet none;
  reader.Replace(&none);
  EXPECT_FALSE(reader.loaded());
  std::mt19937_64 rng(testing::TestSeed(3));
  const std::string token =
      testing::MakeRequestToken(FormatPlaintext("u", "c", 1.0f, 1, "a"), kNow, demo_public_, rng);
  const SharedReader never_held;
  EXPECT_EQ(testing::ReadShared(reader, token, kNow), testing::ReadShared(never_held, token, kNow));
}

}  // namespace
}  // namespace tvk::reader

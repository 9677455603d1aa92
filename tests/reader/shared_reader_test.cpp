// The reader object shared by threads: every thread's reading of a token is the one
// ReadToken gives, however the threads interleave, and a new key replaces the old.
#include "tvk/reader/shared_reader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "read_outcome.h"
#include "token_maker.h"
#include "tvk/reader/token_reader.h"

namespace tvk::reader {
namespace {

using testing::FormatPlaintext;
using testing::KeyPtr;

constexpr std::int64_t kNow = 1600000000;

using SharedReaderTest = testing::KeyPairsTest;

// Eight threads read a mix of tokens, each in its own order, from one object at once, and
// with ReadToken from one RequestKey at once; a decryption that fails (wrong key, not a
// request) leaves the context it used sound for the next token.
TEST_F(SharedReaderTest, EveryThreadReadsWhatReadTokenReads) {
  std::mt19937_64 rng(testing::TestSeed());
  std::vector<std::string> tokens;
  for (int i = 0; i < 6; ++i) {
    tokens.push_back(testing::MakeRequestToken(
        FormatPlaintext("user-" + std::to_string(i), "movie/" + std::to_string(i * 37), 0.5f, i,
                        "net.tonvik.demo"),
        kNow - i, demo_public_, rng));
  }
  tokens.push_back(testing::MakeRequestToken(FormatPlaintext("u", "c", 1.0f, 1, "a"), kNow, other_,
                                             rng));                               // wrong key
  tokens.push_back(testing::MakeRequestToken("hello", kNow, demo_public_, rng));  // not a request
  tokens.push_back(tokens[0].substr(0, 40) + "g" + tokens[0].substr(41));         // malformed
  tokens.push_back(tokens[0].substr(0, 44));                                      // no ciphertext

  RequestKey key;
  SharedReader reader;
  Error error;
  ASSERT_TRUE(key.LoadPemFile(testing::DemoPrivateKeyPath(), &error)) << error.message;
  ASSERT_TRUE(reader.LoadPemFile(testing::DemoPrivateKeyPath(), &error)) << error.message;
  std::vector<std::string> expected;
  for (const std::string &token : tokens) expected.push_back(testing::ReadAlone(token, &key, kNow));

  testing::ReadOnThreads(reader, tokens, expected, /*threads=*/8, /*rounds=*/3, kNow, rng, &key);
}

// Without a key the layout is still checked first, as ReadToken does with an empty key; a
// key that does not load changes nothing; a new key replaces the old one for every thread.
TEST_F(SharedReaderTest, ReadsWithTheKeyLoadedLast) {
  std::mt19937_64 rng(testing::TestSeed(1));
  const std::string plaintext = FormatPlaintext("u", "c", 1.0f, 1, "a");
  const std::string demo_token = testing::MakeRequestToken(plaintext, kNow, demo_public_, rng);
  const std::string other_token = testing::MakeRequestToken(plaintext, kNow, other_, rng);
  const std::string malformed = "0123";
  const std::string other_pem = testing::PrivatePem(other_);
  RequestKey none;
  RequestKey demo;
  RequestKey other;
  Error error;
  ASSERT_TRUE(demo.LoadPemFile(testing::DemoPrivateKeyPath(), &error));
  ASSERT_TRUE(other.LoadPem(other_pem, &error));

  SharedReader reader;
  EXPECT_FALSE(reader.loaded());
  struct Step {
    const char *what;
    bool (*load)(SharedReader *, const std::string &, Error *);  // null: no load
    std::string argument;
    bool loads;
    const RequestKey *now_reads_as;
  };
  const auto load_file = [](SharedReader *r, const std::string &path, Error *e) {
    return r->LoadPemFile(path, e);
  };
  const auto load_pem = [](SharedReader *r, const std::string &pem, Error *e) {
    return r->LoadPem(pem, e);
  };
  const Step steps[] = {
      {"no key yet", nullptr, "", true, &none},
      {"a file that is not there", load_file, "/nonexistent.pem", false, &none},
      {"the demo key", load_file, testing::DemoPrivateKeyPath(), true, &demo},
      {"text that is no key", load_pem, "not a key", false, &demo},
      {"the other key", load_pem, other_pem, true, &other},
      {"the demo key again", load_file, testing::DemoPrivateKeyPath(), true, &demo},
  };
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    if (step.load != nullptr) {
      Error load_error;
      ASSERT_EQ(step.load(&reader, step.argument, &load_error), step.loads);
      if (!step.loads) {
        EXPECT_EQ(load_error.failure, Failure::kKey);
      }
    }
    EXPECT_EQ(reader.loaded(), step.now_reads_as != &none);
    for (const std::string *token : {&demo_token, &other_token, &malformed}) {
      // Two threads at once, so that each load meets more than one context.
      std::string outcomes[2];
      std::thread second([&] { outcomes[1] = testing::ReadShared(reader, *token, kNow); });
      outcomes[0] = testing::ReadShared(reader, *token, kNow);
      second.join();
      const std::string expected = testing::ReadAlone(*token, step.now_reads_as, kNow);
      EXPECT_EQ(outcomes[0], expected);
      EXPECT_EQ(outcomes[1], expected);
    }
  }
}

}  // namespace
}  // namespace tvk::reader

// Longer codes in GF(4), GF(8) and GF(16): random words with random error
// patterns, checked against the library's encoder and against libfec.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/dependency.h"
#include "support/seed.h"
#include "tvk/rs_decoder.h"
#include "tvk/rs_encoder.h"

#ifdef TVK_HAVE_LIBFEC
extern "C" {
#include <fec.h>
}
#endif

namespace {

struct Code {
  int32_t primitive;  // with its x^m term, as libfec wants it
  int32_t size;
  int32_t symbolBits;
  int32_t totalCount;
  int32_t ecCount;
};

const Code kCodes[] = {
    {7, 4, 2, 3, 1},    {7, 4, 2, 3, 2},    {11, 8, 3, 7, 1},    {11, 8, 3, 7, 2},
    {11, 8, 3, 7, 4},   {11, 8, 3, 7, 6},   {13, 8, 3, 5, 2},    {13, 8, 3, 7, 4},
    {13, 8, 3, 6, 3},   {19, 16, 4, 15, 1}, {19, 16, 4, 15, 2},  {19, 16, 4, 15, 4},
    {19, 16, 4, 15, 6}, {19, 16, 4, 15, 8}, {19, 16, 4, 15, 14}, {19, 16, 4, 10, 4},
    {19, 16, 4, 12, 7}, {25, 16, 4, 15, 4}, {25, 16, 4, 15, 10}, {25, 16, 4, 9, 6},
    {25, 16, 4, 6, 2},
};

std::string words(const std::vector<int32_t> &w) {
  std::ostringstream s;
  for (size_t i = 0; i < w.size(); ++i) s << (i ? "," : "") << w[i];
  return s.str();
}

// Distinct random positions, ascending, and random nonzero values.
void randomPattern(std::mt19937 &rng, int32_t n, int32_t weight, int32_t size,
                   std::vector<int32_t> &positions, std::vector<int32_t> &values) {
  std::vector<int32_t> all(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) all[static_cast<size_t>(i)] = i;
  std::shuffle(all.begin(), all.end(), rng);
  positions.assign(all.begin(), all.begin() + weight);
  std::sort(positions.begin(), positions.end());
  std::uniform_int_distribution<int32_t> value(1, size - 1);
  values.clear();
  for (int32_t k = 0; k < weight; ++k) values.push_back(value(rng));
}

class CodesTest : public ::testing::Test {
 protected:
  // Runs body(code, base, dec) for every code and every generator base the
  // encoder accepts for it (base + ecCount - 1 <= size - 1).
  template <typename Body>
  void forEachCode(Body body) {
    for (const Code &c : kCodes) {
      for (int32_t base = 0; base + c.ecCount - 1 <= c.size - 1; ++base) {
        SCOPED_TRACE(::testing::Message()
                     << "GF(" << c.size << ") primitive " << c.primitive << " n=" << c.totalCount
                     << " ec=" << c.ecCount << " base " << base);
        RsDecoder dec{};
        ASSERT_EQ(rsd_setUp(&dec, c.primitive, c.size, base), 0);
        gf_genericGF(c.primitive, c.size, base);
        body(c, base, dec);
      }
    }
  }
  const uint32_t seed_ = static_cast<uint32_t>(tvk::testing::TestSeed());
};

// A codeword of the library's encoder is valid, the decoder's own encoder
// writes the same check symbols, and both vanish at the generator's roots.
TEST_F(CodesTest, EncodersAgree) {
  std::mt19937 rng(seed_);
  forEachCode([&](const Code &c, int32_t, const RsDecoder &dec) {
    std::uniform_int_distribution<int32_t> symbol(0, c.size - 1);
    for (int trial = 0; trial < 50; ++trial) {
      std::vector<int32_t> lib(static_cast<size_t>(c.totalCount));
      for (int32_t j = 0; j < c.totalCount - c.ecCount; ++j)
        lib[static_cast<size_t>(j)] = symbol(rng);
      std::vector<int32_t> own = lib;
      ASSERT_EQ(encode(lib.data(), c.totalCount, c.ecCount), 1);
      ASSERT_EQ(rsd_encode(&dec, own.data(), c.totalCount, c.ecCount), 0);
      ASSERT_EQ(lib, own) << "seed " << seed_;
      ASSERT_EQ(rsd_decode(&dec, own.data(), c.totalCount, c.ecCount, nullptr), RSD_VALID);
    }
  });
}

// Up to floor(ecCount / 2) errors anywhere are corrected, with their positions
// and values reported; more errors (up to ecCount, still short of the
// distance) are never taken for a codeword, and a "correction" of them always
// lands on a codeword within floor(ecCount / 2) symbols of the received word.
TEST_F(CodesTest, RandomErrorPatterns) {
  std::mt19937 rng(seed_);
  forEachCode([&](const Code &c, int32_t, const RsDecoder &dec) {
    const int32_t t = c.ecCount / 2;
    std::uniform_int_distribution<int32_t> symbol(0, c.size - 1);
    for (int trial = 0; trial < 60; ++trial) {
      std::vector<int32_t> sent(static_cast<size_t>(c.totalCount));
      for (int32_t j = 0; j < c.totalCount - c.ecCount; ++j)
        sent[static_cast<size_t>(j)] = symbol(rng);
      ASSERT_EQ(rsd_encode(&dec, sent.data(), c.totalCount, c.ecCount), 0);
      for (int32_t weight = 0; weight <= c.ecCount; ++weight) {
        std::vector<int32_t> positions, values;
        randomPattern(rng, c.totalCount, weight, c.size, positions, values);
        std::vector<int32_t> got = sent;
        for (int32_t k = 0; k < weight; ++k)
          got[static_cast<size_t>(positions[static_cast<size_t>(k)])] ^=
              values[static_cast<size_t>(k)];
        std::vector<int32_t> word = got;
        RsDecodeResult r{};
        const int32_t status = rsd_decode(&dec, word.data(), c.totalCount, c.ecCount, &r);
        ASSERT_EQ(status, r.status);
        const std::string where =
            "seed " + std::to_string(seed_) + ", received " + words(got) + ", sent " + words(sent);
        if (weight == 0) {
          ASSERT_EQ(status, RSD_VALID) << where;
          ASSERT_EQ(word, sent) << where;
        } else if (weight <= t) {
          ASSERT_EQ(status, RSD_CORRECTED) << where;
          ASSERT_EQ(word, sent) << where;
          ASSERT_EQ(r.errorCount, weight) << where;
          for (int32_t k = 0; k < weight; ++k) {
            ASSERT_EQ(r.positions[k], positions[static_cast<size_t>(k)]) << where;
            ASSERT_EQ(r.magnitudes[k], values[static_cast<size_t>(k)]) << where;
          }
        } else {
          ASSERT_NE(status, RSD_VALID) << where;
          if (status == RSD_CORRECTED) {
            ASSERT_LE(r.errorCount, t) << where;
            std::vector<int32_t> again = word;
            ASSERT_EQ(rsd_decode(&dec, again.data(), c.totalCount, c.ecCount, nullptr), RSD_VALID)
                << where;
            int32_t changed = 0;
            for (size_t j = 0; j < word.size(); ++j) changed += word[j] != got[j];
            ASSERT_EQ(changed, r.errorCount) << where;
          } else {
            ASSERT_EQ(status, RSD_UNCORRECTABLE) << where;
            ASSERT_EQ(word, got) << where;
          }
        }
      }
    }
  });
}

// libfec as a second opinion. Its parity must equal ours. When it corrects at
// most floor(ecCount / 2) symbols and its result is a codeword, we must return
// that same word; in every other case (it fails, it corrects more symbols than
// the code guarantees, or it "corrects" a position in the shortened-away part,
// which it skips, leaving a non-codeword) we must report uncorrectable.
TEST_F(CodesTest, AgreesWithLibfec) {
#ifndef TVK_HAVE_LIBFEC
  TVK_REQUIRE_DEPENDENCY(false, "libfec: install libfec-dev");
#else
  std::mt19937 rng(seed_);
  forEachCode([&](const Code &c, int32_t base, const RsDecoder &dec) {
    const int32_t t = c.ecCount / 2;
    void *fec =
        init_rs_int(c.symbolBits, c.primitive, base, 1, c.ecCount, c.size - 1 - c.totalCount);
    ASSERT_NE(fec, nullptr);
    std::uniform_int_distribution<int32_t> symbol(0, c.size - 1);
    std::uniform_int_distribution<int32_t> weightOf(0, c.ecCount);
    for (int trial = 0; trial < 200; ++trial) {
      const int32_t dataCount = c.totalCount - c.ecCount;
      std::vector<int32_t> sent(static_cast<size_t>(c.totalCount));
      for (int32_t j = 0; j < dataCount; ++j) sent[static_cast<size_t>(j)] = symbol(rng);
      std::vector<unsigned> fecWord(sent.begin(), sent.end());
      encode_rs_int(fec, fecWord.data(), fecWord.data() + dataCount);
      ASSERT_EQ(rsd_encode(&dec, sent.data(), c.totalCount, c.ecCount), 0);
      ASSERT_EQ(std::vector<int32_t>(fecWord.begin(), fecWord.end()), sent) << "seed " << seed_;

      std::vector<int32_t> positions, values;
      randomPattern(rng, c.totalCount, weightOf(rng), c.size, positions, values);
      std::vector<int32_t> got = sent;
      for (size_t k = 0; k < positions.size(); ++k)
        got[static_cast<size_t>(positions[k])] ^= values[k];
      std::vector<unsigned> fecGot(got.begin(), got.end());
      const int fecCount = decode_rs_int(fec, fecGot.data(), nullptr, 0);
      std::vector<int32_t> fecResult(fecGot.begin(), fecGot.end());
      std::vector<int32_t> check = fecResult;
      const bool fecCodeword =
          rsd_decode(&dec, check.data(), c.totalCount, c.ecCount, nullptr) == RSD_VALID;

      std::vector<int32_t> word = got;
      const int32_t status = rsd_decode(&dec, word.data(), c.totalCount, c.ecCount, nullptr);
      const std::string where = "seed " + std::to_string(seed_) + ", received " + words(got) +
                                ", libfec " + std::to_string(fecCount);
      if (fecCount == 0) {
        ASSERT_EQ(status, RSD_VALID) << where;
      } else if (fecCount > 0 && fecCount <= t && fecCodeword) {
        ASSERT_EQ(status, RSD_CORRECTED) << where;
        ASSERT_EQ(word, fecResult) << where;
      } else {
        ASSERT_EQ(status, RSD_UNCORRECTABLE) << where;
        ASSERT_EQ(word, got) << where;
      }
    }
    free_rs_int(fec);
  });
#endif
}

}  // namespace

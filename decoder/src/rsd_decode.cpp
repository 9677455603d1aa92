// Reed-Solomon decoding: syndromes, Berlekamp-Massey, Chien search, Forney.
#include "decoder/internal/rsd_arith.h"
#include "tvk/rs_decoder.h"

// The decoder's private arithmetic (decoder/internal/rsd_arith.h).
namespace rsd = tvk::decoder::internal;

namespace {

using rsd::kWork;

// S_i = c(alpha^(b+i)), i = 0 .. ecCount-1. Returns true when all are 0.
bool syndromes(const RsDecoder *dec, const int32_t *word, int32_t n, int32_t ecCount,
               int32_t (&s)[kWork]) {
  bool allZero = true;
  for (int32_t i = 0; i < ecCount; ++i) {
    s[i] = rsd::evaluateAtPower(dec, word, n, dec->generatorBase + i);
    if (s[i] != 0) allZero = false;
  }
  return allZero;
}

// Berlekamp-Massey: the shortest LFSR Lambda (Lambda[0] = 1) that generates the
// syndromes. Returns its length L; Lambda has degree at most L.
int32_t berlekampMassey(const RsDecoder *dec, const int32_t (&s)[kWork], int32_t ecCount,
                        int32_t (&lambda)[kWork]) {
  int32_t prev[kWork] = {1};  // Lambda before the last length change
  for (int32_t &c : lambda) c = 0;
  lambda[0] = 1;
  int32_t length = 0;
  int32_t shift = 1;      // x^shift multiplies prev in the update
  int32_t prevDelta = 1;  // discrepancy at the last length change
  for (int32_t r = 0; r < ecCount; ++r) {
    int32_t delta = s[r];
    for (int32_t i = 1; i <= length && i <= r; ++i) delta ^= rsd::mul(dec, lambda[i], s[r - i]);
    if (delta == 0) {
      ++shift;
      continue;
    }
    const int32_t factor = rsd::div(dec, delta, prevDelta);
    int32_t saved[kWork];
    for (int32_t i = 0; i < kWork; ++i) saved[i] = lambda[i];
    for (int32_t i = 0; i + shift < kWork; ++i) {
      lambda[i + shift] ^= rsd::mul(dec, factor, prev[i]);
    }
    if (2 * length <= r) {
      length = r + 1 - length;
      for (int32_t i = 0; i < kWork; ++i) prev[i] = saved[i];
      prevDelta = delta;
      shift = 1;
    } else {
      ++shift;
    }
  }
  return length;
}

// p(x) at x, p[0] the constant term.
int32_t evaluateAscending(const RsDecoder *dec, const int32_t *p, int32_t count, int32_t x) {
  int32_t r = 0;
  for (int32_t i = count - 1; i >= 0; --i) r = rsd::mul(dec, r, x) ^ p[i];
  return r;
}

// Finds and applies the corrections to word. Returns the number of corrected
// symbols, or -1 when the word is beyond reach; positions and magnitudes are
// filled for each corrected symbol.
int32_t correct(const RsDecoder *dec, int32_t *word, int32_t n, int32_t ecCount,
                const int32_t (&s)[kWork], int32_t (&positions)[RSD_MAX_ERRORS],
                int32_t (&magnitudes)[RSD_MAX_ERRORS]) {
  int32_t lambda[kWork];
  const int32_t length = berlekampMassey(dec, s, ecCount, lambda);
  if (length > ecCount / 2 || length > RSD_MAX_ERRORS) return -1;
  int32_t degree = 0;
  for (int32_t i = 0; i < kWork; ++i) {
    if (lambda[i] != 0) degree = i;
  }
  if (degree != length) return -1;

  // Chien search over the word's own positions only: a root outside them would
  // be a "correction" of a symbol that does not exist.
  const int32_t q = rsd::order(dec);
  int32_t found = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t e = n - 1 - j;  // symbol j is the coefficient of x^e: locator alpha^e
    if (evaluateAscending(dec, lambda, degree + 1, rsd::power(dec, q - e)) != 0) continue;
    if (found == degree) return -1;  // more roots than the degree: not a product of roots
    positions[found++] = j;
  }
  if (found != degree) return -1;

  // Forney: Omega = S * Lambda mod x^ecCount, Y = X^(1-b) Omega(1/X) / Lambda'(1/X).
  int32_t omega[kWork] = {};
  for (int32_t k = 0; k < ecCount; ++k) {
    for (int32_t i = 0; i <= k && i <= degree; ++i) omega[k] ^= rsd::mul(dec, lambda[i], s[k - i]);
  }
  int32_t derivative[kWork] = {};  // in characteristic 2 only the odd terms survive
  for (int32_t i = 1; i <= degree; i += 2) derivative[i - 1] = lambda[i];
  for (int32_t k = 0; k < found; ++k) {
    const int32_t e = n - 1 - positions[k];
    const int32_t inverseX = rsd::power(dec, q - e);
    const int32_t num = evaluateAscending(dec, omega, ecCount, inverseX);
    const int32_t den = evaluateAscending(dec, derivative, degree, inverseX);
    if (den == 0) return -1;
    const int32_t y =
        rsd::mul(dec, rsd::power(dec, e * (1 - dec->generatorBase)), rsd::div(dec, num, den));
    if (y == 0) return -1;  // a root that carries no error: the locator is inconsistent
    magnitudes[k] = y;
  }
  for (int32_t k = 0; k < found; ++k) word[positions[k]] ^= magnitudes[k];
  return found;
}

}  // namespace

extern "C" int32_t rsd_decode(const RsDecoder *dec, int32_t *symbols, int32_t totalCount,
                              int32_t ecCount, RsDecodeResult *result) {
  RsDecodeResult local{};
  RsDecodeResult &out = result != nullptr ? *result : local;
  const int32_t status = rsd::checkWord(dec, symbols, totalCount, ecCount, false);
  if (status != 0) {
    out.status = status;
    return status;
  }

  out = RsDecodeResult{};
  int32_t word[kWork] = {};
  for (int32_t j = 0; j < totalCount; ++j) word[j] = symbols[j];
  int32_t s[kWork] = {};
  if (syndromes(dec, word, totalCount, ecCount, s)) {
    out.status = RSD_VALID;
    return RSD_VALID;
  }

  int32_t positions[RSD_MAX_ERRORS] = {};
  int32_t magnitudes[RSD_MAX_ERRORS] = {};
  const int32_t corrected = correct(dec, word, totalCount, ecCount, s, positions, magnitudes);
  // The corrected word must be a codeword; otherwise keep the input as it was.
  if (corrected <= 0 || !syndromes(dec, word, totalCount, ecCount, s)) {
    out.status = RSD_UNCORRECTABLE;
    return RSD_UNCORRECTABLE;
  }
  for (int32_t j = 0; j < totalCount; ++j) symbols[j] = word[j];
  out.status = RSD_CORRECTED;
  out.errorCount = corrected;
  for (int32_t k = 0; k < corrected; ++k) {
    out.positions[k] = positions[k];
    out.magnitudes[k] = magnitudes[k];
  }
  return RSD_CORRECTED;
}

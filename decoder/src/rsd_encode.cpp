// The decoder's own systematic encoder: the same code as the library's
// encode, computed with a division register on local storage, so that tests
// and tools can make codewords without the encoder's process-wide records.
#include "decoder/internal/rsd_arith.h"
#include "tvk/rs_decoder.h"

// The decoder's private arithmetic (decoder/internal/rsd_arith.h).
namespace rsd = tvk::decoder::internal;

extern "C" int32_t rsd_encode(const RsDecoder *dec, int32_t *symbols, int32_t totalCount,
                              int32_t ecCount) {
  const int32_t status = rsd::checkWord(dec, symbols, totalCount, ecCount, true);
  if (status != 0) return status;
  const int32_t dataCount = totalCount - ecCount;

  // g(x) = (x + alpha^b) ... (x + alpha^(b+ecCount-1)), g[0] = 1 the x^ecCount term.
  int32_t g[rsd::kWork] = {1};
  for (int32_t i = 0; i < ecCount; ++i) {
    const int32_t root = rsd::power(dec, dec->generatorBase + i);
    for (int32_t k = i + 1; k >= 1; --k) g[k] ^= rsd::mul(dec, g[k - 1], root);
  }

  // Remainder of d(x) * x^ecCount by g, highest degree first in check[].
  int32_t check[rsd::kWork] = {};
  for (int32_t j = 0; j < dataCount; ++j) {
    const int32_t feedback = symbols[j] ^ check[0];
    for (int32_t k = 0; k + 1 < ecCount; ++k) {
      check[k] = check[k + 1] ^ rsd::mul(dec, feedback, g[k + 1]);
    }
    check[ecCount - 1] = rsd::mul(dec, feedback, g[ecCount]);
  }
  for (int32_t k = 0; k < ecCount; ++k) symbols[dataCount + k] = check[k];
  return 0;
}

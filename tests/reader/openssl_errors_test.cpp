// Which error queues the reader takes for memory running out: the signs OpenSSL gives for a
// refused allocation, against the reasons it gives for bad input.
#include "reader/internal/openssl_errors.h"

#include <gtest/gtest.h>
#include <openssl/asn1err.h>
#include <openssl/cryptoerr.h>
#include <openssl/decodererr.h>
#include <openssl/err.h>
#include <openssl/evperr.h>
#include <openssl/pemerr.h>
#include <openssl/rsaerr.h>

#include <utility>
#include <vector>

namespace tvk::reader::internal {
namespace {

struct Queue {
  const char *what;
  // Raised in this order, so the last pair of a row is the newest entry of the queue.
  std::vector<std::pair<int, int>> errors;  // library and reason, oldest first
  bool out_of_memory;
};

// The verdict rests on the whole queue, not on one entry: ERR_R_UNSUPPORTED from the decoder
// library alone means bad input, yet the same entry next to a property-library error or a malloc
// failure means memory ran out. An empty queue counts as out of memory too, so the question makes
// sense only once an OpenSSL call has failed.
TEST(OpenSslErrorsTest, MemorySignsAreToldFromBadInput) {
  const Queue queues[] = {
      {"empty queue", {}, true},
      {"malloc failure", {{ERR_LIB_BIO, ERR_R_MALLOC_FAILURE}}, true},
      {"BIO init fail", {{ERR_LIB_BIO, ERR_R_INIT_FAIL}}, true},
      {"decoder internal error", {{ERR_LIB_OSSL_DECODER, ERR_R_INTERNAL_ERROR}}, true},
      {"provider context not made", {{ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR}}, true},
      {"names registered twice", {{ERR_LIB_CRYPTO, CRYPTO_R_CONFLICTING_NAMES}}, true},
      {"unmade object handed on in the decoders",
       {{ERR_LIB_EVP, ERR_R_PASSED_INVALID_ARGUMENT},
        {ERR_LIB_OSSL_DECODER, ERR_R_PASSED_INVALID_ARGUMENT}},
       true},
      {"property string cut short",
       {{ERR_LIB_PROP, 107}, {ERR_LIB_OSSL_DECODER, ERR_R_UNSUPPORTED}},
       true},
      {"sign behind an input reason",
       {{ERR_LIB_OSSL_DECODER, ERR_R_UNSUPPORTED}, {ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE}},
       true},
      {"no decoder for the text", {{ERR_LIB_OSSL_DECODER, ERR_R_UNSUPPORTED}}, false},
      {"damaged DER",
       {{ERR_LIB_ASN1, ASN1_R_WRONG_TAG}, {ERR_LIB_ASN1, ERR_R_NESTED_ASN1_ERROR}},
       false},
      {"not a PEM", {{ERR_LIB_PEM, PEM_R_NO_START_LINE}}, false},
      {"ciphertext refused", {{ERR_LIB_RSA, RSA_R_OAEP_DECODING_ERROR}}, false},
      {"number above the modulus", {{ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_MODULUS}}, false},
      {"EVP's other errors", {{ERR_LIB_EVP, EVP_R_PRIVATE_KEY_DECODE_ERROR}}, false},
  };
  for (const Queue &q : queues) {
    // Entries left by earlier code would join this row's, and a single memory sign among them
    // could turn an expected false into true.
    ERR_clear_error();
    for (const auto &[library, reason] : q.errors) ERR_raise(library, reason);
    // Built only once the row's errors are in the queue. Building it and asking it must between
    // them take off every entry, or a later failure would be judged by stale errors.
    const OpenSslErrors errors;
    EXPECT_EQ(errors.OutOfMemory(), q.out_of_memory) << q.what;
    EXPECT_EQ(ERR_peek_error(), 0UL) << q.what << ": the queue is left empty";
  }
}

}  // namespace
}  // namespace tvk::reader::internal

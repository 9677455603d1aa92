/*
 * Moves the calling thread's OpenSSL error queue into a fixed array and answers questions from
 * that copy: whether memory ran out, whether a given error occurred, and what text to show.
 * Constructing it empties the queue, so it has to be built after the failing call and before
 * anything else clears the errors.
 */
#include "reader/internal/openssl_errors.h"

#include <openssl/cryptoerr.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

namespace tvk::reader::internal {

OpenSslErrors::OpenSslErrors() noexcept {
  unsigned long code = 0;
  while ((code = ERR_get_error()) != 0) {
    // Codes beyond kMaxErrors are dropped, but the loop goes on so that the queue still ends up
    // empty.
    if (count_ < kMaxErrors) codes_[count_++] = code;
  }
}

bool OpenSslErrors::OutOfMemory() const noexcept {
  // A failure that left no error behind counts as memory running out.
  if (count_ == 0) return true;
  for (int i = 0; i < count_; ++i) {
    const int reason = ERR_GET_REASON(codes_[i]);
    if (reason == ERR_R_MALLOC_FAILURE || reason == ERR_R_INIT_FAIL ||
        reason == ERR_R_INTERNAL_ERROR || reason == ERR_R_PASSED_INVALID_ARGUMENT) {
      return true;
    }
    if (ERR_GET_LIB(codes_[i]) == ERR_LIB_PROP) return true;
    if (ERR_GET_LIB(codes_[i]) == ERR_LIB_EVP && reason == EVP_R_INITIALIZATION_ERROR) return true;
    if (ERR_GET_LIB(codes_[i]) == ERR_LIB_CRYPTO && reason == CRYPTO_R_CONFLICTING_NAMES) {
      return true;
    }
  }
  return false;
}

bool OpenSslErrors::Has(int library, int reason) const noexcept {
  for (int i = 0; i < count_; ++i) {
    if (ERR_GET_LIB(codes_[i]) == library && ERR_GET_REASON(codes_[i]) == reason) return true;
  }
  return false;
}

// Speaks for the oldest error, which ERR_get_error hands out first. Null means that no text is
// known; callers report that as out of memory.
const char *OpenSslErrors::Reason() const noexcept {
  if (count_ == 0) return "no reason given";
  if (const char *reason = ERR_reason_error_string(codes_[0]); reason != nullptr) return reason;
  // OpenSSL's own texts for the reasons that decide a token's kDecrypt.
  if (ERR_GET_LIB(codes_[0]) == ERR_LIB_RSA) {
    if (ERR_GET_REASON(codes_[0]) == RSA_R_OAEP_DECODING_ERROR) return "oaep decoding error";
    if (ERR_GET_REASON(codes_[0]) == RSA_R_DATA_TOO_LARGE_FOR_MODULUS) {
      return "data too large for modulus";
    }
  }
  return nullptr;
}

ClearQueueOnExit::~ClearQueueOnExit() { ERR_clear_error(); }

}  // namespace tvk::reader::internal

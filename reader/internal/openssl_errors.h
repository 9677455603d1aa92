// OpenSSL's error queue after a failed call, read whole, and whether it says that memory ran
// out rather than that the input was wrong; and a guard that leaves the queue empty.
//
// OpenSSL 3 reports a refused allocation in several ways, found by refusing every
// allocation of a read in turn (tests/reader/oom_test.cpp, tests/tools/tvk_token_oom_test.cpp):
//  - ERR_R_MALLOC_FAILURE, from any library (BIO, BUF, BN, EVP, RSA, CRYPTO, the provider);
//  - ERR_R_INIT_FAIL, from BIO_new when the memory BIO's own state is refused;
//  - ERR_R_INTERNAL_ERROR, which the decoders of a PEM key report for a refused allocation
//    deep inside them;
//  - EVP_R_INITIALIZATION_ERROR alone, when a provider's context constructor returned
//    nothing (a digest for MGF1, the RSA cipher context): the providers do not say why;
//  - CRYPTO_R_CONFLICTING_NAMES, when an allocation refused while OpenSSL first registered
//    its algorithms' names left the registry half filled, and a later registration of the
//    same names clashes with the half (the decoders of a key report it);
//  - ERR_R_PASSED_INVALID_ARGUMENT (EVP, DECODER), when an object that a refused allocation
//    left unmade is handed on inside the key decoders during OpenSSL's first use;
//  - any error of the property library (ERR_LIB_PROP, e.g. "no value"), which parses only
//    OpenSSL's own property strings (the reader passes none) and fails only when a refused
//    allocation cut one short;
//  - no error at all, when the allocation that failed is one OpenSSL does not report (a
//    name copied in a method lookup, a digest context) or the error record was refused.
// Input that OpenSSL refuses always comes with a reason of its own (the decoder's
// "unsupported", ASN.1 errors, "bad decrypt", OAEP decoding error, ...), never with these,
// so that a refusal of bad input is never taken for memory running out (docs/testing.md,
// "Out-of-memory runs", says how that was checked).
//
// OpenSSL loads the texts of its reasons once, at its first use in the process; a text
// refused memory then is missing for good, and the reason reads as no text at all (Reason
// below), so a message that quotes it could not be the one it ought to be.
#pragma once

namespace tvk::reader::internal {

class OpenSslErrors {
 public:
  // Takes every error off the calling thread's queue, leaving it empty.
  OpenSslErrors() noexcept;

  // True when the errors show memory running out (one of the signs above).
  bool OutOfMemory() const noexcept;

  // True when one of the errors has this library (ERR_LIB_*) and reason.
  bool Has(int library, int reason) const noexcept;

  // The oldest error's reason text, "no reason given" when there is none. Null when OpenSSL
  // has no text for it (see above), except for the two reasons of a refused ciphertext,
  // whose texts are kept here as well: a stream reads bad tokens long after its start.
  const char *Reason() const noexcept;

 private:
  static constexpr int kMaxErrors = 16;   // the queue holds no more (ERR_NUM_ERRORS)
  unsigned long codes_[kMaxErrors] = {};  // the errors, oldest first
  int count_ = 0;                         // how many of codes_ are set
};

// Whatever way a call ends, it leaves OpenSSL's queue empty: errors it absorbed on the way to
// success, and those of a failure whose report was cut short by a refused allocation.
class ClearQueueOnExit {
 public:
  ClearQueueOnExit() = default;
  ClearQueueOnExit(const ClearQueueOnExit &) = delete;
  ClearQueueOnExit &operator=(const ClearQueueOnExit &) = delete;
  ~ClearQueueOnExit();
};

}  // namespace tvk::reader::internal

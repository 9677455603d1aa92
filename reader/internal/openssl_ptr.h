// Owning pointers to OpenSSL's objects: one deleter for every kind, named by the function
// that frees it.
#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/decoder.h>
#include <openssl/evp.h>

#include <memory>

namespace tvk::reader::internal {

// Calls `Free` on the object (some of OpenSSL's free functions return a status that says
// nothing worth acting on; it is dropped).
template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T *object) const noexcept {
    (void)Free(object);
  }
};

template <typename T, auto Free>
using OpenSslPtr = std::unique_ptr<T, FreeWith<Free>>;

using KeyPtr = OpenSslPtr<EVP_PKEY, &EVP_PKEY_free>;
using KeyContextPtr = OpenSslPtr<EVP_PKEY_CTX, &EVP_PKEY_CTX_free>;
using BioPtr = OpenSslPtr<BIO, &BIO_free>;
using BignumPtr = OpenSslPtr<BIGNUM, &BN_free>;
using DecoderContextPtr = OpenSslPtr<OSSL_DECODER_CTX, &OSSL_DECODER_CTX_free>;

}  // namespace tvk::reader::internal

#include "reader/internal/pem_text.h"

#include <cstddef>

#include "reader/internal/refusal.h"
#include "reader/internal/throwing.h"

namespace tvk::reader::internal {
namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kDashes = "-----";

// The offset of the first "-----BEGIN " from `from` on that starts a line, as OpenSSL's PEM
// reader finds blocks; npos when there is none.
std::size_t NextBegin(std::string_view pem, std::size_t from) {
  for (std::size_t at = pem.find(kBegin, from); at != std::string_view::npos;
       at = pem.find(kBegin, at + 1)) {
    if (at == 0 || pem[at - 1] == '\n' || pem[at - 1] == '\r') return at;
  }
  return std::string_view::npos;
}

// Whether `pem` looks like binary data rather than text: a NUL, or a byte below 0x20 that
// no text holds, among its first bytes. A DER key starts with 0x30 0x82.
bool LooksBinary(std::string_view pem) {
  const std::string_view head = pem.substr(0, 64);
  for (const char c : head) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') return true;
  }
  return false;
}

// The label, shown: escaped for a terminal and cut to a length that fits a line.
std::string ShownLabel(std::string_view label) {
  constexpr std::size_t kMostShown = 40;
  if (label.size() <= kMostShown) return "\"" + TerminalText(label) + "\"";
  return "\"" + TerminalText(label.substr(0, kMostShown)) + "...\"";
}

bool IsOneOf(std::string_view label, std::initializer_list<std::string_view> labels) {
  for (const std::string_view one : labels) {
    if (label == one) return true;
  }
  return false;
}

}  // namespace

bool CheckPemText(std::string_view pem, const std::string &subject, bool public_taken, PemKey *kind,
                  Error *error) {
  const std::size_t begin = NextBegin(pem, 0);
  if (begin == std::string_view::npos) {
    if (LooksBinary(pem)) {
      return Refuse(error, Failure::kKey,
                    subject +
                        " is not PEM text but binary data (DER?); convert it with openssl pkey "
                        "-inform DER -in KEY.der -out KEY.pem");
    }
    return Refuse(error, Failure::kKey, subject + " is not PEM: it holds no \"-----BEGIN\" line");
  }
  std::size_t blocks = 0;
  for (std::size_t at = begin; at != std::string_view::npos; at = NextBegin(pem, at + 1)) {
    ++blocks;
  }
  if (blocks > 1) {
    return Refuse(
        error, Failure::kKey,
        subject + " holds " + std::to_string(blocks) + " PEM blocks; it must hold one key alone");
  }
  // The label runs to the dashes that end the line "-----BEGIN LABEL-----".
  const std::size_t label_start = begin + kBegin.size();
  const std::size_t line_end = pem.find_first_of("\r\n", label_start);
  const std::string_view line =
      pem.substr(label_start, line_end == std::string_view::npos ? std::string_view::npos
                                                                 : line_end - label_start);
  const std::size_t dashes = line.find(kDashes);
  const std::string_view label = line.substr(0, dashes);
  const std::string end_line = std::string("-----END ").append(label).append(kDashes);
  const std::size_t end = dashes == std::string_view::npos || line_end == std::string_view::npos
                              ? std::string_view::npos
                              : pem.find(end_line, line_end);
  if (end == std::string_view::npos) {
    return Refuse(error, Failure::kKey,
                  subject + " holds a PEM block " + ShownLabel(label) + " with no \"" +
                      TerminalText(end_line) + "\" line: it is cut short");
  }
  const std::string_view body = pem.substr(line_end, end - line_end);
  const bool encrypted = body.find("Proc-Type: 4,ENCRYPTED") != std::string_view::npos;
  if (label == "ENCRYPTED PRIVATE KEY" || (label == "RSA PRIVATE KEY" && encrypted)) {
    return Refuse(error, Failure::kKey,
                  subject +
                      " holds an encrypted private key; give it without its passphrase "
                      "(openssl pkey -in KEY.pem -out PLAIN.pem)");
  }
  if (IsOneOf(label, {"PRIVATE KEY", "RSA PRIVATE KEY"})) {
    *kind = PemKey::kPrivate;
    return true;
  }
  const bool public_key = IsOneOf(label, {"PUBLIC KEY", "RSA PUBLIC KEY"});
  if (public_key && public_taken) {
    *kind = PemKey::kPublic;
    return true;
  }
  if (public_key) {
    return Refuse(error, Failure::kKey, subject + " holds a public key; give the private key");
  }
  if (IsOneOf(label, {"CERTIFICATE", "X509 CERTIFICATE", "TRUSTED CERTIFICATE"})) {
    return Refuse(error, Failure::kKey,
                  subject + " holds a certificate, not a key" +
                      (public_taken ? "; give its public key (openssl x509 -pubkey -noout)"
                                    : "; give the private key"));
  }
  return Refuse(error, Failure::kKey,
                subject + " holds a PEM block " + ShownLabel(label) + ", not " +
                    (public_taken ? "an RSA key (\"PRIVATE KEY\", \"RSA PRIVATE KEY\", "
                                    "\"PUBLIC KEY\" or \"RSA PUBLIC KEY\")"
                                  : "an RSA private key (\"PRIVATE KEY\" or \"RSA PRIVATE KEY\")"));
}

bool CheckKeyBits(int bits, Error *error) {
  if (bits >= kMinKeyBits) return true;
  return Refuse(error, Failure::kKey,
                "the RSA key has " + std::to_string(bits) + " bits, fewer than the " +
                    std::to_string(kMinKeyBits) +
                    " of a request key: the app refuses a shorter key when it is configured, "
                    "so no token is ever encrypted to it");
}

}  // namespace tvk::reader::internal

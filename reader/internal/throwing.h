// The reader's building blocks as its own code calls them: the functions of base64.h,
// text_escape.h and utc_text.h returning their text, a refused allocation throwing
// std::bad_alloc. The reader composes these and lets one guard at its public entry point
// (out_of_memory.h) turn the exception into Failure::kOutOfMemory, so that a composition
// needs no check after each step. Beside them, the size of what DecodeBase64 decodes,
// which both decrypting steps check before they decode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tvk::reader::internal {

bool DecodeBase64(std::string_view text, std::string *bytes, std::size_t *bad_index);
// The bytes that a text DecodeBase64 accepts decodes to. Allocates nothing.
std::size_t DecodedBase64Size(std::string_view text) noexcept;
std::string JsonString(std::string_view bytes);
std::string TerminalText(std::string_view bytes);
std::string FieldText(std::string_view bytes);
std::string HexBytes(std::string_view bytes);
std::string UtcText(std::int64_t seconds);

}  // namespace tvk::reader::internal

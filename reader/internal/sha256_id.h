// The reader's identities: "sha256:" and a SHA-256 digest in lower-case hex, as sha256sum
// prints it, so that an operator can make the same text with the usual tools.
#pragma once

#include <string>
#include <string_view>

#include "tvk/reader/error.h"

namespace tvk::reader::internal {

// The identity of `bytes`. Allocates only the text: throws std::bad_alloc when that is
// refused, and fails for no other reason.
std::string Sha256Id(std::string_view bytes);

// The same, not throwing: on a refused allocation returns false and fills `*error` as
// SetOutOfMemory does.
bool Sha256Id(std::string_view bytes, std::string *id, Error *error) noexcept;

}  // namespace tvk::reader::internal

// UnpackToken's checks (token_layout.h) without taking the token apart. A token longer than
// every held key reads can only be refused, and a flood of them would cost what taking
// them apart costs (far more than decrypting a valid token, for a line of a megabyte):
// SharedReader refuses them with this check and the length its encrypted text decodes to.
#pragma once

#include <cstddef>
#include <string_view>

#include "tvk/reader/error.h"

namespace tvk::reader::internal {

// Checks `token` as UnpackToken does, in its order (characters, length, time prefix,
// base64), and refuses it as UnpackToken does: Failure::kMalformedToken, the same message,
// the same position (internal/layout_refusal.h makes both). Returns true when the layout
// is sound, with `*encrypted_bytes` set to the bytes its encrypted text decodes to (as
// DecodedBase64Size counts them). Makes none of the parts and allocates nothing but a
// refusal's message: throws std::bad_alloc when that is refused. Any length; two passes
// over the token's bytes, sixteen at a time where the machine has SSE2.
bool CheckTokenLayout(std::string_view token, std::size_t *encrypted_bytes, Error *error);

}  // namespace tvk::reader::internal

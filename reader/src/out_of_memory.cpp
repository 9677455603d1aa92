#include "reader/internal/out_of_memory.h"

namespace tvk::reader::internal {

void SetOutOfMemory(Error *error) noexcept {
  if (error == nullptr) return;
  error->failure = Failure::kOutOfMemory;
  error->position = 0;
  try {
    error->message.assign("out of memory");
  } catch (...) {
    error->message.clear();  // unreachable with an inline buffer; never leave a stale text
  }
}

}  // namespace tvk::reader::internal

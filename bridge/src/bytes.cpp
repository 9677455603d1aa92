// Moving text and bytes between native buffers and host strings/arrays.
#include <stdint.h>
#include <string.h>

#include "bridge/internal/bridge.h"
#include "bridge/internal/scoped_jni.h"

using tvk::bridge::internal::ScopedByteArrayElements;
using tvk::bridge::internal::ScopedUtfChars;

// Moves text and bytes between native buffers and host objects, in both directions, keeping one
// byte of each native buffer for the NUL. The two copy-out functions judge the fit while a scoped
// holder has the host memory, and throw only once that scope has closed. Nothing is truncated: a
// value that doesn't fit leaves the destination untouched and gives null or -1.
char *bridge_copyString(JNIEnv *env, jstring string, char *destination, size_t capacity,
                        const char *what) {
  if (string == nullptr) {
    bridge_throwNull(env, what);
    return nullptr;
  }
  bool fits = false;
  {
    ScopedUtfChars chars(env, string);
    if (chars.get() == nullptr || bridge_pending(env)) {
      return nullptr;
    }
    const size_t n = strlen(chars.get());
    // Capacity is tested first because 0 - 1 would wrap to the largest size_t. With capacity 50,
    // 49 chars fit and 50 don't.
    fits = capacity != 0 && n <= capacity - 1;
    if (fits) {
      memcpy(destination, chars.get(), n);
      destination[n] = '\0';
    }
  }  // released before anything is thrown
  if (!fits) {
    bridge_throwTooLong(env, what, capacity == 0 ? 0 : capacity - 1);
    return nullptr;
  }
  return destination;
}

jbyteArray bridge_newByteArray(JNIEnv *env, const char *text) {
  const size_t n = strlen(text);
  // jsize is a signed 32-bit type, so the cast below would spoil a greater length.
  if (n > INT32_MAX) {
    bridge_throwTooLong(env, "byte array", INT32_MAX);
    return nullptr;
  }
  const auto length = static_cast<jsize>(n);
  jbyteArray array = env->NewByteArray(length);
  if (array == nullptr || bridge_pending(env)) {
    return nullptr;
  }
  env->SetByteArrayRegion(array, 0, length, reinterpret_cast<const jbyte *>(text));
  if (bridge_pending(env)) {
    return nullptr;
  }
  return array;
}

jint bridge_copyByteArray(JNIEnv *env, jbyteArray array, char *destination, size_t capacity,
                          const char *what) {
  if (array == nullptr) {
    bridge_throwNull(env, what);
    return -1;
  }
  jsize n = 0;
  bool fits = false;
  {
    ScopedByteArrayElements bytes(env, array);
    if (bytes.get() == nullptr || bridge_pending(env)) {
      return -1;
    }
    n = env->GetArrayLength(array);
    // The bytes may include zeros, so callers must rely on the returned count, not on the NUL.
    fits = n >= 0 && capacity != 0 && static_cast<size_t>(n) <= capacity - 1;
    if (fits) {
      memcpy(destination, bytes.get(), static_cast<size_t>(n));
      destination[n] = '\0';
    }
  }  // released before anything is thrown
  if (!fits) {
    bridge_throwTooLong(env, what, capacity == 0 ? 0 : capacity - 1);
    return -1;
  }
  return n;
}

// Moving text and bytes between native buffers and host strings/arrays.
#include <stdint.h>
#include <string.h>

#include "tvk/bridge.h"

extern "C" char *bridge_copyString(JNIEnv *env, jstring string, char *destination, size_t capacity,
                                   const char *what) {
  if (string == nullptr) {
    bridge_throwNull(env, what);
    return nullptr;
  }
  const char *chars = env->GetStringUTFChars(string, nullptr);
  if (chars == nullptr || bridge_pending(env)) {
    return nullptr;
  }
  const size_t n = strlen(chars);
  if (capacity == 0 || n > capacity - 1) {
    env->ReleaseStringUTFChars(string, chars);
    bridge_throwTooLong(env, what, capacity == 0 ? 0 : capacity - 1);
    return nullptr;
  }
  memcpy(destination, chars, n);
  destination[n] = '\0';
  env->ReleaseStringUTFChars(string, chars);
  return destination;
}

extern "C" jbyteArray bridge_newByteArray(JNIEnv *env, const char *text) {
  const size_t n = strlen(text);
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

extern "C" jint bridge_copyByteArray(JNIEnv *env, jbyteArray array, char *destination,
                                     size_t capacity, const char *what) {
  if (array == nullptr) {
    bridge_throwNull(env, what);
    return -1;
  }
  jbyte *bytes = env->GetByteArrayElements(array, nullptr);
  if (bytes == nullptr || bridge_pending(env)) {
    return -1;
  }
  const jsize n = env->GetArrayLength(array);
  if (n < 0 || capacity == 0 || static_cast<size_t>(n) > capacity - 1) {
    env->ReleaseByteArrayElements(array, bytes, JNI_ABORT);
    bridge_throwTooLong(env, what, capacity == 0 ? 0 : capacity - 1);
    return -1;
  }
  memcpy(destination, bytes, static_cast<size_t>(n));
  destination[n] = '\0';
  env->ReleaseByteArrayElements(array, bytes, JNI_ABORT);
  return n;
}

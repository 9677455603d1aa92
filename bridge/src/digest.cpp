// Message digests through java.security.MessageDigest.
#include "bridge/internal/bridge.h"

jint bridge_digest(JNIEnv *env, const char *algorithm, const char *text, char *destination,
                   size_t capacity) {
  static const BridgeMember kMembers[] = {
      {"getInstance", "(Ljava/lang/String;)Ljava/security/MessageDigest;", true},
      {"digest", "([B)[B", false},
  };
  jmethodID methods[2];
  jclass cls = bridge_lookUp(env, "java/security/MessageDigest", kMembers, methods);
  if (cls == nullptr) {
    return -1;
  }
  const jmethodID digest = methods[1];
  jobject md = bridge_getInstance(env, cls, methods[0], algorithm);
  if (md == nullptr) {
    return -1;
  }
  jbyteArray input = bridge_newByteArray(env, text);
  if (input == nullptr) {
    return -1;
  }
  auto result = static_cast<jbyteArray>(env->CallObjectMethod(md, digest, input));
  if (bridge_pending(env)) {
    return -1;
  }
  return bridge_copyByteArray(env, result, destination, capacity, "digest");
}

jint bridge_digestHex(JNIEnv *env, const char *text, char *destination, size_t capacity) {
  // The buffer has the 100 bytes of the hex texts it serves, but the copy is
  // held to 50: a digest longer than the 49 bytes whose hex and NUL fit 100
  // bytes is refused here, as "digest longer than 49 bytes", before any hex
  // is written.
  char bytes[100];
  const jint n = bridge_digest(env, "SHA-256", text, bytes, 50);
  if (n < 0) {
    return -1;
  }
  const size_t need = 2 * static_cast<size_t>(n) + 1;
  if (capacity < need) {
    bridge_throwTooLong(env, "digest hex text", capacity == 0 ? 0 : capacity - 1);
    return -1;
  }
  // Each byte as "%02X" prints it, straight from the digit alphabet.
  static const char kDigits[] = "0123456789ABCDEF";
  for (jint i = 0; i < n; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    const size_t at = 2 * static_cast<size_t>(i);
    destination[at] = kDigits[byte >> 4];
    destination[at + 1] = kDigits[byte & 0xF];
  }
  destination[2 * static_cast<size_t>(n)] = '\0';
  return 2 * n;
}

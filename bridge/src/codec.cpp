// Bytes to text and back through android.util.Base64 with NO_WRAP.
#include "bridge/internal/bridge.h"

namespace {

// The codec class with its method `name` (static, `signature`) and its
// NO_WRAP option, looked up and read afresh on every use.
jclass codecClass(JNIEnv *env, const char *name, const char *signature, jmethodID *method,
                  jint *option) {
  const BridgeMember members[] = {{name, signature, true}};
  jmethodID methods[1];
  jclass cls = bridge_lookUp(env, "android/util/Base64", members, methods);
  if (cls == nullptr) {
    return nullptr;
  }
  jfieldID field = env->GetStaticFieldID(cls, "NO_WRAP", "I");
  if (field == nullptr || bridge_pending(env)) {
    return nullptr;
  }
  *option = env->GetStaticIntField(cls, field);
  if (bridge_pending(env)) {
    return nullptr;
  }
  *method = methods[0];
  // Both outputs count only with a non-null return; after a failure `*option` may already have
  // been written.
  return cls;
}

}  // namespace

// Returns the length of the Base64 text without its NUL, or -1. Four chars stand for every three
// bytes begun: 32 bytes give 44 chars and need a capacity of 45.
jint bridge_encodeText(JNIEnv *env, jbyteArray bytes, char *destination, size_t capacity,
                       const char *what) {
  if (bytes == nullptr) {
    bridge_throwNull(env, what);
    return -1;
  }
  jint option = 0;
  jmethodID encode = nullptr;
  jclass cls = codecClass(env, "encodeToString", "([BI)Ljava/lang/String;", &encode, &option);
  if (cls == nullptr) {
    return -1;
  }
  auto text = static_cast<jstring>(env->CallStaticObjectMethod(cls, encode, bytes, option));
  if (bridge_pending(env)) {
    return -1;
  }
  if (bridge_copyString(env, text, destination, capacity, what) == nullptr) {
    return -1;
  }
  // bridge_copyString gives back the buffer, not a length, so the chars are counted up to the NUL
  // it wrote.
  jint n = 0;
  while (destination[n] != '\0') {
    ++n;
  }
  return n;
}

// Failures of the decode call itself are reported under one message, while those of the look-up in
// codecClass stay pending as they are.
jbyteArray bridge_decodeText(JNIEnv *env, jstring string) {
  if (string == nullptr) {
    bridge_throwNull(env, "base64 text");
    return nullptr;
  }
  jint option = 0;
  jmethodID decode = nullptr;
  jclass cls = codecClass(env, "decode", "(Ljava/lang/String;I)[B", &decode, &option);
  if (cls == nullptr) {
    return nullptr;
  }
  auto bytes = static_cast<jbyteArray>(env->CallStaticObjectMethod(cls, decode, string, option));
  jthrowable failure = env->ExceptionOccurred();
  if (failure != nullptr) {
    // Cleared first, since JNI permits very few calls while an exception is pending. `failure`
    // still refers to the throwable, which becomes the cause of the new one.
    env->ExceptionClear();
    bridge_throwWithCause(env, TVK_DECODE_FAILURE_MESSAGE, failure);
    return nullptr;
  }
  if (bytes == nullptr) {
    bridge_throw(env, TVK_DECODE_FAILURE_MESSAGE);
    return nullptr;
  }
  return bytes;
}

// The request key object and encryption with it, both through the host.
#include "bridge/internal/bridge.h"

// Builds an RSA public key from Base64 text and encrypts text with a key object, using the host's
// security classes. bridge_makeKey decodes the text to bytes, wraps them in an X.509 key spec and
// has the key factory turn that into a key. bridge_encrypt sets up a cipher with a key, runs it
// over the text's bytes and leaves Base64 in the caller's buffer. Each step needs the result of
// the one before, so the first failure ends the work.
jobject bridge_makeKey(JNIEnv *env, const char *keyText) {
  static const BridgeMember kFactoryMembers[] = {
      {"getInstance", "(Ljava/lang/String;)Ljava/security/KeyFactory;", true},
      {"generatePublic", "(Ljava/security/spec/KeySpec;)Ljava/security/PublicKey;", false},
  };
  jmethodID factoryMethods[2];
  jclass factoryClass =
      bridge_lookUp(env, "java/security/KeyFactory", kFactoryMembers, factoryMethods);
  if (factoryClass == nullptr) {
    return nullptr;
  }
  static const BridgeMember kSpecMembers[] = {{"<init>", "([B)V", false}};
  jmethodID specMethods[1];
  jclass specClass =
      bridge_lookUp(env, "java/security/spec/X509EncodedKeySpec", kSpecMembers, specMethods);
  if (specClass == nullptr) {
    return nullptr;
  }
  jstring text = env->NewStringUTF(keyText);
  if (text == nullptr || bridge_pending(env)) {
    return nullptr;
  }
  jbyteArray keyBytes = bridge_decodeText(env, text);
  if (keyBytes == nullptr) {
    return nullptr;
  }
  jobject spec = env->NewObject(specClass, specMethods[0], keyBytes);
  if (spec == nullptr || bridge_pending(env)) {
    return nullptr;
  }
  jobject factory = bridge_getInstance(env, factoryClass, factoryMethods[0], "RSA");
  if (factory == nullptr) {
    return nullptr;
  }
  // Bytes that decoded well but don't describe an RSA key are refused by the host here, and its
  // exception stays pending.
  jobject key = env->CallObjectMethod(factory, factoryMethods[1], spec);
  if (bridge_pending(env)) {
    return nullptr;
  }
  if (key == nullptr) {
    bridge_throwNull(env, "request key");
  }
  return key;
}

// The text must fit one RSA block: this padding takes 42 bytes, so a 2048-bit key leaves 256 - 42
// = 214. The 256 bytes of output become 344 Base64 chars plus the NUL.
jint bridge_encrypt(JNIEnv *env, const char *text, jobject key, char *destination,
                    size_t capacity) {
  if (key == nullptr) {
    bridge_throwNull(env, "key");
    return -1;
  }
  // The ids land in `methods` in this order, and the calls below pick them by index.
  static const BridgeMember kMembers[] = {
      {"getInstance", "(Ljava/lang/String;)Ljavax/crypto/Cipher;", true},
      {"init", "(ILjava/security/Key;)V", false},
      {"doFinal", "([B)[B", false},
  };
  jmethodID methods[3];
  jclass cls = bridge_lookUp(env, "javax/crypto/Cipher", kMembers, methods);
  if (cls == nullptr) {
    return -1;
  }
  jobject cipher = bridge_getInstance(env, cls, methods[0], "RSA/ECB/OAEPWithSHA-1AndMGF1Padding");
  if (cipher == nullptr) {
    return -1;
  }
  // 1 is Cipher.ENCRYPT_MODE.
  env->CallVoidMethod(cipher, methods[1], static_cast<jint>(1), key);
  if (bridge_pending(env)) {
    return -1;
  }
  jbyteArray input = bridge_newByteArray(env, text);
  if (input == nullptr) {
    return -1;
  }
  auto output = static_cast<jbyteArray>(env->CallObjectMethod(cipher, methods[2], input));
  if (bridge_pending(env)) {
    return -1;
  }
  return bridge_encodeText(env, output, destination, capacity, "encrypted text");
}

// The request key object and encryption with it, both through the host.
#include "internal/bridge.h"

jobject bridge_makeKey(JNIEnv *env, const char *keyText) {
  jclass factoryClass = env->FindClass("java/security/KeyFactory");
  if (factoryClass == nullptr || bridge_pending(env)) {
    return nullptr;
  }
  jmethodID getInstance = env->GetStaticMethodID(factoryClass, "getInstance",
                                                 "(Ljava/lang/String;)Ljava/security/KeyFactory;");
  if (getInstance == nullptr || bridge_pending(env)) {
    return nullptr;
  }
  jmethodID generatePublic = env->GetMethodID(
      factoryClass, "generatePublic", "(Ljava/security/spec/KeySpec;)Ljava/security/PublicKey;");
  if (generatePublic == nullptr || bridge_pending(env)) {
    return nullptr;
  }
  jclass specClass = env->FindClass("java/security/spec/X509EncodedKeySpec");
  if (specClass == nullptr || bridge_pending(env)) {
    return nullptr;
  }
  jmethodID specInit = env->GetMethodID(specClass, "<init>", "([B)V");
  if (specInit == nullptr || bridge_pending(env)) {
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
  jobject spec = env->NewObject(specClass, specInit, keyBytes);
  if (spec == nullptr || bridge_pending(env)) {
    return nullptr;
  }
  jstring algorithm = env->NewStringUTF("RSA");
  if (algorithm == nullptr || bridge_pending(env)) {
    return nullptr;
  }
  jobject factory = env->CallStaticObjectMethod(factoryClass, getInstance, algorithm);
  if (factory == nullptr || bridge_pending(env)) {
    return nullptr;
  }
  jobject key = env->CallObjectMethod(factory, generatePublic, spec);
  if (bridge_pending(env)) {
    return nullptr;
  }
  if (key == nullptr) {
    bridge_throwNull(env, "request key");
  }
  return key;
}

jint bridge_encrypt(JNIEnv *env, const char *text, jobject key, char *destination,
                    size_t capacity) {
  if (key == nullptr) {
    bridge_throwNull(env, "key");
    return -1;
  }
  jclass cls = env->FindClass("javax/crypto/Cipher");
  if (cls == nullptr || bridge_pending(env)) {
    return -1;
  }
  jmethodID getInstance =
      env->GetStaticMethodID(cls, "getInstance", "(Ljava/lang/String;)Ljavax/crypto/Cipher;");
  if (getInstance == nullptr || bridge_pending(env)) {
    return -1;
  }
  jmethodID init = env->GetMethodID(cls, "init", "(ILjava/security/Key;)V");
  if (init == nullptr || bridge_pending(env)) {
    return -1;
  }
  jmethodID doFinal = env->GetMethodID(cls, "doFinal", "([B)[B");
  if (doFinal == nullptr || bridge_pending(env)) {
    return -1;
  }
  jstring name = env->NewStringUTF("RSA/ECB/OAEPWithSHA-1AndMGF1Padding");
  if (name == nullptr || bridge_pending(env)) {
    return -1;
  }
  jobject cipher = env->CallStaticObjectMethod(cls, getInstance, name);
  if (cipher == nullptr || bridge_pending(env)) {
    return -1;
  }
  // 1 is Cipher.ENCRYPT_MODE.
  env->CallVoidMethod(cipher, init, static_cast<jint>(1), key);
  if (bridge_pending(env)) {
    return -1;
  }
  jbyteArray input = bridge_newByteArray(env, text);
  if (input == nullptr) {
    return -1;
  }
  auto output = static_cast<jbyteArray>(env->CallObjectMethod(cipher, doFinal, input));
  if (bridge_pending(env)) {
    return -1;
  }
  return bridge_encodeText(env, output, destination, capacity, "encrypted text");
}

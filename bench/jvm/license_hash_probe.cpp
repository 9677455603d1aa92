// Binds getLicenseHash, which the library exports as a plain function rather
// than as a native method, to BridgeBench.LicenseHashProbe.licenseHash, so
// that the JVM benchmark can time it. Bench-only; never shipped.
#include <jni.h>

#include "tvk/player.h"

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM *vm, void * /*reserved*/) {
  JNIEnv *env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_6) != JNI_OK) return JNI_ERR;
  jclass cls = env->FindClass("net/tonvik/bench/BridgeBench$LicenseHashProbe");
  if (cls == nullptr) return JNI_ERR;
  char name[] = "licenseHash";
  char signature[] = "(Landroid/content/Context;)Ljava/lang/String;";
  const JNINativeMethod method = {name, signature, reinterpret_cast<void *>(&getLicenseHash)};
  if (env->RegisterNatives(cls, &method, 1) != JNI_OK) return JNI_ERR;
  return JNI_VERSION_1_6;
}

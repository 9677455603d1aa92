// Throwing the library's exception into the host.
#include "bridge/internal/bridge.h"
#include "bridge/internal/bridge_format.h"

namespace {

// The primary class, else the fallback; null (lookup exception pending) when
// neither exists. JNI forbids FindClass while an exception is pending, so the
// failed primary lookup's exception is cleared first.
jclass exceptionClass(JNIEnv *env) {
  jclass cls = env->FindClass(TVK_EXCEPTION_CLASS);
  if (cls != nullptr && !bridge_pending(env)) {
    return cls;
  }
  env->ExceptionClear();
  cls = env->FindClass(TVK_FALLBACK_EXCEPTION_CLASS);
  if (cls == nullptr || bridge_pending(env)) {
    return nullptr;
  }
  return cls;
}

}  // namespace

// Must be called with no exception pending, since the class lookup starts with FindClass. Returns
// 0 once thrown, negative on failure; when neither class is found, the lookup's own exception
// stays pending for the host.
jint bridge_throw(JNIEnv *env, const char *message) {
  jclass cls = exceptionClass(env);
  if (cls == nullptr) {
    return -1;
  }
  return env->ThrowNew(cls, message);
}

// ThrowNew takes no cause, so the exception object is built by hand through its (String,
// Throwable) constructor. A caller passing on a caught exception must clear it first, as
// encryptedParameter does, because these JNI calls may not run while one is pending.
jint bridge_throwWithCause(JNIEnv *env, const char *message, jthrowable cause) {
  jclass cls = exceptionClass(env);
  if (cls == nullptr) {
    return -1;
  }
  static const BridgeMember kMembers[] = {
      {"<init>", "(Ljava/lang/String;Ljava/lang/Throwable;)V", false}};
  jmethodID init[1];
  if (!bridge_lookUpMethods(env, cls, kMembers, init, 1)) {
    return -1;
  }
  jstring text = env->NewStringUTF(message);
  if (text == nullptr || bridge_pending(env)) {
    return -1;
  }
  auto error = static_cast<jthrowable>(env->NewObject(cls, init[0], text, cause));
  if (error == nullptr || bridge_pending(env)) {
    return -1;
  }
  return env->Throw(error);
}

jint bridge_throwTooLong(JNIEnv *env, const char *what, size_t limit) {
  char message[200];
  const BridgeArg args[] = {bridge_argText(what), bridge_argInt(static_cast<int32_t>(limit))};
  // The limit is tested first, so a value the int32_t cast would have changed is never printed.
  // "encrypted text" with 477 gives "encrypted text longer than 477 bytes"; a negative format
  // result falls back to the fixed text.
  if (limit > INT32_MAX ||
      bridge_format(message, sizeof message, "%s longer than %d bytes", args, 2) < 0) {
    return bridge_throw(env, "text too long");
  }
  // The stack buffer may end with this call: ThrowNew makes a Java string from it.
  return bridge_throw(env, message);
}

jint bridge_throwNull(JNIEnv *env, const char *what) {
  char message[200];
  const BridgeArg args[] = {bridge_argText(what)};
  // "content" becomes "content is null"; if formatting is refused, the fixed text is thrown
  // instead, so the caller still gets an exception.
  if (bridge_format(message, sizeof message, "%s is null", args, 1) < 0) {
    return bridge_throw(env, "null argument");
  }
  return bridge_throw(env, message);
}

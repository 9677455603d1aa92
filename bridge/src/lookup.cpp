// The host look-ups that every helper repeats, each checked as it is made.
#include "bridge/internal/bridge.h"

// Resolves host classes and methods by name for the other helpers. methods[i] answers members[i],
// so both arrays need `count` entries. The loop ends at the first failure, because no further
// look-up may run with an exception pending.
bool bridge_lookUpMethods(JNIEnv *env, jclass cls, const BridgeMember *members, jmethodID *methods,
                          size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const BridgeMember &m = members[i];
    methods[i] = m.isStatic ? env->GetStaticMethodID(cls, m.name, m.signature)
                            : env->GetMethodID(cls, m.name, m.signature);
    if (methods[i] == nullptr || bridge_pending(env)) {
      return false;
    }
  }
  return true;
}

// On null, the contents of `methods` must not be used.
jclass bridge_lookUp(JNIEnv *env, const char *className, const BridgeMember *members,
                     jmethodID *methods, size_t count) {
  jclass cls = env->FindClass(className);
  if (cls == nullptr || bridge_pending(env)) {
    return nullptr;
  }
  if (!bridge_lookUpMethods(env, cls, members, methods, count)) {
    return nullptr;
  }
  return cls;
}

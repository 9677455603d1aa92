// The JVM of a bridge test program, started through the invocation API, and
// helpers for the test's own calls on it.
//
// A call that the test makes itself (looking up a class, reading a message)
// must not throw: when one does, that is a fault of the test, not of the
// library, and the helpers fail the test, saying where, and clear it.
#ifndef TVK_TESTS_BRIDGE_JVM_H
#define TVK_TESTS_BRIDGE_JVM_H

#include <gtest/gtest.h>
#include <jni.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace tvk::testing {

// What the JVM calls to print, in place of vfprintf (its "vfprintf" option).
using JvmPrint = jint(JNICALL *)(FILE *stream, const char *format, va_list args);

// Starts the process's one JVM with -Xcheck:jni, `classPath` and the further
// options (say "-Dname=value"); with `print`, everything it prints goes there.
// Returns the starting thread's environment; null, with a test failure, when
// the JVM does not start.
inline JNIEnv *StartJvm(const std::string &classPath, const std::vector<std::string> &more = {},
                        JvmPrint print = nullptr) {
  std::vector<std::string> texts = {"-Djava.class.path=" + classPath, "-Xcheck:jni"};
  texts.insert(texts.end(), more.begin(), more.end());
  std::vector<JavaVMOption> options;
  for (std::string &t : texts) options.push_back({&t[0], nullptr});
  if (print != nullptr) {
    options.push_back({const_cast<char *>("vfprintf"), reinterpret_cast<void *>(print)});
  }
  JavaVMInitArgs args;
  args.version = JNI_VERSION_1_8;
  args.nOptions = static_cast<jint>(options.size());
  args.options = options.data();
  args.ignoreUnrecognized = JNI_FALSE;
  JavaVM *vm = nullptr;
  JNIEnv *env = nullptr;
  const jint status = JNI_CreateJavaVM(&vm, reinterpret_cast<void **>(&env), &args);
  if (status != JNI_OK) {
    ADD_FAILURE() << "JNI_CreateJavaVM returned " << status;
    return nullptr;
  }
  return env;
}

// Fails the test, and clears the exception, when a call of the test's own
// has thrown; `where` names the call.
inline void ExpectNoException(JNIEnv *env, const char *where) {
  if (env->ExceptionCheck()) {
    env->ExceptionDescribe();
    env->ExceptionClear();
    ADD_FAILURE() << "exception from the test's own " << where;
  }
}

inline std::string Utf(JNIEnv *env, jstring s) {
  const char *c = env->GetStringUTFChars(s, nullptr);
  ExpectNoException(env, "GetStringUTFChars");
  if (c == nullptr) return "";
  std::string out(c);
  env->ReleaseStringUTFChars(s, c);
  return out;
}

inline jstring NewString(JNIEnv *env, const char *text) {
  jstring s = env->NewStringUTF(text);
  ExpectNoException(env, "NewStringUTF");
  return s;
}

inline jmethodID Method(JNIEnv *env, const char *cls, const char *name, const char *signature) {
  jclass c = env->FindClass(cls);
  ExpectNoException(env, cls);
  jmethodID m = c == nullptr ? nullptr : env->GetMethodID(c, name, signature);
  ExpectNoException(env, name);
  return m;
}

// new cls(arg) through the constructor of `signature`.
inline jobject NewObject(JNIEnv *env, const char *cls, const char *signature, jobject arg) {
  jclass c = env->FindClass(cls);
  ExpectNoException(env, cls);
  jmethodID init = c == nullptr ? nullptr : env->GetMethodID(c, "<init>", signature);
  ExpectNoException(env, "<init>");
  jobject o = init == nullptr ? nullptr : env->NewObject(c, init, arg);
  ExpectNoException(env, "NewObject");
  return o;
}

// The name of an object's class, as Class.getName gives it ("java.lang.String").
inline std::string ClassName(JNIEnv *env, jobject o) {
  auto n = static_cast<jstring>(env->CallObjectMethod(
      env->GetObjectClass(o), Method(env, "java/lang/Class", "getName", "()Ljava/lang/String;")));
  ExpectNoException(env, "getName");
  return n == nullptr ? "" : Utf(env, n);
}

// An exception's message; "<null>" when it has none.
inline std::string ExceptionMessage(JNIEnv *env, jthrowable t) {
  auto m = static_cast<jstring>(env->CallObjectMethod(
      t, Method(env, "java/lang/Throwable", "getMessage", "()Ljava/lang/String;")));
  ExpectNoException(env, "getMessage");
  return m == nullptr ? "<null>" : Utf(env, m);
}

// An exception's cause; null when it has none.
inline jthrowable ExceptionCause(JNIEnv *env, jthrowable t) {
  auto c = static_cast<jthrowable>(env->CallObjectMethod(
      t, Method(env, "java/lang/Throwable", "getCause", "()Ljava/lang/Throwable;")));
  ExpectNoException(env, "getCause");
  return c;
}

}  // namespace tvk::testing

#endif  // TVK_TESTS_BRIDGE_JVM_H

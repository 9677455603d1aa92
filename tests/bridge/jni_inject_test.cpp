// Every JNI call of every player entry point made to fail in turn, on a real
// JVM under -Xcheck:jni.
//
// The entry points get a JNIEnv whose function table is a copy of the JVM's,
// with each function the library uses wrapped. The wrapper numbers the calls
// that can fail and makes call k fail the way that function is documented to
// fail: once, or from k on. It also records what the JNI rules and the
// library's contract forbid: a call other than the exception and release
// functions while an exception is pending, a call that can throw followed by
// any such call with no exception check in between, chars or elements never
// released (or written back). Everything else goes on to the JVM's own checked
// functions. A function outside the model stops the test at once.
//
// For every entry and every k the entry must return null (or nothing) with an
// exception pending, that exception being the injected one or the library's
// own where it replaces one on purpose; a call right after, with nothing
// failing, must give the right result; the user identifier must not change;
// and the JVM must print no warning. The JVM's output is captured through its
// vfprintf hook, and a canary proves that the capture sees CheckJNI's
// warnings.
#include <gtest/gtest.h>
#include <jni.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "bridge/internal/bridge.h"
#include "bridge/internal/uid_store.h"
#include "jvm.h"
#include "tvk/player.h"
#include "tvk_version.h"

namespace {

JNIEnv *gEnv = nullptr;                      // the JVM's own environment (checked)
const JNINativeInterface_ *gReal = nullptr;  // its function table
JNINativeInterface_ gTable;                  // the wrapped copy
JNIEnv gFake;                                // the environment the library is given

// ---------------------------------------------------------------------------
// The JVM's output.

// The JVM prints from any of its threads, also while the process exits and
// static objects are being destroyed (the JVM is never destroyed). So the
// captured text sits behind a lock, and neither is ever destroyed.
struct JvmOutput {
  std::mutex lock;
  std::string text;  // everything the JVM printed since it was last taken
};
JvmOutput &jvmOutput() {
  static JvmOutput *output = new JvmOutput;
  return *output;
}
std::atomic<bool> gQuiet{false};  // true: capture without passing it on

jint JNICALL captureJvmOutput(FILE *stream, const char *format, va_list args) {
  char text[4096];
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(text, sizeof text, format, copy);
  va_end(copy);
  if (n > 0) {
    JvmOutput &output = jvmOutput();
    const std::lock_guard<std::mutex> hold(output.lock);
    output.text.append(text, std::min(static_cast<size_t>(n), sizeof text - 1));
    if (!gQuiet) {
      (void)std::fputs(text, stream);
    }
  }
  return n;
}

// The lines of the JVM's output that hold "WARNING"; the output is taken.
std::string takeJvmWarnings() {
  std::string all;
  {
    JvmOutput &output = jvmOutput();
    const std::lock_guard<std::mutex> hold(output.lock);
    all.swap(output.text);
  }
  std::string warnings;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\n', start);
    end = end == std::string::npos ? all.size() : end + 1;
    const std::string line = all.substr(start, end - start);
    if (line.find("WARNING") != std::string::npos) {
      warnings += line;
    }
    start = end;
  }
  return warnings;
}

// ---------------------------------------------------------------------------
// Helpers on the JVM's own environment, for the test's side of things.

void expectNone(const char *where) { tvk::testing::ExpectNoException(gEnv, where); }
std::string utf(jstring s) { return tvk::testing::Utf(gEnv, s); }
std::string className(jobject o) { return tvk::testing::ClassName(gEnv, o); }
std::string message(jthrowable t) { return tvk::testing::ExceptionMessage(gEnv, t); }
jthrowable cause(jthrowable t) { return tvk::testing::ExceptionCause(gEnv, t); }
jstring newString(const char *text) { return tvk::testing::NewString(gEnv, text); }
jobject newObject(const char *cls, const char *signature, jobject arg) {
  return tvk::testing::NewObject(gEnv, cls, signature, arg);
}
jmethodID method(const char *cls, const char *name, const char *signature) {
  return tvk::testing::Method(gEnv, cls, name, signature);
}

// ---------------------------------------------------------------------------
// What the wrapper records of one pass of an entry point.

struct Borrow {
  jobject owner;        // the string or array lent from
  const void *pointer;  // the chars or elements
  bool chars;           // GetStringUTFChars (else GetByteArrayElements)
  std::string what;     // the call that lent them
};

struct Run {
  int failAt = 0;                   // number of the failable call that fails; 0: none
  bool onward = false;              // every failable call from failAt on fails
  int failable = 0;                 // failable calls made so far
  std::vector<std::string> points;  // the failable calls, in order
  std::vector<std::string> trace;   // every call, in order
  std::vector<std::string> faults;  // breaches of the rules
  std::vector<Borrow> borrowed;     // chars and elements not yet released
  std::vector<jobject> injected;    // global references to the injected exceptions
  std::string unchecked;            // the last call that can throw, until an exception check
  std::vector<std::pair<const void *, std::string>> names;  // classes and member IDs seen
};

Run gRun;

std::string nameOf(const void *handle) {
  for (const auto &n : gRun.names) {
    if (n.first == handle) {
      return n.second;
    }
  }
  return "";
}

// How a wrapped function fails, and whether it may be called with an
// exception pending.
enum class Kind {
  kAllowed,  // allowed with an exception pending; never fails
  kPlain,    // cannot fail when called rightly
  kClass,    // null, NoClassDefFoundError pending
  kMethod,   // null, NoSuchMethodError pending
  kField,    // null, NoSuchFieldError pending
  kAlloc,    // null (ThrowNew: a negative status), OutOfMemoryError pending
  kCall,     // the Java method throws: null or nothing, its exception pending
  kRegion,   // nothing done, ArrayIndexOutOfBoundsException pending
};

const char *injectedClass(Kind kind) {
  switch (kind) {
    case Kind::kClass:
      return "java/lang/NoClassDefFoundError";
    case Kind::kMethod:
      return "java/lang/NoSuchMethodError";
    case Kind::kField:
      return "java/lang/NoSuchFieldError";
    case Kind::kAlloc:
      return "java/lang/OutOfMemoryError";
    case Kind::kCall:
      return "java/lang/IllegalStateException";
    case Kind::kRegion:
      return "java/lang/ArrayIndexOutOfBoundsException";
    default:
      return nullptr;
  }
}

// Makes a fresh exception of the kind's class pending, as the failing
// function would have.
void inject(Kind kind, const std::string &what) {
  const std::string text = "injected failure of " + what;
  jthrowable t = static_cast<jthrowable>(
      newObject(injectedClass(kind), "(Ljava/lang/String;)V", newString(text.c_str())));
  gRun.injected.push_back(gEnv->NewGlobalRef(t));
  if (gEnv->Throw(t) != 0) {
    std::abort();
  }
}

// Called before every wrapped function: records the call and any breach.
// Returns false when the call must not reach the JVM (an exception pending).
// Asking the JVM whether an exception is pending clears CheckJNI's own note of
// a call still awaiting an exception check, so the wrapper keeps that rule
// itself, and for every call that can throw rather than Call* alone.
bool enter(Kind kind, const std::string &what) {
  gRun.trace.push_back(what);
  if (kind == Kind::kAllowed) {
    return true;
  }
  if (gReal->ExceptionCheck(gEnv)) {
    gRun.faults.push_back(what + " called with an exception pending");
    return false;
  }
  if (!gRun.unchecked.empty()) {
    gRun.faults.push_back(what + " after " + gRun.unchecked + " with no exception check between");
  }
  return true;
}

// Numbers a failable call; true when it is the one (or one of those) to fail.
bool mustFail(Kind kind, const std::string &what) {
  if (kind == Kind::kAllowed || kind == Kind::kPlain) {
    return false;
  }
  ++gRun.failable;
  gRun.points.push_back(what);
  // Whether it fails or not, the library must now look for an exception.
  gRun.unchecked = what;
  return gRun.failAt != 0 &&
         (gRun.failable == gRun.failAt || (gRun.onward && gRun.failable > gRun.failAt));
}

void lend(jobject owner, const void *pointer, bool chars, const std::string &what) {
  if (pointer != nullptr) {
    gRun.borrowed.push_back({owner, pointer, chars, what});
  }
}

void giveBack(jobject owner, const void *pointer, const std::string &what) {
  for (auto b = gRun.borrowed.begin(); b != gRun.borrowed.end(); ++b) {
    if (b->pointer == pointer) {
      if (!gEnv->IsSameObject(b->owner, owner)) {
        gRun.faults.push_back(what + " names another object than " + b->what);
      }
      gRun.borrowed.erase(b);
      return;
    }
  }
  gRun.faults.push_back(what + " of a pointer that was not lent");
}

// A text as a call's detail; a long one (a key, a token) by its length,
// which unlike its content is the same on every pass.
std::string shorten(const char *text) {
  const size_t n = std::strlen(text);
  return n > 40 ? std::to_string(n) + " bytes" : std::string(text);
}

// The detail of a call for its description: the class and member it names
// ("Cipher.getInstance"), or the text it passes.
template <typename T>
void addDetail(std::string *cls, std::string *detail, T value) {
  if (!detail->empty()) {
    return;
  }
  if constexpr (std::is_same_v<T, jclass>) {
    *cls = nameOf(value);
  } else if constexpr (std::is_same_v<T, const char *>) {
    if (value != nullptr) {
      *detail = (cls->empty() ? "" : *cls + ".") + shorten(value);
    }
  } else if constexpr (std::is_same_v<T, jmethodID> || std::is_same_v<T, jfieldID>) {
    *detail = nameOf(value);
  }
}

template <typename... A>
std::string detailOf(A... args) {
  std::string cls;
  std::string detail;
  (addDetail(&cls, &detail, args), ...);
  return detail.empty() ? cls : detail;
}

template <typename R>
R failedResult() {
  if constexpr (std::is_pointer_v<R>) {
    return nullptr;
  } else if constexpr (!std::is_void_v<R>) {
    return static_cast<R>(-1);
  }
}

template <size_t I, typename... A>
auto nth(A... args) {
  return std::get<I>(std::make_tuple(args...));
}

template <auto A, auto B>
constexpr bool same() {
  if constexpr (std::is_same_v<decltype(A), decltype(B)>) {
    return A == B;
  } else {
    return false;
  }
}

using Table = JNINativeInterface_;

template <typename Member, Member Slot>
struct Wrapper;

// The wrapper of one function of the table.
template <typename R, typename... A, R (JNICALL *Table::*Slot)(JNIEnv *, A...)>
struct Wrapper<R (JNICALL *Table::*)(JNIEnv *, A...), Slot> {
  static inline const char *name = "";
  static inline Kind kind = Kind::kPlain;

  static R JNICALL call(JNIEnv *, A... args) {
    const std::string detail = detailOf(args...);
    const std::string what = detail.empty() ? name : std::string(name) + "(" + detail + ")";
    if (!enter(kind, what)) {
      return failedResult<R>();
    }
    if (mustFail(kind, what)) {
      inject(kind, what);
      return failedResult<R>();
    }
    if constexpr (same<Slot, &Table::ReleaseStringUTFChars>() ||
                  same<Slot, &Table::ReleaseByteArrayElements>()) {
      giveBack(nth<0>(args...), nth<1>(args...), what);
    }
    if constexpr (same<Slot, &Table::ReleaseByteArrayElements>()) {
      if (nth<2>(args...) != JNI_ABORT) {
        gRun.faults.push_back(what + " writes the elements back (mode not JNI_ABORT)");
      }
    }
    if constexpr (same<Slot, &Table::ExceptionCheck>() || same<Slot, &Table::ExceptionOccurred>() ||
                  same<Slot, &Table::ExceptionClear>()) {
      gRun.unchecked.clear();
    }
    if constexpr (std::is_void_v<R>) {
      (gReal->*Slot)(gEnv, args...);
    } else {
      R result = (gReal->*Slot)(gEnv, args...);
      if constexpr (same<Slot, &Table::GetStringUTFChars>()) {
        lend(nth<0>(args...), result, true, what);
      }
      if constexpr (same<Slot, &Table::GetByteArrayElements>()) {
        lend(nth<0>(args...), result, false, what);
      }
      if constexpr (same<Slot, &Table::FindClass>()) {
        gRun.names.emplace_back(result, detail.substr(detail.rfind('/') + 1));
      }
      if constexpr (same<Slot, &Table::GetMethodID>() || same<Slot, &Table::GetStaticMethodID>() ||
                    same<Slot, &Table::GetFieldID>() || same<Slot, &Table::GetStaticFieldID>()) {
        gRun.names.emplace_back(result, detail);
      }
      return result;
    }
  }
};

template <auto Slot>
void wrap(const char *name, Kind kind) {
  using W = Wrapper<decltype(Slot), Slot>;
  W::name = name;
  W::kind = kind;
  gTable.*Slot = &W::call;
}

// Any function of the table that is not wrapped below.
template <size_t Index>
void JNICALL unmodeled() {
  std::fprintf(stderr,
               "the library called function %zu of the JNI function table, which this test "
               "does not model: wrap it in installWrappers()\n",
               Index);
  std::abort();
}

template <size_t... I>
void fillUnmodeled(std::index_sequence<I...>) {
  using Fn = void(JNICALL *)();
  const Fn all[] = {&unmodeled<I>...};
  static_assert(sizeof all == sizeof gTable, "the table is an array of function pointers");
  std::memcpy(&gTable, all, sizeof all);
}

void installWrappers() {
  gReal = gEnv->functions;
  fillUnmodeled(std::make_index_sequence<sizeof(Table) / sizeof(void *)>());
  gTable.reserved0 = gReal->reserved0;
  gTable.reserved1 = gReal->reserved1;
  gTable.reserved2 = gReal->reserved2;
  gTable.reserved3 = gReal->reserved3;
  // The C++ JNIEnv methods with "..." call the V functions.
  wrap<&Table::FindClass>("FindClass", Kind::kClass);
  wrap<&Table::GetMethodID>("GetMethodID", Kind::kMethod);
  wrap<&Table::GetStaticMethodID>("GetStaticMethodID", Kind::kMethod);
  wrap<&Table::GetFieldID>("GetFieldID", Kind::kField);
  wrap<&Table::GetStaticFieldID>("GetStaticFieldID", Kind::kField);
  wrap<&Table::NewStringUTF>("NewStringUTF", Kind::kAlloc);
  wrap<&Table::NewObjectV>("NewObject", Kind::kAlloc);
  wrap<&Table::NewByteArray>("NewByteArray", Kind::kAlloc);
  wrap<&Table::GetStringUTFChars>("GetStringUTFChars", Kind::kAlloc);
  wrap<&Table::GetByteArrayElements>("GetByteArrayElements", Kind::kAlloc);
  wrap<&Table::ThrowNew>("ThrowNew", Kind::kAlloc);
  wrap<&Table::CallObjectMethodV>("CallObjectMethod", Kind::kCall);
  wrap<&Table::CallStaticObjectMethodV>("CallStaticObjectMethod", Kind::kCall);
  wrap<&Table::CallVoidMethodV>("CallVoidMethod", Kind::kCall);
  wrap<&Table::SetByteArrayRegion>("SetByteArrayRegion", Kind::kRegion);
  wrap<&Table::GetObjectClass>("GetObjectClass", Kind::kPlain);
  wrap<&Table::GetObjectField>("GetObjectField", Kind::kPlain);
  wrap<&Table::GetStaticIntField>("GetStaticIntField", Kind::kPlain);
  wrap<&Table::GetArrayLength>("GetArrayLength", Kind::kPlain);
  wrap<&Table::IsInstanceOf>("IsInstanceOf", Kind::kPlain);
  wrap<&Table::Throw>("Throw", Kind::kPlain);
  wrap<&Table::ExceptionCheck>("ExceptionCheck", Kind::kAllowed);
  wrap<&Table::ExceptionOccurred>("ExceptionOccurred", Kind::kAllowed);
  wrap<&Table::ExceptionClear>("ExceptionClear", Kind::kAllowed);
  wrap<&Table::ReleaseStringUTFChars>("ReleaseStringUTFChars", Kind::kAllowed);
  wrap<&Table::ReleaseByteArrayElements>("ReleaseByteArrayElements", Kind::kAllowed);
  gFake.functions = &gTable;
}

// ---------------------------------------------------------------------------
// The entry points.

struct Inputs {
  jobject player;       // FakePlayer("player-7"), which has the identity field
  jclass playerClass;   // its class, for the static setter
  jobject context;      // Context("net.tonvik.app")
  jstring content;      // "clip-42"
  jstring linkText;     // "https://tonvik.net/watch"
  jstring newUid;       // "user-8"
  jstring badUid;       // "user=8", which the setter refuses
  jstring longText;     // 990 characters: too long for a link and for the cipher
  jobject tokenReader;  // TokenReader with the demo private key
};
Inputs gIn;

constexpr char kUid[] = "user-7";  // the user identifier before every pass

// How the caller sees the result of an entry point.
enum class Render {
  kNothing,  // void
  kText,     // a string
  kToken,    // a request token, read back to its plaintext
  kUid,      // void, and the user identifier afterwards
};

struct Entry {
  const char *name;
  jstring (*call)(JNIEnv *env, const Inputs &in);  // null for void entries
  Render render;
  const char *want;  // the outcome of a pass in which nothing fails
};

const Entry kEntries[] = {
    {"getVersion",
     [](JNIEnv *env, const Inputs &in) {
       return Java_net_tonvik_lib_TVKPlayer_getVersion(env, in.player);
     },
     Render::kText, "returns " TVK_VERSION_TEXT},
    {"checkDataInRange",
     [](JNIEnv *env, const Inputs &in) -> jstring {
       Java_net_tonvik_lib_TVKPlayer_checkData(env, in.player, 80);
       return nullptr;
     },
     Render::kNothing, "returns"},
    {"checkDataOutOfRange",
     [](JNIEnv *env, const Inputs &in) -> jstring {
       Java_net_tonvik_lib_TVKPlayer_checkData(env, in.player, 81);
       return nullptr;
     },
     Render::kNothing, "throws net.tonvik.lib.TVKException: InvalidString::"},
    {"getLicenseHash",
     [](JNIEnv *env, const Inputs &in) { return getLicenseHash(env, in.player, in.context); },
     Render::kText,  // SHA-256 of "player-7_net.tonvik.app"
     "returns 741DC0B08C0672183437EF392C3326F3E50E5AC61528E439C3996AB4FC19D019"},
    {"getLink",
     [](JNIEnv *env, const Inputs &in) {
       return Java_net_tonvik_lib_TVKPlayer_getLink(env, in.player, in.context, in.linkText);
     },
     Render::kText,
     "returns https://tonvik.net/watch?license="
     "741dc0b08c0672183437ef392c3326f3e50e5ac61528e439c3996ab4fc19d019"},
    {"encryptedParameter",
     [](JNIEnv *env, const Inputs &in) {
       return Java_net_tonvik_lib_TVKPlayer_encryptedParameter(env, in.player, in.context,
                                                               in.content, 30, 0.7f);
     },
     Render::kToken,
     "token of uid=user-7&content=clip-42&volume=0.700000&duration=30&appid=net.tonvik.app"},
    {"setUid",
     [](JNIEnv *env, const Inputs &in) -> jstring {
       Java_net_tonvik_lib_TVKPlayer_setUid(env, in.playerClass, in.newUid);
       return nullptr;
     },
     Render::kUid, "returns, uid user-8"},
    // Refused input: the paths that throw the library's exception.
    {"setUidRefused",
     [](JNIEnv *env, const Inputs &in) -> jstring {
       Java_net_tonvik_lib_TVKPlayer_setUid(env, in.playerClass, in.badUid);
       return nullptr;
     },
     Render::kUid,
     "throws net.tonvik.lib.TVKException: user identifier contains '&' or '=', uid user-7"},
    {"getLinkTooLong",
     [](JNIEnv *env, const Inputs &in) {
       return Java_net_tonvik_lib_TVKPlayer_getLink(env, in.player, in.context, in.longText);
     },
     Render::kText, "throws net.tonvik.lib.TVKException: link longer than 999 bytes"},
    {"encryptedParameterRefusedByCipher",
     [](JNIEnv *env, const Inputs &in) {
       return Java_net_tonvik_lib_TVKPlayer_encryptedParameter(env, in.player, in.context,
                                                               in.longText, 30, 0.7f);
     },
     Render::kToken, "throws net.tonvik.lib.TVKException: "},
};

// The user identifier now, as the library's next token reads it.
std::string currentUid() {
  char text[TVK_UID_CAPACITY];
  (void)tvk::bridge::internal::LoadUid(text);
  return std::string(text, strnlen(text, sizeof text));
}

// What the caller sees: the pending exception, else the result.
std::string outcome(const Entry &e, jstring result, jthrowable pending) {
  if (e.render == Render::kUid) {
    return (pending != nullptr ? "throws " + className(pending) + ": " + message(pending)
                               : std::string("returns")) +
           ", uid " + currentUid();
  }
  if (pending != nullptr) {
    return "throws " + className(pending) + ": " + message(pending);
  }
  switch (e.render) {
    case Render::kNothing:
      return result == nullptr ? "returns" : "returns a string from a void method";
    case Render::kText:
      return result == nullptr ? "returns null" : "returns " + utf(result);
    case Render::kUid:
      break;
    case Render::kToken:
      break;
  }
  if (result == nullptr) {
    return "returns null";
  }
  jobject reading =
      gEnv->CallObjectMethod(gIn.tokenReader,
                             method("net/tonvik/test/TokenReader", "read",
                                    "(Ljava/lang/String;)Lnet/tonvik/test/TokenReader$Reading;"),
                             result);
  if (jthrowable e2 = gEnv->ExceptionOccurred()) {
    gEnv->ExceptionClear();
    return "unreadable token: " + message(e2);
  }
  jclass readingClass = gEnv->GetObjectClass(reading);
  jfieldID plaintext = gEnv->GetFieldID(readingClass, "plaintext", "[B");
  expectNone("Reading.plaintext");
  auto bytes = static_cast<jbyteArray>(gEnv->GetObjectField(reading, plaintext));
  std::string text(static_cast<size_t>(gEnv->GetArrayLength(bytes)), '\0');
  gEnv->GetByteArrayRegion(bytes, 0, static_cast<jsize>(text.size()),
                           reinterpret_cast<jbyte *>(&text[0]));
  expectNone("GetByteArrayRegion");
  return "token of " + text;
}

// Whether the pending exception after a failed pass is one the caller may
// see: "" if so, else what is wrong. `replaced` counts the passes in which
// the library put its own exception in place of the injected one.
std::string judgeException(jthrowable pending, const std::string &failedCall, bool onward,
                           bool *replaced) {
  *replaced = false;
  if (pending == nullptr) {
    return "no exception pending";
  }
  for (jobject t : gRun.injected) {
    if (gEnv->IsSameObject(pending, t)) {
      return "";
    }
  }
  const std::string cls = className(pending);
  if (cls != "net.tonvik.lib.TVKException" && cls != "java.lang.RuntimeException") {
    return "an exception neither injected nor the library's: " + cls + ": " + message(pending);
  }
  *replaced = true;
  // The library's, with the injected exception as its cause, or the fallback
  // class when the lookup of the primary one failed.
  for (jthrowable c = cause(pending); c != nullptr; c = cause(c)) {
    for (jobject t : gRun.injected) {
      if (gEnv->IsSameObject(c, t)) {
        return "";
      }
    }
  }
  if (onward || failedCall == "FindClass(" TVK_EXCEPTION_CLASS ")") {
    return "";
  }
  return "the library's exception (" + message(pending) +
         ") replaces the injected one, which is lost";
}

struct Pass {
  std::string outcome;              // what the caller sees
  bool returnedNull = true;         // the entry returned null (or is void)
  bool uidChanged = false;          // the user identifier differs afterwards
  std::vector<std::string> points;  // the calls that could fail, in order
  std::vector<std::string> trace;   // every call, in order
  std::vector<std::string> faults;  // breaches of the rules, leftover borrows
  std::string wrongException;       // a failed pass: what is wrong with the pending exception
  bool replaced = false;            // a failed pass: the library replaced the injected exception
  std::string warnings;             // the JVM's warnings
};

// One pass of an entry point through `env`; through the wrapped table call
// failAt fails (and every later one if onward), 0 for none.
Pass runPass(const Entry &e, JNIEnv *env, int failAt, bool onward) {
  gRun = Run();
  gRun.failAt = failAt;
  gRun.onward = onward;
  char before[TVK_UID_CAPACITY] = {};
  std::memcpy(before, kUid, sizeof kUid);
  tvk::bridge::internal::StoreUid(before);
  if (gEnv->PushLocalFrame(256) != 0) {
    std::abort();
  }
  jstring result = e.call(env, gIn);
  jthrowable pending = gEnv->ExceptionOccurred();
  gEnv->ExceptionClear();

  Pass p;
  p.returnedNull = result == nullptr;
  p.uidChanged = currentUid() != kUid;
  p.outcome = outcome(e, result, pending);
  if (failAt != 0) {
    const std::string failed =
        static_cast<size_t>(failAt) <= gRun.points.size() ? gRun.points[failAt - 1] : "";
    p.wrongException = judgeException(pending, failed, onward, &p.replaced);
  }
  p.points = gRun.points;
  p.trace = gRun.trace;
  p.faults = gRun.faults;
  for (const Borrow &b : gRun.borrowed) {
    p.faults.push_back(b.what + " never released");
    if (b.chars) {
      gEnv->ReleaseStringUTFChars(static_cast<jstring>(b.owner),
                                  static_cast<const char *>(b.pointer));
    } else {
      gEnv->ReleaseByteArrayElements(static_cast<jbyteArray>(b.owner),
                                     static_cast<jbyte *>(const_cast<void *>(b.pointer)),
                                     JNI_ABORT);
    }
  }
  for (jobject t : gRun.injected) {
    gEnv->DeleteGlobalRef(t);
  }
  gEnv->PopLocalFrame(nullptr);
  p.warnings = takeJvmWarnings();
  return p;
}

std::string joined(const std::vector<std::string> &lines) {
  std::string out;
  for (const std::string &l : lines) {
    out += "\n  " + l;
  }
  return out;
}

// The calls of a pass, the failable ones numbered: what k counts.
std::string numberedTrace(const Pass &p) {
  std::string out;
  size_t k = 0;
  for (const std::string &call : p.trace) {
    std::string number = "   ";
    if (k < p.points.size() && p.points[k] == call) {
      number = std::to_string(++k);
      number.insert(0, number.size() < 3 ? 3 - number.size() : 0, ' ');
    }
    out += "  " + number + " " + call + "\n";
  }
  return out;
}

std::string entryName(const ::testing::TestParamInfo<Entry> &info) { return info.param.name; }
void PrintTo(const Entry &e, std::ostream *out) { *out << e.name; }

class Injection : public ::testing::TestWithParam<Entry> {};

TEST_P(Injection, EveryFailableCallFailsInTurn) {
  const Entry &e = GetParam();

  // The JVM's own environment and the wrapped one agree when nothing fails.
  const Pass reference = runPass(e, gEnv, 0, false);
  EXPECT_EQ(e.want, reference.outcome);
  const Pass baseline = runPass(e, &gFake, 0, false);
  EXPECT_EQ(e.want, baseline.outcome);
  EXPECT_TRUE(baseline.faults.empty()) << joined(baseline.faults);
  EXPECT_EQ("", reference.warnings + baseline.warnings);
  const int n = static_cast<int>(baseline.points.size());
  std::printf("%s: %d calls that can fail, %zu calls in all\n%s", e.name, n, baseline.trace.size(),
              numberedTrace(baseline).c_str());

  int passes = 0;
  int replaced = 0;
  for (const bool onward : {false, true}) {
    for (int k = 1; k <= n; ++k) {
      const std::string point = baseline.points[k - 1];
      SCOPED_TRACE(std::string(e.name) + ": call " + std::to_string(k) + " " + point +
                   (onward ? " and every later one" : "") + " fails");
      const Pass failed = runPass(e, &gFake, k, onward);
      ++passes;
      replaced += failed.replaced && !onward ? 1 : 0;
      EXPECT_TRUE(failed.returnedNull) << failed.outcome;
      EXPECT_EQ("", failed.wrongException) << failed.outcome;
      EXPECT_TRUE(failed.faults.empty()) << joined(failed.faults) << "\n" << numberedTrace(failed);
      EXPECT_FALSE(failed.uidChanged) << "uid now " << currentUid();
      ASSERT_GE(failed.points.size(), static_cast<size_t>(k));
      // The calls up to k are those of the pass without failure: k counts
      // the same calls every time.
      EXPECT_EQ(std::vector<std::string>(baseline.points.begin(), baseline.points.begin() + k),
                std::vector<std::string>(failed.points.begin(), failed.points.begin() + k));
      EXPECT_EQ("", failed.warnings);

      const Pass again = runPass(e, &gFake, 0, false);
      EXPECT_EQ(e.want, again.outcome) << "the pass after the failure";
      EXPECT_TRUE(again.faults.empty()) << joined(again.faults);
      EXPECT_EQ(baseline.points, again.points);
      EXPECT_TRUE(e.render == Render::kUid || !again.uidChanged) << "uid now " << currentUid();
      EXPECT_EQ("", again.warnings);
    }
  }
  std::printf(
      "%s: %d failed passes (%d calls, each once and from then on); the library "
      "replaced the injected exception in %d of the single failures\n",
      e.name, passes, n, replaced);
}

INSTANTIATE_TEST_SUITE_P(Entries, Injection, ::testing::ValuesIn(kEntries), entryName);

// The wrapper itself must see what it is there to see.
struct Misuse {
  Entry entry;        // a "library" that breaks a rule
  const char *fault;  // what the wrapper must report
};

const Misuse kMisuses[] = {
    {{"callWhilePending",
      [](JNIEnv *env, const Inputs &) -> jstring {
        if (env->FindClass("no/such/Class") == nullptr) {
          return env->NewStringUTF("x");
        }
        return nullptr;
      },
      Render::kText, nullptr},
     "NewStringUTF(x) called with an exception pending"},
    {{"noCheckAfterACall",
      [](JNIEnv *env, const Inputs &) {
        env->NewStringUTF("x");
        jstring y = env->NewStringUTF("y");
        (void)env->ExceptionCheck();
        return y;
      },
      Render::kText, nullptr},
     "NewStringUTF(y) after NewStringUTF(x) with no exception check between"},
    {{"charsNeverReleased",
      [](JNIEnv *env, const Inputs &in) -> jstring {
        (void)env->GetStringUTFChars(in.content, nullptr);
        (void)env->ExceptionCheck();
        return nullptr;
      },
      Render::kNothing, nullptr},
     "GetStringUTFChars never released"},
    {{"elementsWrittenBack",
      [](JNIEnv *env, const Inputs &) -> jstring {
        jbyteArray a = env->NewByteArray(1);
        if (env->ExceptionCheck()) {
          return nullptr;
        }
        jbyte *b = env->GetByteArrayElements(a, nullptr);
        if (env->ExceptionCheck()) {
          return nullptr;
        }
        env->ReleaseByteArrayElements(a, b, 0);
        return nullptr;
      },
      Render::kNothing, nullptr},
     "ReleaseByteArrayElements writes the elements back (mode not JNI_ABORT)"},
};

TEST(Harness, ReportsEveryBreach) {
  for (const Misuse &m : kMisuses) {
    SCOPED_TRACE(m.entry.name);
    const Pass p = runPass(m.entry, &gFake, 0, false);
    EXPECT_NE(std::find(p.faults.begin(), p.faults.end(), m.fault), p.faults.end())
        << joined(p.faults);
    EXPECT_EQ("", p.warnings);
  }
}

// The canary: a call with an exception pending, made straight to the JVM,
// must show up in the captured output as CheckJNI's warning.
TEST(JvmOutput, CaptureSeesCheckJniWarnings) {
  ASSERT_EQ("", takeJvmWarnings());
  gQuiet = true;
  jclass cls = gEnv->FindClass("java/lang/RuntimeException");
  ASSERT_EQ(0, gEnv->ThrowNew(cls, "pending"));
  (void)gEnv->FindClass("java/lang/String");
  gEnv->ExceptionClear();
  const std::string warnings = takeJvmWarnings();
  gQuiet = false;
  EXPECT_NE(std::string::npos, warnings.find("WARNING in native method")) << warnings;
}

class Jvm : public ::testing::Environment {
 public:
  void SetUp() override {
    gEnv = tvk::testing::StartJvm(TVK_TEST_CLASSPATH,
                                  {std::string("-Dtvk.private.key=") + TVK_TEST_PRIVATE_KEY},
                                  &captureJvmOutput);
    ASSERT_NE(nullptr, gEnv);
    installWrappers();

    jclass playerClass = gEnv->FindClass("net/tonvik/test/FakePlayer");
    expectNone("FakePlayer");
    gIn.playerClass = static_cast<jclass>(gEnv->NewGlobalRef(playerClass));
    gIn.player = gEnv->NewGlobalRef(
        newObject("net/tonvik/test/FakePlayer", "(Ljava/lang/String;)V", newString("player-7")));
    gIn.context = gEnv->NewGlobalRef(
        newObject("android/content/Context", "(Ljava/lang/String;)V", newString("net.tonvik.app")));
    gIn.content = static_cast<jstring>(gEnv->NewGlobalRef(newString("clip-42")));
    gIn.linkText = static_cast<jstring>(gEnv->NewGlobalRef(newString("https://tonvik.net/watch")));
    gIn.newUid = static_cast<jstring>(gEnv->NewGlobalRef(newString("user-8")));
    gIn.badUid = static_cast<jstring>(gEnv->NewGlobalRef(newString("user=8")));
    gIn.longText =
        static_cast<jstring>(gEnv->NewGlobalRef(newString(std::string(990, 'x').c_str())));
    jclass readerClass = gEnv->FindClass("net/tonvik/test/TokenReader");
    expectNone("TokenReader");
    jmethodID fromProperty = gEnv->GetStaticMethodID(readerClass, "fromSystemProperty",
                                                     "()Lnet/tonvik/test/TokenReader;");
    expectNone("fromSystemProperty");
    jobject reader = gEnv->CallStaticObjectMethod(readerClass, fromProperty);
    expectNone("TokenReader.fromSystemProperty");
    gIn.tokenReader = gEnv->NewGlobalRef(reader);
    ASSERT_EQ("", takeJvmWarnings()) << "warnings while setting up";
  }
};

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Jvm);
  return RUN_ALL_TESTS();
}

// The bridge helpers on a real JVM, started through the invocation API with
// -Xcheck:jni under LC_ALL=TVK_TEST_LOCALE (de_DE.UTF-8). With TVK_TEST_BARE set in the
// environment the class path lacks the Android stand-ins and the library's
// exception class, and only the Bare tests run.
#include <gtest/gtest.h>
#include <jni.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bridge/internal/bridge.h"
#include "jvm.h"
#include "support/dependency.h"
#include "tvk/player.h"

namespace {

using tvk::testing::ExceptionCause;
using tvk::testing::ExceptionMessage;

// Null until Jvm::SetUp stores the environment of the started JVM. A JNIEnv belongs to one thread,
// so the tests that read it have to run on the thread that started the JVM.
JNIEnv *gEnv = nullptr;

// Only the presence of the variable counts: set to an empty string it still selects the bare run.
// The class path choice and the fixtures' skip checks both ask here, so they agree.
bool bare() { return std::getenv("TVK_TEST_BARE") != nullptr; }

// One JVM serves the whole process, and its class path is fixed at start. Covering both the Bridge
// and the Bare tests therefore takes two runs of the program.
class Jvm : public ::testing::Environment {
 public:
  void SetUp() override {
    // The JVM takes libc's locale from the environment (setlocale(LC_ALL,
    // "")): run under one whose decimal point is a comma.
    setenv("LC_ALL", TVK_TEST_LOCALE, 1);
    gEnv = tvk::testing::StartJvm(bare() ? TVK_TEST_BARE_CLASSPATH : TVK_TEST_CLASSPATH);
    // A fatal failure in a global environment's SetUp keeps gtest from running the tests, so no
    // fixture gets a null env.
    ASSERT_NE(nullptr, gEnv);
  }
};

// Every test runs in its own local frame and must leave no exception behind.
class Bridge : public ::testing::Test {
 protected:
  // Read when gtest constructs the fixture for a test, which comes after Jvm::SetUp, so gEnv is
  // already set.
  JNIEnv *env = gEnv;

  void SetUp() override {
    if (bare()) {
      GTEST_SKIP() << "bare class path";
    }
    // The native thread never returns to Java, which is what would normally free local references.
    // The frame reserves room for 200 of them and lets TearDown release them together.
    ASSERT_EQ(0, env->PushLocalFrame(200));
  }
  void TearDown() override {
    // gtest calls TearDown even when SetUp skipped. No frame was pushed then, so popping one would
    // unbalance the stack.
    if (!IsSkipped()) {
      // The streamed text is evaluated only when the check fails. In that case takeException also
      // clears the exception, so it can't spill into the next test.
      EXPECT_FALSE(env->ExceptionCheck()) << "exception left pending: " << takeException();
      env->PopLocalFrame(nullptr);
    }
  }

  // Class name of the pending exception, which is cleared, with its message
  // and its cause's class name; "" if none.
  std::string takeException(std::string *message = nullptr, std::string *cause = nullptr) {
    jthrowable e = env->ExceptionOccurred();
    if (e == nullptr) {
      return "";
    }
    // Must come before the calls below: most JNI functions may not be called while an exception is
    // pending. The local reference e stays valid after the clear.
    env->ExceptionClear();
    if (message != nullptr) {
      *message = ExceptionMessage(env, e);
    }
    if (cause != nullptr) {
      jthrowable c = ExceptionCause(env, e);
      *cause = c == nullptr ? "" : className(c);
    }
    // The name has dots, as in java.lang.RuntimeException, unlike the slashed form that FindClass
    // takes.
    return className(e);
  }

  std::string className(jobject o) { return tvk::testing::ClassName(env, o); }
  std::string utf(jstring s) { return tvk::testing::Utf(env, s); }
  jstring str(const char *text) { return tvk::testing::NewString(env, text); }
  void expectNone(const char *where) { tvk::testing::ExpectNoException(env, where); }

  // A null packageName hands the constructor a Java null instead of a string, which is how a
  // context without an identifier is made.
  jobject context(const char *packageName) {
    return tvk::testing::NewObject(env, "android/content/Context", "(Ljava/lang/String;)V",
                                   packageName == nullptr ? nullptr : str(packageName));
  }

  // The length comes from b.size(), so zero bytes inside b are kept. A caller must build such a
  // string with an explicit length, since a plain literal ends at its first zero.
  jbyteArray bytes(const std::string &b) {
    jbyteArray a = env->NewByteArray(static_cast<jsize>(b.size()));
    expectNone("NewByteArray");
    env->SetByteArrayRegion(a, 0, static_cast<jsize>(b.size()),
                            reinterpret_cast<const jbyte *>(b.data()));
    expectNone("SetByteArrayRegion");
    return a;
  }

  std::string arrayBytes(jbyteArray a) {
    std::string out(static_cast<size_t>(env->GetArrayLength(a)), '\0');
    env->GetByteArrayRegion(a, 0, static_cast<jsize>(out.size()),
                            reinterpret_cast<jbyte *>(&out[0]));
    expectNone("GetByteArrayRegion");
    return out;
  }

  // The modulus of RSA public key object `key`, in bytes: the length of every ciphertext.
  int modulusBytes(jobject key) {
    // The method is looked up on the interface, so the key's concrete class doesn't matter.
    jobject modulus = env->CallObjectMethod(
        key, tvk::testing::Method(env, "java/security/interfaces/RSAPublicKey", "getModulus",
                                  "()Ljava/math/BigInteger;"));
    expectNone("getModulus");
    const jint bits = env->CallIntMethod(
        modulus, tvk::testing::Method(env, "java/math/BigInteger", "bitLength", "()I"));
    expectNone("bitLength");
    // Rounds up to whole bytes: 2048 bits give 2055 / 8 = 256, and 2049 bits would give 257.
    return (bits + 7) / 8;
  }

  // The request key of the build, the base64 text of its PEM file.
  std::string requestKeyText() {
    const char *path = TVK_TEST_PUBLIC_KEY;
    std::string pem;
    // If the file can't be opened the result is an empty string, with no failure reported here.
    if (FILE *f = std::fopen(path, "r")) {
      char line[200];
      while (std::fgets(line, sizeof line, f) != nullptr) {
        // Drops the BEGIN and END lines. The others are joined without their line ends, so
        // "AB\r\n" and "CD\n" become "ABCD". A line longer than the buffer arrives in pieces and
        // is joined the same way.
        if (line[0] != '-') {
          pem += std::string(line, std::strcspn(line, "\r\n"));
        }
      }
      (void)std::fclose(f);
    }
    return pem;
  }
};

TEST_F(Bridge, ThrowUsesTheLibraryClassAndExactMessage) {
  // A return of 0 means the exception was raised. It is now pending and has to be taken before
  // other JNI work.
  EXPECT_EQ(0, bridge_throw(env, "InvalidString::"));
  std::string message;
  EXPECT_EQ("net.tonvik.lib.TVKException", takeException(&message));
  EXPECT_EQ("InvalidString::", message);
}

TEST_F(Bridge, CopyString) {
  struct Case {
    const char *text;
    // Counts the terminator: "abc" needs 4, and "abcd" with 4 is refused as longer than 3 bytes.
    size_t capacity;
    const char *want;  // null: refused
  };
  const Case cases[] = {
      {"", 1, ""},
      {"abc", 4, "abc"},
      {"\xC3\xA9", 3, "\xC3\xA9"},                                  // é: two bytes
      {"\xED\xA0\xBC\xED\xBE\xB5", 7, "\xED\xA0\xBC\xED\xBE\xB5"},  // U+1F3B5, modified UTF-8
      {"abcd", 4, nullptr},
      {"a", 0, nullptr},
  };
  for (const Case &c : cases) {
    char out[16];
    // The filler makes a write past the stated capacity visible to the loop at the end of the
    // case.
    std::memset(out, '#', sizeof out);
    char *r = bridge_copyString(env, str(c.text), out, c.capacity, "text");
    if (c.want != nullptr) {
      EXPECT_EQ(out, r);
      EXPECT_STREQ(c.want, out);
    } else {
      EXPECT_EQ(nullptr, r);
      std::string message;
      EXPECT_EQ("net.tonvik.lib.TVKException", takeException(&message));
      // Capacity 0 is handled apart because 0 - 1 wraps around in size_t. The expected text then
      // says 0 bytes.
      EXPECT_EQ(
          "text longer than " + std::to_string(c.capacity == 0 ? 0 : c.capacity - 1) + " bytes",
          message);
    }
    // Starts at the capacity, as bytes below it may change even when the copy is refused. With
    // capacity 0 the whole buffer must be untouched.
    for (size_t i = c.capacity; i < sizeof out; ++i) {
      EXPECT_EQ('#', out[i]) << c.text;
    }
  }
  char out[4];
  EXPECT_EQ(nullptr, bridge_copyString(env, nullptr, out, sizeof out, "text"));
  std::string message;
  takeException(&message);
  EXPECT_EQ("text is null", message);
}

TEST_F(Bridge, ByteArraysCarryZeroBytes) {
  // Explicit lengths keep the embedded and trailing zeros, which the const char * constructor
  // would cut off.
  const std::string cases[] = {std::string(), std::string("a\0b", 3), std::string("\xFF\x00", 2)};
  for (const std::string &b : cases) {
    char out[8];
    EXPECT_EQ(static_cast<jint>(b.size()), bridge_copyByteArray(env, bytes(b), out, 8, "bytes"));
    EXPECT_EQ(b, std::string(out, b.size()));
    // The terminator comes on top of the returned count, so the buffer needs one byte more than
    // the array holds.
    EXPECT_EQ('\0', out[b.size()]);
  }
  char small[3];
  // Three bytes and a terminator need 4, one more than small has.
  EXPECT_EQ(-1, bridge_copyByteArray(env, bytes("abc"), small, sizeof small, "bytes"));
  EXPECT_EQ("net.tonvik.lib.TVKException", takeException());

  EXPECT_EQ(0, env->GetArrayLength(bridge_newByteArray(env, "")));
  EXPECT_EQ("abc", arrayBytes(bridge_newByteArray(env, "abc")));
}

TEST_F(Bridge, DigestHex) {
  struct Case {
    const char *text;
    const char *want;
  };
  const Case cases[] = {
      {"", "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"},
      {"abc", "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"},
  };
  for (const Case &c : cases) {
    char out[100];
    EXPECT_EQ(64, bridge_digestHex(env, c.text, out, sizeof out));
    EXPECT_STREQ(c.want, out);
    // 65 is the exact fit: 32 digest bytes make 64 hex digits, plus the terminator. The buffer of
    // 64 further down is one short.
    EXPECT_EQ(64, bridge_digestHex(env, c.text, out, 65));
  }
  char out[64];
  EXPECT_EQ(-1, bridge_digestHex(env, "abc", out, sizeof out));
  EXPECT_EQ("net.tonvik.lib.TVKException", takeException());
  char raw[50];
  // An unknown algorithm surfaces as Java's own exception, not wrapped in the library's class.
  EXPECT_EQ(-1, bridge_digest(env, "NO-SUCH-DIGEST", "abc", raw, sizeof raw));
  EXPECT_EQ("java.security.NoSuchAlgorithmException", takeException());
}

TEST_F(Bridge, CodecRoundTripAndDecodeFailure) {
  char out[16];
  // FF 00 01 splits into the 6-bit values 63, 48, 0 and 1, which base64 writes as "/wAB".
  EXPECT_EQ(4, bridge_encodeText(env, bytes(std::string("\xFF\x00\x01", 3)), out, sizeof out, "b"));
  EXPECT_STREQ("/wAB", out);
  EXPECT_EQ(-1, bridge_encodeText(env, bytes("abcdef"), out, 8, "b"));  // 8 characters
  EXPECT_EQ("net.tonvik.lib.TVKException", takeException());

  jbyteArray decoded = bridge_decodeText(env, str("/wAB"));
  ASSERT_NE(nullptr, decoded);
  EXPECT_EQ(std::string("\xFF\x00\x01", 3), arrayBytes(decoded));

  // Five characters are one full group of four and a lone fifth, whose 6 bits can't make a byte.
  // The codec's exception is kept as the cause of the library's.
  EXPECT_EQ(nullptr, bridge_decodeText(env, str("AAAAA")));
  std::string message;
  std::string cause;
  EXPECT_EQ("net.tonvik.lib.TVKException", takeException(&message, &cause));
  EXPECT_EQ(TVK_DECODE_FAILURE_MESSAGE, message);
  EXPECT_EQ("java.lang.IllegalArgumentException", cause);
}

TEST_F(Bridge, KeyAndEncryption) {
  const std::string keyText = requestKeyText();
  jobject key = bridge_makeKey(env, keyText.c_str());
  ASSERT_NE(nullptr, key) << takeException();
  // The base64 of a ciphertext as long as the modulus: 344 characters for 2048 bits.
  const int bytes = modulusBytes(key);
  // Base64 turns each started group of 3 bytes into 4 characters: for 256 bytes, 258 / 3 = 86
  // groups, so 344.
  const int length = 4 * ((bytes + 2) / 3);
  char out[4097];
  EXPECT_EQ(length, bridge_encrypt(env, "uid=&content=", key, out, sizeof out));
  EXPECT_EQ(static_cast<size_t>(length), std::strlen(out));
  // The span reaches the full length only if the text has no line breaks, since they aren't in the
  // set.
  EXPECT_EQ(std::strspn(out, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            static_cast<size_t>(length));

  // OAEP with SHA-1 takes at most the modulus bytes less 42 (214 for 2048 bits): that many
  // are encrypted, one more is refused, the cipher's exception left pending.
  const std::string most(static_cast<size_t>(bytes - 42), 'c');
  EXPECT_EQ(length, bridge_encrypt(env, most.c_str(), key, out, sizeof out)) << takeException();
  const std::string big(most.size() + 1, 'c');
  // Clears the previous ciphertext, so the check for "" below shows that the refused call left no
  // output behind.
  out[0] = '\0';
  EXPECT_EQ(-1, bridge_encrypt(env, big.c_str(), key, out, sizeof out));
  EXPECT_EQ("javax.crypto.IllegalBlockSizeException", takeException());
  EXPECT_STREQ("", out);

  // Key text the codec rejects, and base64 that isn't a key.
  EXPECT_EQ(nullptr, bridge_makeKey(env, "AAAAA"));
  std::string message;
  EXPECT_EQ("net.tonvik.lib.TVKException", takeException(&message));
  EXPECT_EQ(TVK_DECODE_FAILURE_MESSAGE, message);
  // Valid base64 for three zero bytes, so decoding succeeds and the key factory is what refuses
  // it.
  EXPECT_EQ(nullptr, bridge_makeKey(env, "AAAA"));
  EXPECT_EQ("java.security.spec.InvalidKeySpecException", takeException());
}

TEST_F(Bridge, AppId) {
  // 199 characters and the terminator fill the 200-byte buffer below exactly; tooLong needs one
  // byte more.
  const std::string longest(199, 'a');
  const std::string tooLong(200, 'a');
  struct Case {
    jobject context;
    const char *want;     // null: refused
    const char *message;  // the library's message when refused
  };
  const Case cases[] = {
      {context("net.tonvik.app"), "net.tonvik.app", nullptr},
      {context(""), "", nullptr},
      {context(longest.c_str()), longest.c_str(), nullptr},
      {context(tooLong.c_str()), nullptr, "application identifier longer than 199 bytes"},
      {context(nullptr), nullptr, "application identifier is null"},
      {nullptr, nullptr, "context is null"},
      {str("not a context"), nullptr, "context is not an android.content.Context"},
  };
  for (const Case &c : cases) {
    char out[200] = {};
    char *r = bridge_appId(env, c.context, out, sizeof out);
    if (c.want != nullptr) {
      EXPECT_EQ(out, r);
      EXPECT_STREQ(c.want, out);
    } else {
      EXPECT_EQ(nullptr, r);
      std::string message;
      EXPECT_EQ("net.tonvik.lib.TVKException", takeException(&message));
      // Compares contents, not pointers, because message is a std::string.
      EXPECT_EQ(c.message, message);
    }
  }
}

TEST_F(Bridge, LicenseHashOfIdentityAndAppId) {
  jclass cls = env->FindClass("net/tonvik/test/FakePlayer");
  ASSERT_NE(nullptr, cls);
  jobject player =
      env->NewObject(cls, env->GetMethodID(cls, "<init>", "(Ljava/lang/String;)V"), str("ab"));
  expectNone("new FakePlayer");
  // SHA-256("ab_c")
  jstring hash = getLicenseHash(env, player, context("c"));
  // The hashed text is the player's identity "ab", an underscore and the application identifier
  // "c".
  ASSERT_NE(nullptr, hash) << takeException();
  char want[100];
  // The expected value comes from the bridge's own digest, which the DigestHex test pins to fixed
  // values.
  ASSERT_EQ(64, bridge_digestHex(env, "ab_c", want, sizeof want));
  EXPECT_EQ(want, utf(hash));

  // A player without the identity field: the lookup's own error stays.
  EXPECT_EQ(nullptr, getLicenseHash(env, str("x"), context("c")));
  EXPECT_EQ("java.lang.NoSuchFieldError", takeException());
}

TEST_F(Bridge, LocaleOfTheJvmIsTheEnvironments) {
  // The JVM ran setlocale(LC_ALL, ""): under LC_ALL=de_DE.UTF-8 libc's %f
  // now prints a comma, which is why the bridge formats by itself.
  TVK_REQUIRE_DEPENDENCY(std::strcmp(std::setlocale(LC_ALL, nullptr), "C") != 0,
                         tvk::testing::LocaleInstallHint(TVK_TEST_LOCALE));
  // The locale belongs to the whole process, so number formatting in native code is affected as
  // well, not just the JVM's.
  EXPECT_STREQ(",", std::localeconv()->decimal_point);
}

// The bare class path: no TVKException, no android.* stand-ins.
class Bare : public Bridge {
 protected:
  // Replaces the base SetUp, which would skip in this very mode, and so has to push the frame
  // itself. The inherited TearDown pops it.
  void SetUp() override {
    if (!bare()) {
      GTEST_SKIP() << "needs the bare class path";
    }
    ASSERT_EQ(0, env->PushLocalFrame(200));
  }
};

TEST_F(Bare, ThrowFallsBackToRuntimeException) {
  EXPECT_EQ(0, bridge_throw(env, "InvalidString::"));
  std::string message;
  // Only the class differs from the full class path; the message must arrive unchanged.
  EXPECT_EQ("java.lang.RuntimeException", takeException(&message));
  EXPECT_EQ("InvalidString::", message);
}

TEST_F(Bare, MissingHostClassesLeaveTheirError) {
  jobject object = str("some object");
  char out[200];
  EXPECT_EQ(nullptr, bridge_appId(env, object, out, sizeof out));
  EXPECT_EQ("java.lang.NoClassDefFoundError", takeException());
  EXPECT_EQ(-1, bridge_encodeText(env, bytes("abc"), out, sizeof out, "b"));
  EXPECT_EQ("java.lang.NoClassDefFoundError", takeException());
  EXPECT_EQ(nullptr, bridge_decodeText(env, str("AAAA")));
  EXPECT_EQ("java.lang.NoClassDefFoundError", takeException());
  // "AAAA" is well-formed base64, so the error comes from the missing class and not from the text.
  EXPECT_EQ(nullptr, bridge_makeKey(env, "AAAA"));
  EXPECT_EQ("java.lang.NoClassDefFoundError", takeException());
  EXPECT_EQ(nullptr, Java_net_tonvik_lib_TVKPlayer_encryptedParameter(env, nullptr, object,
                                                                      str("c"), 1, 1.0f));
  EXPECT_EQ("java.lang.NoClassDefFoundError", takeException());
}

}  // namespace

// gtest takes ownership of the Jvm object and deletes it, so it must come from new and not be
// freed here. It has to be registered before RUN_ALL_TESTS, which runs its SetUp ahead of the
// first test.
int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Jvm);
  return RUN_ALL_TESTS();
}

// Helpers through which the player's native methods reach the host JVM.
//
// Contract shared by every helper here:
//  - The environment handle comes first and is the calling thread's own.
//  - Host classes and members are looked up by name on every call; nothing is
//    cached and no global reference is made. Local references that a helper
//    creates live until the native method returns.
//  - Call with no exception pending. After every host call that can throw the
//    helper checks for a pending exception and, if there is one, returns at
//    once with it still pending. Only bridge_decodeText replaces an exception
//    (the codec's, by the library's decode-failure exception).
//  - Failure is the documented failure result (null, or -1), and then an
//    exception is always pending: the host's own, or the library's
//    (net.tonvik.lib.TVKException, else java.lang.RuntimeException) for a
//    null handle or a result that would not fit its destination. A
//    destination is never written past its capacity, and on failure it holds
//    the empty text if it was written at all.
//  - `what` names the value for the library's messages ("<what> is null",
//    "<what> longer than <n> bytes").
#ifndef TVK_BRIDGE_INTERNAL_BRIDGE_H
#define TVK_BRIDGE_INTERNAL_BRIDGE_H

#include <jni.h>
#include <stddef.h>

// Class names of the library's exceptions and its decode-failure message.
#define TVK_EXCEPTION_CLASS "net/tonvik/lib/TVKException"
#define TVK_FALLBACK_EXCEPTION_CLASS "java/lang/RuntimeException"
#define TVK_DECODE_FAILURE_MESSAGE "base64 text could not be decoded"

// Throws the library's exception with `message`. Looks up the primary class;
// if that fails it clears the lookup's exception and takes the fallback.
// Returns ThrowNew's status (0 when thrown); -1 when neither class was found,
// the failed lookup's exception then being the one pending.
jint bridge_throw(JNIEnv *env, const char *message);

// As bridge_throw, with `cause` (may be null) attached as the exception's
// cause through the (String, Throwable) constructor. Returns 0 when thrown,
// -1 otherwise (an exception of the host is then pending).
jint bridge_throwWithCause(JNIEnv *env, const char *message, jthrowable cause);

// Throws "<what> longer than <limit> bytes". Returns as bridge_throw.
jint bridge_throwTooLong(JNIEnv *env, const char *what, size_t limit);

// Throws "<what> is null". Returns as bridge_throw.
jint bridge_throwNull(JNIEnv *env, const char *what);

// Copies the modified UTF-8 bytes of `string` and a NUL into destination.
// The text must be at most capacity - 1 bytes. Returns destination; null on
// failure (null string, too long, host failure).
char *bridge_copyString(JNIEnv *env, jstring string, char *destination, size_t capacity,
                        const char *what);

// Returns a new host byte array holding the bytes of `text` (NUL excluded);
// null on failure (a text of 2^31 bytes or more has no host length).
jbyteArray bridge_newByteArray(JNIEnv *env, const char *text);

// Copies all n bytes of `array` (zero bytes included) and a NUL at index n
// into destination; n must be at most capacity - 1. Returns n; -1 on failure
// (null array, too long, host failure).
jint bridge_copyByteArray(JNIEnv *env, jbyteArray array, char *destination, size_t capacity,
                          const char *what);

// Digests the bytes of `text` with MessageDigest `algorithm`; destination gets
// the digest bytes and a NUL. Returns the digest length; -1 on failure.
jint bridge_digest(JNIEnv *env, const char *algorithm, const char *text, char *destination,
                   size_t capacity);

// SHA-256 of `text` as upper-case hex (two digits per byte) and a NUL in
// destination, which needs 2n + 1 bytes for an n-byte digest (65 for
// SHA-256); the digest itself may be at most 49 bytes. Returns 2n; -1 on
// failure.
jint bridge_digestHex(JNIEnv *env, const char *text, char *destination, size_t capacity);

// android.util.Base64.encodeToString(bytes, NO_WRAP) into destination with a
// NUL; the text must be at most capacity - 1 bytes. Returns its length; -1 on
// failure.
jint bridge_encodeText(JNIEnv *env, jbyteArray bytes, char *destination, size_t capacity,
                       const char *what);

// android.util.Base64.decode(string, NO_WRAP). Returns the bytes; null on
// failure. When the codec itself throws (text it can't decode) its
// exception is cleared and the library's is thrown with
// TVK_DECODE_FAILURE_MESSAGE, the codec's exception attached as cause.
jbyteArray bridge_decodeText(JNIEnv *env, jstring string);

// The RSA public key of `keyText`, base64 (NO_WRAP) of an X.509
// SubjectPublicKeyInfo: X509EncodedKeySpec + KeyFactory "RSA". Returns the
// key object; null on failure.
jobject bridge_makeKey(JNIEnv *env, const char *keyText);

// Encrypts the bytes of `text` with `key` in one shot through Cipher
// "RSA/ECB/OAEPWithSHA-1AndMGF1Padding" and writes the ciphertext's base64
// (NO_WRAP) and a NUL into destination (at most capacity - 1 characters).
// Returns the text's length; -1 on failure (the cipher refuses a plaintext
// longer than the key allows: 214 bytes for a 2048-bit key).
jint bridge_encrypt(JNIEnv *env, const char *text, jobject key, char *destination, size_t capacity);

// context.getPackageName() (android.content.Context) into destination with a
// NUL; at most capacity - 1 bytes. Returns destination; null on failure
// (null context, null name, too long, host failure).
char *bridge_appId(JNIEnv *env, jobject context, char *destination, size_t capacity);

// True when an exception is pending.
inline bool bridge_pending(JNIEnv *env) { return env->ExceptionCheck() == JNI_TRUE; }

// A method of a host class that a helper calls, for bridge_lookUp.
struct BridgeMember {
  const char *name;       // the method's name, "<init>" for a constructor
  const char *signature;  // its JNI type signature
  bool isStatic;          // looked up with GetStaticMethodID, else GetMethodID
};

// Looks up the `count` methods `members` of host class `cls` into
// `methods`, in order, checking for a pending exception after each lookup.
// Returns true when every one was found; false at the first that was not,
// its exception pending (the later ones are not looked up).
bool bridge_lookUpMethods(JNIEnv *env, jclass cls, const BridgeMember *members, jmethodID *methods,
                          size_t count);

// FindClass of `className` (slashes: "java/security/MessageDigest"), then
// bridge_lookUpMethods. Returns the class; null at the first failure, its
// exception pending.
jclass bridge_lookUp(JNIEnv *env, const char *className, const BridgeMember *members,
                     jmethodID *methods, size_t count);

template <size_t N>
jclass bridge_lookUp(JNIEnv *env, const char *className, const BridgeMember (&members)[N],
                     jmethodID (&methods)[N]) {
  return bridge_lookUp(env, className, members, methods, N);
}

// Calls the static factory `factory` of `cls`, a getInstance(String), with a
// new host string of `name` (the algorithm: "SHA-256", "RSA", ...). Returns
// the instance; null with an exception pending when the string could not be
// made, the factory threw, or it returned null (the library's "<name> is
// null").
jobject bridge_getInstance(JNIEnv *env, jclass cls, jmethodID factory, const char *name);

#endif  // TVK_BRIDGE_INTERNAL_BRIDGE_H

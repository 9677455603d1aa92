/* Native methods of net.tonvik.lib.TVKPlayer and the identity hash.
 *
 * Every entry runs on the calling host thread, in fixed-size buffers of its
 * own, and takes no lock. Failures reach the caller as a pending exception
 * when the native method returns: the library's (net.tonvik.lib.TVKException,
 * else java.lang.RuntimeException) or the host's own; a method that returns a
 * string then returns null.
 */
#ifndef TVK_PLAYER_H
#define TVK_PLAYER_H

#include <jni.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Capacity of the user identifier: at most 49 bytes of text and a NUL. */
#define TVK_UID_CAPACITY 50

/* static void setUid(String uid). Sets the user identifier, one for the
 * process (empty at load) and carried by every request token, to the modified
 * UTF-8 bytes of `value`. Refuses, keeping the old value, a null value, more
 * than 49 bytes, and text holding '&' or '=' (which would make the request
 * plaintext ambiguous). Any thread may call it while others make tokens:
 * each token carries one whole value, the old or the new. */
JNIEXPORT void JNICALL Java_net_tonvik_lib_TVKPlayer_setUid(JNIEnv *env, jclass cls, jstring value);

/* String getVersion(): the project's version, TVK_VERSION_TEXT of the
 * generated tvk_version.h, from project(VERSION) of the root CMakeLists.txt. */
JNIEXPORT jstring JNICALL Java_net_tonvik_lib_TVKPlayer_getVersion(JNIEnv *env, jobject player);

/* void checkData(int length): returns quietly for 1 <= length <= 80, else
 * leaves the library's exception "InvalidString::" pending. */
JNIEXPORT void JNICALL Java_net_tonvik_lib_TVKPlayer_checkData(JNIEnv *env, jobject player,
                                                               jint length);

/* String encryptedParameter(Context context, String content, int duration,
 * float volume): the request token, 44 + 2n upper-case hex digits for an
 * encrypted text of n characters (344 for a 2048-bit key). Limits: content
 * and the joined plaintext at most 15,999 bytes (the cipher takes at most 214
 * for a 2048-bit key), application identifier at most 199, encrypted text
 * at most 477 characters. */
JNIEXPORT jstring JNICALL Java_net_tonvik_lib_TVKPlayer_encryptedParameter(
    JNIEnv *env, jobject player, jobject context, jstring content, jint duration, jfloat volume);

/* The identity hash: upper-case hex SHA-256 of the player's `identity` field,
 * "_" and the application identifier (joined at most 199 bytes). */
JNIEXPORT jstring JNICALL getLicenseHash(JNIEnv *env, jobject player, jobject context);

/* String getLink(Context context, String text): TVK_LINK_FORMAT with `text`
 * and the lower-cased identity hash; at most 999 bytes. */
JNIEXPORT jstring JNICALL Java_net_tonvik_lib_TVKPlayer_getLink(JNIEnv *env, jobject player,
                                                                jobject context, jstring text);

/* The link: the caller's text, then the lower-cased identity hash. */
#define TVK_LINK_FORMAT "%s?license=%s"

#ifdef __cplusplus
}
#endif

#endif /* TVK_PLAYER_H */

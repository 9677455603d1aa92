package net.tonvik.lib;

import android.content.Context;

/**
 * The player's face of libtvk-player-native-lib. Every failure is thrown as a {@link
 * TVKException} (or, should that class be missing, a RuntimeException), or as the host's own
 * exception when a host service itself fails.
 */
public class TVKPlayer {
  static {
    System.loadLibrary("tvk-player-native-lib");
  }

  /** The player's identity text; with the application identifier it makes the license hash. */
  private final String identity;

  public TVKPlayer(String identity) {
    this.identity = identity;
  }

  public String getIdentity() {
    return identity;
  }

  /**
   * Sets the process-wide user identifier carried by every request token: at most 49 bytes of
   * modified UTF-8, without '&amp;' or '='. Refused text throws and keeps the old value. Any
   * thread may set it while others make tokens: each token carries one whole value.
   */
  public static native void setUid(String uid);

  /** The library version: project(VERSION) of the build, as "MAJOR.MINOR.PATCH". */
  public native String getVersion();

  /** Returns quietly for 1 &lt;= length &lt;= 80; throws "InvalidString::" otherwise. */
  public native void checkData(int length);

  /**
   * The request token for content, duration and volume, carrying the user identifier and the
   * application identifier of context: upper-case hex, 44 + 2n characters for an encrypted text
   * of n characters (732 with the 2048-bit request key).
   */
  public native String encryptedParameter(
      Context context, String content, int duration, float volume);

  /** text followed by "?license=" and the lower-case hex license hash of this player. */
  public native String getLink(Context context, String text);
}

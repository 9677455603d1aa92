package android.util;

import java.nio.charset.StandardCharsets;

/**
 * Test stand-in for Android's Base64 with its flags: DEFAULT wraps lines of 76 characters
 * ending in '\n' (CRLF: "\r\n"), NO_WRAP writes one line, NO_PADDING drops '=', URL_SAFE uses
 * '-' and '_'. Decoding skips characters outside the alphabet as Android does and throws
 * IllegalArgumentException for text it cannot decode.
 */
public final class Base64 {
  public static final int DEFAULT = 0;
  public static final int NO_PADDING = 1;
  public static final int NO_WRAP = 2;
  public static final int CRLF = 4;
  public static final int URL_SAFE = 8;
  public static final int NO_CLOSE = 16;

  private Base64() {}

  public static String encodeToString(byte[] input, int flags) {
    java.util.Base64.Encoder e =
        (flags & URL_SAFE) != 0 ? java.util.Base64.getUrlEncoder() : java.util.Base64.getEncoder();
    if ((flags & NO_PADDING) != 0) {
      e = e.withoutPadding();
    }
    String text = e.encodeToString(input);
    if ((flags & NO_WRAP) != 0) {
      return text;
    }
    String eol = (flags & CRLF) != 0 ? "\r\n" : "\n";
    StringBuilder out = new StringBuilder();
    for (int i = 0; i < text.length(); i += 76) {
      out.append(text, i, Math.min(text.length(), i + 76)).append(eol);
    }
    return out.toString();
  }

  public static byte[] decode(String str, int flags) {
    return decode(str.getBytes(StandardCharsets.US_ASCII), flags);
  }

  public static byte[] decode(byte[] input, int flags) {
    boolean urlSafe = (flags & URL_SAFE) != 0;
    StringBuilder kept = new StringBuilder();
    for (byte b : input) {
      char c = (char) (b & 0xFF);
      boolean letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
      boolean symbol = urlSafe ? (c == '-' || c == '_') : (c == '+' || c == '/');
      if (letter || symbol || c == '=') {
        kept.append(c);
      }
    }
    try {
      java.util.Base64.Decoder d =
          urlSafe ? java.util.Base64.getUrlDecoder() : java.util.Base64.getDecoder();
      return d.decode(kept.toString());
    } catch (IllegalArgumentException e) {
      throw new IllegalArgumentException("bad base-64", e);
    }
  }
}

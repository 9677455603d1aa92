package net.tonvik.test;

import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.KeyFactory;
import java.security.PrivateKey;
import java.security.interfaces.RSAKey;
import java.security.spec.PKCS8EncodedKeySpec;
import java.util.Base64;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import javax.crypto.Cipher;

/**
 * Takes a request token apart: checks the alphabet, the length and the mask template, undoes the
 * scrambling and the mask, splits off the time prefix, decrypts the encrypted text with the
 * request key's private half and splits the plaintext into its five fields. Every check that
 * fails throws IllegalArgumentException naming it.
 */
public final class TokenReader {
  public static final String CIPHER = "RSA/ECB/OAEPWithSHA-1AndMGF1Padding";
  private static final String DIGITS = "0123456789ABCDEF";
  private static final String TEMPLATE = "xxxxxxxxxxxx4xxxyxxxxxxxxxxxxxxx";
  private static final Pattern PLAINTEXT =
      Pattern.compile(
          "uid=([^&=]*)&content=(.*)&volume=(-?(?:[0-9]+\\.[0-9]{6}|inf|nan))"
              + "&duration=(-?[0-9]+)&appid=([^&=]*)",
          Pattern.DOTALL);

  /** What a token carries. Texts are the modified UTF-8 bytes decoded as ISO-8859-1. */
  public static final class Reading {
    public String mask;
    public int timePrefix; // low 24 bits of the time of making, in seconds
    public String encryptedText;
    public byte[] plaintext;
    public String uid;
    public String content;
    public String volume;
    public int duration;
    public String appid;
  }

  private final PrivateKey key;

  public TokenReader(PrivateKey key) {
    this.key = key;
  }

  /** Bytes of the key's modulus: the length of every ciphertext. */
  public int modulusBytes() {
    return (((RSAKey) key).getModulus().bitLength() + 7) / 8;
  }

  /** Characters of the encrypted text: the base64 of a ciphertext (344 for 2048 bits). */
  public int encryptedTextLength() {
    return 4 * ((modulusBytes() + 2) / 3);
  }

  /** The most plaintext bytes that RSA-OAEP with SHA-1 takes: the modulus bytes less 42. */
  public int plaintextBudget() {
    return modulusBytes() - 42;
  }

  /** Reads a PKCS#8 "BEGIN PRIVATE KEY" PEM file. */
  public static PrivateKey loadPrivateKey(Path pem) throws Exception {
    String text = Files.readString(pem, StandardCharsets.US_ASCII);
    String body =
        text.replace("-----BEGIN PRIVATE KEY-----", "")
            .replace("-----END PRIVATE KEY-----", "")
            .replaceAll("\\s", "");
    byte[] der = Base64.getDecoder().decode(body);
    return KeyFactory.getInstance("RSA").generatePrivate(new PKCS8EncodedKeySpec(der));
  }

  /** The private key named by the system property tvk.private.key. */
  public static TokenReader fromSystemProperty() throws Exception {
    String path = System.getProperty("tvk.private.key");
    if (path == null) {
      throw new IllegalStateException("set -Dtvk.private.key=<demo_request_key.private.pem>");
    }
    return new TokenReader(loadPrivateKey(Path.of(path)));
  }

  private static void require(boolean ok, String what) {
    if (!ok) {
      throw new IllegalArgumentException(what);
    }
  }

  public Reading read(String token) throws Exception {
    require(token.length() >= 44, "token shorter than 44 characters");
    require(token.length() % 2 == 0, "token of odd length");
    for (int i = 0; i < token.length(); i++) {
      require(DIGITS.indexOf(token.charAt(i)) >= 0, "character outside 0-9A-F at " + i);
    }
    Reading r = new Reading();
    r.mask = token.substring(0, 32);
    for (int i = 0; i < 32; i++) {
      char t = TEMPLATE.charAt(i);
      char c = r.mask.charAt(i);
      if (t == '4') {
        require(c == '4', "mask digit 12 is not '4'");
      } else if (t == 'y') {
        require("89AB".indexOf(c) >= 0, "mask digit 16 is not one of 8 9 A B");
      }
    }
    // Unscramble: the rule is its own inverse.
    String body = token.substring(32);
    StringBuilder hex = new StringBuilder();
    for (int p = 0; p < body.length(); p++) {
      int m = DIGITS.indexOf(r.mask.charAt((7 * p) % 32));
      int v = DIGITS.indexOf(body.charAt(p));
      hex.append(DIGITS.charAt(((m - v) % 16 + 16) % 16));
    }
    StringBuilder inner = new StringBuilder();
    for (int j = 0; j < hex.length() / 2; j++) {
      int b = Integer.parseInt(hex.substring(2 * j, 2 * j + 2), 16);
      inner.append((char) (b ^ r.mask.charAt(j % 32)));
    }
    String prefix = inner.substring(0, 6);
    require(prefix.matches("[0-9A-F]{6}"), "time prefix is not six hex digits: " + prefix);
    r.timePrefix = Integer.parseInt(prefix, 16);
    r.encryptedText = inner.substring(6);
    require(r.encryptedText.matches("[A-Za-z0-9+/]*=*"), "encrypted text is not base64");

    Cipher cipher = Cipher.getInstance(CIPHER);
    cipher.init(Cipher.DECRYPT_MODE, key);
    r.plaintext = cipher.doFinal(Base64.getDecoder().decode(r.encryptedText));
    String plain = new String(r.plaintext, StandardCharsets.ISO_8859_1);
    Matcher m = PLAINTEXT.matcher(plain);
    require(m.matches(), "plaintext does not have the five fields: " + plain);
    r.uid = m.group(1);
    r.content = m.group(2);
    r.volume = m.group(3);
    r.duration = Integer.parseInt(m.group(4));
    r.appid = m.group(5);
    return r;
  }

  /** The low 24 bits of a time in seconds, as the token's time prefix holds them. */
  public static int prefixOf(long seconds) {
    return (int) (seconds & 0xFFFFFF);
  }

  /** Modified UTF-8 (JNI's form) of s, decoded as ISO-8859-1 to compare with Reading's texts. */
  public static String modifiedUtf8(String s) {
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    for (int i = 0; i < s.length(); i++) {
      char c = s.charAt(i);
      if (c != 0 && c < 0x80) {
        out.write(c);
      } else if (c < 0x800) {
        out.write(0xC0 | (c >> 6));
        out.write(0x80 | (c & 0x3F));
      } else {
        out.write(0xE0 | (c >> 12));
        out.write(0x80 | ((c >> 6) & 0x3F));
        out.write(0x80 | (c & 0x3F));
      }
    }
    return new String(out.toByteArray(), StandardCharsets.ISO_8859_1);
  }

  /** The volume as C-locale printf("%f") writes the float widened to double. */
  public static String printfF(float volume) {
    double v = volume;
    if (Double.isNaN(v)) {
      return (Double.doubleToRawLongBits(v) < 0 ? "-" : "") + "nan";
    }
    if (Double.isInfinite(v)) {
      return v < 0 ? "-inf" : "inf";
    }
    String text =
        new java.math.BigDecimal(v)
            .setScale(6, java.math.RoundingMode.HALF_EVEN)
            .abs()
            .toPlainString();
    return (Double.doubleToRawLongBits(v) < 0 ? "-" : "") + text;
  }
}

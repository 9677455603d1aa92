package net.tonvik.bench;

import android.content.Context;
import android.util.Base64;
import java.math.BigDecimal;
import java.math.RoundingMode;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.KeyFactory;
import java.security.MessageDigest;
import java.security.PublicKey;
import java.security.spec.X509EncodedKeySpec;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.Random;
import javax.crypto.Cipher;
import net.tonvik.lib.TVKPlayer;

/**
 * The player's native calls timed beside Java that makes the same host calls: the request token
 * (encryptedParameter), getLicenseHash and getLink. Each Java version reads the application
 * identifier from the context, builds the key with KeyFactory from the key text decoded with
 * Base64, encrypts with Cipher, digests with MessageDigest and encodes with Base64, as the bridge
 * does through JNI, and does the rest of the bridge's work in Java.
 *
 * <p>Usage: BridgeBench REQUEST_KEY_PEM [ROUNDS]. Prints, for each call, the median time of the
 * rounds (interleaved, after a warm-up) and the ratio native / Java; below 1 the native call is
 * faster. Before timing, the hash and the link of both are compared, and both tokens are checked
 * for their layout. With ROUNDS given as "native-token:N" it only makes N native tokens, for a
 * profiler to attribute their time.
 */
public final class BridgeBench {
  private static final String CIPHER = "RSA/ECB/OAEPWithSHA-1AndMGF1Padding";
  private static final String DIGITS = "0123456789ABCDEF";
  private static final String TEMPLATE = "xxxxxxxxxxxx4xxxyxxxxxxxxxxxxxxx";

  private static final String UID = "user-4711";
  private static final String CONTENT = "movie/12345?quality=hd";
  private static final int DURATION = 5400;
  private static final float VOLUME = 0.7f;
  private static final String IDENTITY = "player-7";
  private static final String LINK_TEXT = "https://example.net/watch";

  private BridgeBench() {}

  /** Calls the library's exported getLicenseHash, bound by libtvk-bench-probe. */
  static final class LicenseHashProbe {
    @SuppressWarnings("unused") // read by the native code
    private final String identity;

    LicenseHashProbe(String identity) {
      this.identity = identity;
    }

    native String licenseHash(Context context);
  }

  // ---------------------------------------------------------------------------------------------
  // The same steps in Java.

  // The volume as C's "%f" prints it: the float's exact value, six decimals, ties to even.
  private static String sixDecimals(float volume) {
    return new BigDecimal(volume).setScale(6, RoundingMode.HALF_EVEN).toPlainString();
  }

  private static void appendHex(StringBuilder out, int value, int digits) {
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
      out.append(DIGITS.charAt((value >> shift) & 15));
    }
  }

  static String javaToken(
      String keyText, Context context, String content, int duration, float volume)
      throws Exception {
    String appId = context.getPackageName();
    String plaintext =
        new StringBuilder(128)
            .append("uid=")
            .append(UID)
            .append("&content=")
            .append(content)
            .append("&volume=")
            .append(sixDecimals(volume))
            .append("&duration=")
            .append(duration)
            .append("&appid=")
            .append(appId)
            .toString();
    X509EncodedKeySpec spec = new X509EncodedKeySpec(Base64.decode(keyText, Base64.NO_WRAP));
    PublicKey key = KeyFactory.getInstance("RSA").generatePublic(spec);
    Cipher cipher = Cipher.getInstance(CIPHER);
    cipher.init(Cipher.ENCRYPT_MODE, key);
    byte[] sealed = cipher.doFinal(plaintext.getBytes(StandardCharsets.UTF_8));
    String encrypted = Base64.encodeToString(sealed, Base64.NO_WRAP);

    StringBuilder inner = new StringBuilder(6 + encrypted.length());
    appendHex(inner, (int) (System.currentTimeMillis() / 1000) & 0xFFFFFF, 6);
    inner.append(encrypted);
    Random random = new Random(System.nanoTime());
    char[] mask = new char[32];
    int[] maskValue = new int[32];
    for (int i = 0; i < 32; i++) {
      int r = random.nextInt(Integer.MAX_VALUE);
      char t = TEMPLATE.charAt(i);
      mask[i] = t == 'x' ? DIGITS.charAt(r % 16) : (t == 'y' ? DIGITS.charAt(8 + r % 4) : t);
      maskValue[i] = DIGITS.indexOf(mask[i]);
    }
    char[] token = new char[32 + 2 * inner.length()];
    System.arraycopy(mask, 0, token, 0, 32);
    for (int j = 0; j < inner.length(); j++) {
      int v = (inner.charAt(j) ^ mask[j % 32]) & 0xFF;
      int p = 2 * j;
      token[32 + p] = DIGITS.charAt((maskValue[(7 * p) % 32] - (v >> 4)) & 15);
      token[33 + p] = DIGITS.charAt((maskValue[(7 * p + 7) % 32] - (v & 15)) & 15);
    }
    return new String(token);
  }

  static String javaLicenseHash(String identity, Context context) throws Exception {
    byte[] input = (identity + "_" + context.getPackageName()).getBytes(StandardCharsets.UTF_8);
    byte[] digest = MessageDigest.getInstance("SHA-256").digest(input);
    char[] hex = new char[2 * digest.length];
    for (int i = 0; i < digest.length; i++) {
      hex[2 * i] = DIGITS.charAt((digest[i] >> 4) & 15);
      hex[2 * i + 1] = DIGITS.charAt(digest[i] & 15);
    }
    return new String(hex);
  }

  static String javaLink(String identity, Context context, String text) throws Exception {
    return text + "?license=" + javaLicenseHash(identity, context).toLowerCase(Locale.ROOT);
  }

  // ---------------------------------------------------------------------------------------------

  /** One timed call; returns something that depends on the result. */
  interface Work {
    int run() throws Exception;
  }

  static final class Row {
    final String name;
    final Work nativeWork;
    final Work javaWork;
    final int calls; // per round
    final List<Double> nativeNs = new ArrayList<>();
    final List<Double> javaNs = new ArrayList<>();

    Row(String name, int calls, Work nativeWork, Work javaWork) {
      this.name = name;
      this.calls = calls;
      this.nativeWork = nativeWork;
      this.javaWork = javaWork;
    }
  }

  static int sink;

  static double time(Work work, int calls) throws Exception {
    long start = System.nanoTime();
    int s = 0;
    for (int i = 0; i < calls; i++) {
      s += work.run();
    }
    long elapsed = System.nanoTime() - start;
    sink += s;
    return (double) elapsed / calls;
  }

  static double median(List<Double> values) {
    double[] v = values.stream().mapToDouble(Double::doubleValue).toArray();
    Arrays.sort(v);
    int n = v.length;
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }

  static void check(boolean ok, String what) {
    if (!ok) {
      throw new IllegalStateException("BridgeBench: " + what);
    }
  }

  /** The token's layout: the mask template's fixed digits, the alphabet, the length. */
  static void checkToken(String token, int encryptedLength, String who) {
    check(token.length() == 44 + 2 * encryptedLength, who + " token length " + token.length());
    check(token.charAt(12) == '4' && "89AB".indexOf(token.charAt(16)) >= 0, who + " token mask");
    for (int i = 0; i < token.length(); i++) {
      check(DIGITS.indexOf(token.charAt(i)) >= 0, who + " token alphabet");
    }
  }

  static String keyText(Path pem) throws Exception {
    String text = Files.readString(pem, StandardCharsets.US_ASCII);
    return text.replaceAll("-----[A-Z ]+-----", "").replaceAll("\\s", "");
  }

  public static void main(String[] args) throws Exception {
    if (args.length < 1 || args.length > 2) {
      System.err.println("usage: BridgeBench REQUEST_KEY_PEM [ROUNDS]");
      System.exit(2);
    }
    final String keyText = keyText(Path.of(args[0]));
    final boolean profile = args.length > 1 && args[1].startsWith("native-token:");
    final int rounds =
        args.length < 2 ? 21 : Integer.parseInt(profile ? args[1].substring(13) : args[1]);
    System.loadLibrary("tvk-bench-probe");

    TVKPlayer.setUid(UID);
    final TVKPlayer player = new TVKPlayer(IDENTITY);
    final LicenseHashProbe probe = new LicenseHashProbe(IDENTITY);
    final Context context = new Context("net.tonvik.bench");

    if (profile) {
      for (int i = 0; i < rounds; i++) {
        sink += player.encryptedParameter(context, CONTENT, DURATION, VOLUME).length();
      }
      long start = System.nanoTime();
      for (int i = 0; i < rounds; i++) {
        sink += player.encryptedParameter(context, CONTENT, DURATION, VOLUME).length();
      }
      double us = (System.nanoTime() - start) / 1e3 / rounds;
      System.out.printf(Locale.ROOT, "%d native tokens, %.2f us each%n", rounds, us);
      return;
    }
    // Both sides agree before anything is timed.
    String nativeHash = probe.licenseHash(context);
    check(nativeHash.equals(javaLicenseHash(IDENTITY, context)), "getLicenseHash differs");
    check(
        player.getLink(context, LINK_TEXT).equals(javaLink(IDENTITY, context, LINK_TEXT)),
        "getLink differs");
    String nativeToken = player.encryptedParameter(context, CONTENT, DURATION, VOLUME);
    int encryptedLength = (nativeToken.length() - 44) / 2;
    check(encryptedLength > 0, "no encrypted text");
    checkToken(nativeToken, encryptedLength, "native");
    checkToken(javaToken(keyText, context, CONTENT, DURATION, VOLUME), encryptedLength, "Java");

    Row[] rows = {
      new Row(
          "encryptedParameter (token)",
          200,
          () -> player.encryptedParameter(context, CONTENT, DURATION, VOLUME).length(),
          () -> javaToken(keyText, context, CONTENT, DURATION, VOLUME).length()),
      new Row(
          "getLicenseHash",
          5000,
          () -> probe.licenseHash(context).length(),
          () -> javaLicenseHash(IDENTITY, context).length()),
      new Row(
          "getLink",
          5000,
          () -> player.getLink(context, LINK_TEXT).length(),
          () -> javaLink(IDENTITY, context, LINK_TEXT).length()),
    };
    // Warm-up: long enough for the JIT to compile both sides.
    for (Row row : rows) {
      time(row.nativeWork, row.calls * 10);
      time(row.javaWork, row.calls * 10);
    }
    for (int round = 0; round < rounds; round++) {
      for (Row row : rows) {
        boolean nativeFirst = round % 2 == 0;
        if (nativeFirst) {
          row.nativeNs.add(time(row.nativeWork, row.calls));
        }
        row.javaNs.add(time(row.javaWork, row.calls));
        if (!nativeFirst) {
          row.nativeNs.add(time(row.nativeWork, row.calls));
        }
      }
    }

    System.out.printf(
        Locale.ROOT, "%n%-28s %12s %12s %8s%n", "call (us per call)", "native", "Java", "ratio");
    for (Row row : rows) {
      double n = median(row.nativeNs) / 1000;
      double j = median(row.javaNs) / 1000;
      System.out.printf(Locale.ROOT, "%-28s %12.2f %12.2f %7.2fx%n", row.name, n, j, n / j);
    }
    System.out.printf(
        Locale.ROOT,
        "medians of %d rounds; ratio = native / same-steps Java, below 1 is faster (%d)%n",
        rounds,
        sink & 1);
  }
}

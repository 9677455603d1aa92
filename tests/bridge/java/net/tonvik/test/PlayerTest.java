package net.tonvik.test;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import android.content.Context;
import java.nio.charset.StandardCharsets;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.Callable;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.atomic.AtomicBoolean;
import net.tonvik.lib.TVKException;
import net.tonvik.lib.TVKPlayer;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;

/** The player class end to end, on the real library, under -Xcheck:jni. */
class PlayerTest {
  private static TokenReader reader;
  private final TVKPlayer player = new TVKPlayer("player-7");

  @BeforeAll
  static void loadKey() throws Exception {
    reader = TokenReader.fromSystemProperty();
  }

  @AfterEach
  void resetUid() {
    TVKPlayer.setUid("");
  }

  private static String repeat(char c, int n) {
    return String.valueOf(c).repeat(n);
  }

  /** Makes a token and reads it back, checking the time prefix against the clock. */
  private TokenReader.Reading roundTrip(Context context, String content, int duration, float volume)
      throws Exception {
    // libc's time() reads a coarse clock that may still show the previous
    // second for a few milliseconds after Java's clock has moved on.
    long before = System.currentTimeMillis() / 1000 - 1;
    String token = player.encryptedParameter(context, content, duration, volume);
    long after = System.currentTimeMillis() / 1000;
    assertNotNull(token);
    TokenReader.Reading r = reader.read(token);
    assertEquals(44 + 2 * r.encryptedText.length(), token.length());
    assertEquals(
        reader.encryptedTextLength(),
        r.encryptedText.length(),
        "the base64 of a ciphertext as long as the key's modulus (344 characters for 2048 bits)");
    boolean inWindow = false;
    for (long t = before; t <= after; t++) {
      inWindow |= r.timePrefix == TokenReader.prefixOf(t);
    }
    assertTrue(inWindow, "time prefix " + r.timePrefix + " outside [" + before + "," + after + "]");
    return r;
  }

  @Test
  void versionIsTheProjects() {
    // tvk.version is project(VERSION) of the build that made the library.
    String expected = System.getProperty("tvk.version");
    assertNotNull(expected, "run with -Dtvk.version=<project version>");
    assertTrue(expected.matches("[0-9]+(\\.[0-9]+){0,3}"), expected);
    assertEquals(expected, player.getVersion());
  }

  @Test
  void checkDataAcceptsOneToEighty() {
    int[] good = {1, 2, 79, 80};
    int[] bad = {0, -1, 81, Integer.MIN_VALUE, Integer.MAX_VALUE};
    for (int n : good) {
      player.checkData(n);
    }
    for (int n : bad) {
      TVKException e = assertThrows(TVKException.class, () -> player.checkData(n), "n=" + n);
      assertEquals("InvalidString::", e.getMessage());
    }
  }

  @Test
  void tokenCarriesEveryField() throws Exception {
    class Case {
      final String uid;
      final String content;
      final int duration;
      final float volume;
      final String appid;

      Case(String uid, String content, int duration, float volume, String appid) {
        this.uid = uid;
        this.content = content;
        this.duration = duration;
        this.volume = volume;
        this.appid = appid;
      }
    }
    Case[] cases = {
      new Case("", "", 0, 0.7f, "net.tonvik.app"),
      new Case("user-42", "movie/1234", 90, 0.7f, "net.tonvik.app"),
      new Case("u", "a&b=c&volume=9", -5, 1.0f, "x"),
      new Case("é", "é€\uD83C\uDFB5", Integer.MIN_VALUE, -0.0f, "net.tonvik.é"),
      new Case(repeat('u', 49), "c", Integer.MAX_VALUE, 1e-7f, "a.b"),
      new Case("v", "c", 1, 0.0078125f, "a.b"),
      new Case("v", "c", 1, -123456.79f, "a.b"),
      new Case("v", "c", 1, Float.MAX_VALUE, "a.b"),
      new Case("v", "c", 1, Float.MIN_VALUE, "a.b"),
      new Case("v", "c", 1, Float.NEGATIVE_INFINITY, "a.b"),
      new Case("v", "c", 1, Float.NaN, "a.b"),
    };
    for (Case c : cases) {
      TVKPlayer.setUid(c.uid);
      TokenReader.Reading r = roundTrip(new Context(c.appid), c.content, c.duration, c.volume);
      String what = "case content=" + c.content + " volume=" + c.volume;
      assertEquals(TokenReader.modifiedUtf8(c.uid), r.uid, what);
      assertEquals(TokenReader.modifiedUtf8(c.content), r.content, what);
      assertEquals(TokenReader.printfF(c.volume), r.volume, what);
      assertEquals(c.duration, r.duration, what);
      assertEquals(TokenReader.modifiedUtf8(c.appid), r.appid, what);
    }
  }

  @Test
  void plaintextIsTheQueryForm() throws Exception {
    TokenReader.Reading r = roundTrip(new Context("net.tonvik.app"), "", -5, 0.7f);
    assertEquals(
        "uid=&content=&volume=0.700000&duration=-5&appid=net.tonvik.app",
        new String(r.plaintext, StandardCharsets.ISO_8859_1));
  }

  @Test
  void everyTokenHasAFreshMask() throws Exception {
    // Two tokens within one call of the clock may share a mask (same seed),
    // but never a ciphertext: OAEP is randomised.
    Context context = new Context("net.tonvik.app");
    TokenReader.Reading a = roundTrip(context, "c", 1, 1f);
    TokenReader.Reading b = roundTrip(context, "c", 1, 1f);
    assertTrue(!a.encryptedText.equals(b.encryptedText));
  }

  @Test
  void uidSetterRefusesWithoutChangingTheValue() throws Exception {
    TVKPlayer.setUid("keep-me");
    String[] refused = {repeat('u', 50), repeat('é', 25), "a&b", "a=b", null};
    for (String bad : refused) {
      assertThrows(TVKException.class, () -> TVKPlayer.setUid(bad), "uid " + bad);
    }
    TokenReader.Reading r = roundTrip(new Context("a.b"), "c", 1, 1f);
    assertEquals("keep-me", r.uid);
    TVKPlayer.setUid(repeat('é', 24)); // 48 bytes
    assertEquals(TokenReader.modifiedUtf8(repeat('é', 24)), roundTrip(new Context("a.b"), "c", 1, 1f).uid);
    TVKPlayer.setUid("short"); // no byte of the longer value stays behind
    assertEquals("short", roundTrip(new Context("a.b"), "c", 1, 1f).uid);
  }

  @Test
  void limitsAndNullsThrowTheLibraryException() {
    class Case {
      final Context context;
      final String content;
      final String message;

      Case(Context context, String content, String message) {
        this.context = context;
        this.content = content;
        this.message = message;
      }
    }
    Case[] cases = {
      new Case(new Context(repeat('a', 200)), "c", "application identifier longer than 199 bytes"),
      new Case(new Context("a.b"), repeat('c', 16000), "request plaintext longer than 15999 bytes"),
      new Case(new Context("a.b"), null, "content is null"),
      new Case(null, "c", "context is null"),
      new Case(new Context(null), "c", "application identifier is null"),
    };
    for (Case c : cases) {
      TVKException e =
          assertThrows(
              TVKException.class, () -> player.encryptedParameter(c.context, c.content, 1, 1f));
      assertEquals(c.message, e.getMessage());
    }
  }

  @Test
  void cipherRefusalIsReportedAfterEncryption() throws Exception {
    // The plaintext's fields around an empty content take `fixed` bytes; the content may
    // fill the rest of what OAEP-SHA1 takes (214 bytes with a 2048-bit key: 144 of
    // content beside uid user-42 and appid net.tonvik.demo), and one byte more is refused.
    TVKPlayer.setUid("user-42");
    Context context = new Context("net.tonvik.demo");
    int fixed = roundTrip(context, "", 1, 1f).plaintext.length;
    int most = reader.plaintextBudget() - fixed;
    TokenReader.Reading r = roundTrip(context, repeat('c', most), 1, 1f);
    assertEquals(reader.plaintextBudget(), r.plaintext.length);
    TVKException e =
        assertThrows(
            TVKException.class,
            () -> player.encryptedParameter(context, repeat('c', most + 1), 1, 1f));
    assertEquals("", e.getMessage(), "the encrypted-text buffer, empty");
    assertNotNull(e.getCause());
    assertEquals("javax.crypto.IllegalBlockSizeException", e.getCause().getClass().getName());
  }

  private static String sha256Hex(String s) throws Exception {
    byte[] d = MessageDigest.getInstance("SHA-256").digest(TokenReader.modifiedUtf8(s)
        .getBytes(StandardCharsets.ISO_8859_1));
    StringBuilder out = new StringBuilder();
    for (byte b : d) {
      out.append(String.format("%02x", b));
    }
    return out.toString();
  }

  @Test
  void linkCarriesTheLowerCaseHash() throws Exception {
    String[][] cases = {
      {"player-7", "net.tonvik.app", "https://play.tonvik.net/watch/1"},
      {"player-7", "net.tonvik.app", ""},
      {"é", "a.b", "ä?x=1"},
      {repeat('i', 100), repeat('a', 98), "t"}, // joined: exactly 199
    };
    for (String[] c : cases) {
      TVKPlayer p = new TVKPlayer(c[0]);
      String link = p.getLink(new Context(c[1]), c[2]);
      assertEquals(c[2] + "?license=" + sha256Hex(c[0] + "_" + c[1]), link);
    }
  }

  @Test
  void linkLimitsAndNulls() {
    Context ctx = new Context("a.b");
    Object[][] cases = {
      {new TVKPlayer(repeat('i', 100)), new Context(repeat('a', 99)), "t",
          "identity and application identifier longer than 199 bytes"},
      {player, ctx, repeat('t', 999 - 9 - 64 + 1), "link longer than 999 bytes"},
      {player, ctx, null, "link text is null"},
      {new TVKPlayer(null), ctx, "t", "identity is null"},
      {player, null, "t", "context is null"},
    };
    for (Object[] c : cases) {
      TVKException e =
          assertThrows(
              TVKException.class, () -> ((TVKPlayer) c[0]).getLink((Context) c[1], (String) c[2]));
      assertEquals(c[3], e.getMessage());
    }
    // The longest link that fits: 999 characters.
    assertEquals(999, player.getLink(ctx, repeat('t', 999 - 9 - 64)).length());
  }

  @Test
  void eightThreadsMakeValidTokens() throws Exception {
    TVKPlayer.setUid("shared-uid");
    ExecutorService pool = Executors.newFixedThreadPool(8);
    try {
      List<Future<List<String>>> results = new ArrayList<>();
      for (int t = 0; t < 8; t++) {
        final int id = t;
        Callable<List<String>> job =
            () -> {
              List<String> tokens = new ArrayList<>();
              Context context = new Context("app.thread" + id);
              for (int i = 0; i < 20; i++) {
                tokens.add(player.encryptedParameter(context, "c" + id + "-" + i, i, id));
              }
              return tokens;
            };
        results.add(pool.submit(job));
      }
      for (int t = 0; t < 8; t++) {
        List<String> tokens = results.get(t).get();
        for (int i = 0; i < tokens.size(); i++) {
          TokenReader.Reading r = reader.read(tokens.get(i));
          assertEquals("shared-uid", r.uid);
          assertEquals("c" + t + "-" + i, r.content);
          assertEquals(i, r.duration);
          assertEquals(TokenReader.printfF(t), r.volume);
          assertEquals("app.thread" + t, r.appid);
        }
      }
    } finally {
      pool.shutdownNow();
    }
  }

  @Test
  void uidSetWhileTokensAreMadeIsNeverTorn() throws Exception {
    // Two values that differ in every byte up to the longer one's end: a token
    // carrying a mix of them, or a tail of one behind the other, shows.
    String a = repeat('a', 49);
    String b = repeat('Z', 17);
    TVKPlayer.setUid(a);
    AtomicBoolean done = new AtomicBoolean();
    ExecutorService pool = Executors.newFixedThreadPool(6);
    try {
      List<Future<?>> writers = new ArrayList<>();
      for (int w = 0; w < 2; w++) {
        writers.add(
            pool.submit(
                () -> {
                  while (!done.get()) {
                    TVKPlayer.setUid(b);
                    TVKPlayer.setUid(a);
                  }
                }));
      }
      List<Future<List<String>>> builders = new ArrayList<>();
      for (int t = 0; t < 4; t++) {
        Callable<List<String>> job =
            () -> {
              List<String> tokens = new ArrayList<>();
              Context context = new Context("app.race");
              for (int i = 0; i < 20; i++) {
                tokens.add(player.encryptedParameter(context, "c", i, 1f));
              }
              return tokens;
            };
        builders.add(pool.submit(job));
      }
      List<String> tokens = new ArrayList<>();
      for (Future<List<String>> f : builders) {
        tokens.addAll(f.get());
      }
      done.set(true);
      for (Future<?> f : writers) {
        f.get();
      }
      for (String token : tokens) {
        String uid = reader.read(token).uid;
        assertTrue(uid.equals(a) || uid.equals(b), "torn user identifier: " + uid);
      }
    } finally {
      done.set(true);
      pool.shutdownNow();
    }
  }

  @Test
  void readerRejectsBrokenTokens() throws Exception {
    String token = player.encryptedParameter(new Context("a.b"), "c", 1, 1f);
    String[] broken = {
      token.substring(0, token.length() - 1),
      token.toLowerCase(),
      token.substring(0, 12) + "5" + token.substring(13),
      token.substring(0, 16) + "0" + token.substring(17),
    };
    for (String b : broken) {
      assertThrows(IllegalArgumentException.class, () -> reader.read(b), b);
    }
  }
}

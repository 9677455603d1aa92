package net.tonvik.demo;

import android.content.Context;
import net.tonvik.lib.TVKException;
import net.tonvik.lib.TVKPlayer;
import net.tonvik.test.TokenReader;

/**
 * Loads the library as an app would and shows each native method: the version, a length check,
 * a request token and what a reader reads back from it, the license hash and a link. Run with
 * -Djava.library.path=<folder of the .so> -Dtvk.private.key=<demo private key>.
 */
public final class PlayerDemo {
  private PlayerDemo() {}

  public static void main(String[] args) throws Exception {
    TVKPlayer player = new TVKPlayer("demo-player");
    Context context = new Context("net.tonvik.demo");
    TVKPlayer.setUid("demo-user");

    System.out.println("version: " + player.getVersion());
    player.checkData(42);
    System.out.println("checkData(42): ok");
    try {
      player.checkData(81);
    } catch (TVKException e) {
      System.out.println("checkData(81): " + e.getClass().getName() + ": " + e.getMessage());
    }

    String token = player.encryptedParameter(context, "movie/1234", 90, 0.7f);
    System.out.println("token (" + token.length() + " chars): " + token);
    TokenReader.Reading r = TokenReader.fromSystemProperty().read(token);
    System.out.println("  mask: " + r.mask);
    System.out.printf("  time prefix: %06X (now %06X)%n", r.timePrefix,
        TokenReader.prefixOf(System.currentTimeMillis() / 1000));
    System.out.println("  plaintext: " + new String(r.plaintext, "ISO-8859-1"));

    String link = player.getLink(context, "https://play.tonvik.net/watch/1234");
    String hash = link.substring(link.lastIndexOf('=') + 1).toUpperCase();
    System.out.println("license hash: SHA-256(\"demo-player_net.tonvik.demo\") = " + hash);
    System.out.println("link: " + link);
  }
}

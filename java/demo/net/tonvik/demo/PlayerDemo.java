package net.tonvik.demo;

import android.content.Context;
import net.tonvik.lib.TVKException;
import net.tonvik.lib.TVKPlayer;

/**
 * Loads the library as an app would and shows each native method: the version, a length check,
 * a request token, the license hash and a link. Run with -Djava.library.path=<folder of the .so>.
 * The token is printed alone on the line "request token: ..." so that a reader (tvk-token) can
 * take it from there.
 */
public final class PlayerDemo {
  private PlayerDemo() {}

  public static void main(String[] args) {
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
    System.out.println("request token: " + token);
    System.out.println("  (" + token.length() + " characters, for uid demo-user, content movie/1234,"
        + " duration 90, volume 0.7)");

    String link = player.getLink(context, "https://play.tonvik.net/watch/1234");
    String hash = link.substring(link.lastIndexOf('=') + 1).toUpperCase();
    System.out.println("license hash: SHA-256(\"demo-player_net.tonvik.demo\") = " + hash);
    System.out.println("link: " + link);
  }
}

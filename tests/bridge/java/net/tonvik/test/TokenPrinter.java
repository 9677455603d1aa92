package net.tonvik.test;

import android.content.Context;
import net.tonvik.lib.TVKPlayer;

/**
 * Prints request tokens made by the real library, one per line:
 * TokenPrinter COUNT UID CONTENT VOLUME DURATION APPID
 */
public final class TokenPrinter {
  private TokenPrinter() {}

  public static void main(String[] args) {
    if (args.length != 6) {
      System.err.println("usage: TokenPrinter COUNT UID CONTENT VOLUME DURATION APPID");
      System.exit(2);
    }
    int count = Integer.parseInt(args[0]);
    TVKPlayer.setUid(args[1]);
    TVKPlayer player = new TVKPlayer("token-printer");
    Context context = new Context(args[5]);
    float volume = Float.parseFloat(args[3]);
    int duration = Integer.parseInt(args[4]);
    for (int i = 0; i < count; i++) {
      System.out.println(player.encryptedParameter(context, args[2], duration, volume));
    }
  }
}

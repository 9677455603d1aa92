package net.tonvik.test;

/** Holds an identity field as TVKPlayer does, without loading the library. */
public final class FakePlayer {
  private final String identity;

  public FakePlayer(String identity) {
    this.identity = identity;
  }

  public String getIdentity() {
    return identity;
  }
}

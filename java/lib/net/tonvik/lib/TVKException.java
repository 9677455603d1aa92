package net.tonvik.lib;

/** The library's own failure: bad input, a limit exceeded, or a host step that failed. */
public class TVKException extends RuntimeException {
  private static final long serialVersionUID = 1L;

  public TVKException(String message) {
    super(message);
  }

  public TVKException(String message, Throwable cause) {
    super(message, cause);
  }
}

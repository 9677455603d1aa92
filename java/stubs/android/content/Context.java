package android.content;

/** Test stand-in for Android's Context: only the package name, which a test sets. */
public class Context {
  private volatile String packageName;

  public Context(String packageName) {
    this.packageName = packageName;
  }

  public String getPackageName() {
    return packageName;
  }

  public void setPackageName(String packageName) {
    this.packageName = packageName;
  }
}

// Host memory that the bridge borrows, given back by its holder: the modified
// UTF-8 chars of a string and the elements of a byte array are released when
// the holder goes out of scope, so no early return can skip a release.
//
// Plain classes with inline members only: no exceptions, no virtual
// functions, nothing on the heap, no C++ runtime. A holder is neither copied
// nor moved, and lives within the native call that made it.
#ifndef TVK_BRIDGE_INTERNAL_SCOPED_JNI_H
#define TVK_BRIDGE_INTERNAL_SCOPED_JNI_H

#include <jni.h>

namespace tvk::bridge::internal {

// GetStringUTFChars of `string` (which must not be null), no copy flag asked.
// get() is null when the host refused; an exception is then pending.
class ScopedUtfChars {
 public:
  ScopedUtfChars(JNIEnv *env, jstring string)
      : env_(env), string_(string), chars_(env->GetStringUTFChars(string, nullptr)) {}
  ~ScopedUtfChars() { release(); }
  ScopedUtfChars(const ScopedUtfChars &) = delete;
  ScopedUtfChars &operator=(const ScopedUtfChars &) = delete;

  const char *get() const { return chars_; }

  // Releases before the end of the scope, where the order of releases
  // matters; afterwards get() is null and the destructor does nothing.
  void release() {
    if (chars_ != nullptr) {
      env_->ReleaseStringUTFChars(string_, chars_);
      chars_ = nullptr;
    }
  }

 private:
  JNIEnv *env_;        // the calling thread's environment
  jstring string_;     // the string the chars belong to
  const char *chars_;  // the borrowed chars; null once released or refused
};

// GetByteArrayElements of `array` (which must not be null), no copy flag
// asked, for reading only: released with JNI_ABORT, nothing is written back.
// get() is null when the host refused; an exception is then pending.
class ScopedByteArrayElements {
 public:
  ScopedByteArrayElements(JNIEnv *env, jbyteArray array)
      : env_(env), array_(array), bytes_(env->GetByteArrayElements(array, nullptr)) {}
  ~ScopedByteArrayElements() {
    if (bytes_ != nullptr) {
      env_->ReleaseByteArrayElements(array_, bytes_, JNI_ABORT);
    }
  }
  ScopedByteArrayElements(const ScopedByteArrayElements &) = delete;
  ScopedByteArrayElements &operator=(const ScopedByteArrayElements &) = delete;

  const jbyte *get() const { return bytes_; }

 private:
  JNIEnv *env_;       // the calling thread's environment
  jbyteArray array_;  // the array the elements belong to
  jbyte *bytes_;      // the borrowed elements; null when refused
};

}  // namespace tvk::bridge::internal

#endif  // TVK_BRIDGE_INTERNAL_SCOPED_JNI_H

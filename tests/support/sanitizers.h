// Which sanitizer the code that includes this is built with, named once for the tests and
// their support: the out-of-memory allocator wraps AddressSanitizer's malloc and cannot wrap
// the thread or memory sanitizers'; under AddressSanitizer, LeakSanitizer checks every
// process as it exits; a sanitizer's shadow memory and quarantine are no measure of a
// program's own memory.
//
// TVK_ASAN, TVK_TSAN and TVK_MSAN are defined (as 1) for the preprocessor; the constants
// below say the same to code. clang tells through __has_feature, gcc through its own
// macros.
#ifndef TVK_TESTS_SUPPORT_SANITIZERS_H
#define TVK_TESTS_SUPPORT_SANITIZERS_H

#if defined(__SANITIZE_ADDRESS__)
#define TVK_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define TVK_TSAN 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer) && !defined(TVK_ASAN)
#define TVK_ASAN 1
#endif
#if __has_feature(thread_sanitizer) && !defined(TVK_TSAN)
#define TVK_TSAN 1
#endif
#if __has_feature(memory_sanitizer)
#define TVK_MSAN 1
#endif
#endif

namespace tvk::testing {

#ifdef TVK_ASAN
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#ifdef TVK_TSAN
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif
#ifdef TVK_MSAN
inline constexpr bool kMemorySanitizer = true;
#else
inline constexpr bool kMemorySanitizer = false;
#endif

// A sanitizer that keeps memory of its own beside the program's (shadow, quarantine).
inline constexpr bool kSanitizedMemory = kAddressSanitizer || kThreadSanitizer || kMemorySanitizer;

}  // namespace tvk::testing

#endif  // TVK_TESTS_SUPPORT_SANITIZERS_H

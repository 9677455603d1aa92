// Tests whose dependency on the machine may be absent (a locale, libfec). Without it the
// test is skipped with a message naming what to install; under CI (CI=true) it fails
// instead, since CI skips nothing. ctest shows such a gtest case as skipped.
#ifndef TVK_TESTS_SUPPORT_DEPENDENCY_H
#define TVK_TESTS_SUPPORT_DEPENDENCY_H

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tvk::testing {

inline bool UnderCi() {
  const char *ci = std::getenv("CI");
  return ci != nullptr && std::strcmp(ci, "true") == 0;
}

// Whether libc can switch to `locale` (which this leaves in force for LC_ALL on success).
inline bool LocaleAvailable(const char *locale) {
  return std::setlocale(LC_ALL, locale) != nullptr;
}

// What to install for the test locale (TVK_TEST_LOCALE, de_DE.UTF-8 unless set).
inline std::string LocaleInstallHint(const char *locale) {
  return std::string("the ") + locale +
         " locale: as root, bash scripts/provision.sh test (it installs the package locales "
         "and runs localedef -i de_DE -f UTF-8 de_DE.UTF-8)";
}

}  // namespace tvk::testing

// Returns from the test when `available` is false: skipped, naming `what` (what to
// install), or failed under CI.
#define TVK_REQUIRE_DEPENDENCY(available, what)                \
  do {                                                         \
    if (!(available)) {                                        \
      if (::tvk::testing::UnderCi()) {                         \
        FAIL() << "needs " << (what) << " (CI skips no test)"; \
      } else {                                                 \
        GTEST_SKIP() << "skipped: needs " << (what);           \
      }                                                        \
    }                                                          \
  } while (0)

#endif  // TVK_TESTS_SUPPORT_DEPENDENCY_H

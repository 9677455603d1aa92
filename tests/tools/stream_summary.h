// tvk-token stream ends every run that got as far as its lines with its summary, the last
// line on standard error (in either form); the tests of everything else take it off with
// this, which fails the test when it is not there.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace tvk::testing {

inline std::string WithoutSummary(const std::string &err) {
  const std::size_t end = err.size();
  if (end == 0 || err.back() != '\n') {
    ADD_FAILURE() << "standard error does not end with the summary: " << err;
    return err;
  }
  const std::size_t before = end < 2 ? std::string::npos : err.rfind('\n', end - 2);
  const std::size_t start = before == std::string::npos ? 0 : before + 1;
  if (err.compare(start, 20, "tvk-token: summary: ") != 0 &&
      err.compare(start, 11, "{\"summary\":") != 0) {
    ADD_FAILURE() << "standard error does not end with the summary: " << err;
    return err;
  }
  return err.substr(0, start);
}

}  // namespace tvk::testing

/*
 * Makes a uniquely named file in gtest's temporary directory and keeps only its path, which each
 * read reopens to see the current contents.
 */
#include "support/temp_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace tvk::testing {

TempFile::TempFile(std::string_view content) {
  std::string pattern = ::testing::TempDir() + "tvk_test_XXXXXX";
  // mkstemp replaces the X's in place, so pattern then holds the real name.
  const int fd = mkstemp(pattern.data());
  EXPECT_GE(fd, 0) << "cannot make a file in " << ::testing::TempDir();
  if (fd >= 0) close(fd);
  path_ = pattern;
  std::ofstream(path_, std::ios::binary) << content;
}

TempFile::~TempFile() { (void)std::remove(path_.c_str()); }

std::string TempFile::Read() const {
  std::ifstream in(path_, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace tvk::testing

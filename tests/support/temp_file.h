// A scratch file with given contents, removed when the object goes away.
#ifndef TVK_TESTS_SUPPORT_TEMP_FILE_H
#define TVK_TESTS_SUPPORT_TEMP_FILE_H

#include <string>
#include <string_view>

namespace tvk::testing {

class TempFile {
 public:
  explicit TempFile(std::string_view content);
  ~TempFile();
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  const std::string &path() const { return path_; }
  // What the file holds now.
  std::string Read() const;

 private:
  std::string path_;
};

}  // namespace tvk::testing

#endif  // TVK_TESTS_SUPPORT_TEMP_FILE_H

// A directory of one test's own under /tmp, removed with everything in it
// when the test ends. Tests run in parallel from the same working
// directory, so anything they write (guider.cfg, a trace, a picture) goes
// here; enter() makes it the current directory until the TempDir goes.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

class TempDir {
 public:
  explicit TempDir(const std::string& tag = "test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  // Writes `text` to the named file in the directory; false on failure.
  bool write(const std::string& name, const std::string& text) const;
  // What the file holds, or "" when it cannot be read.
  std::string read(const std::string& name) const;
  // The names in the directory, sorted, without "." and "..".
  std::vector<std::string> entries() const;

  // Makes the directory the current one until the TempDir is destroyed.
  bool enter();

 private:
  std::string path_;
  std::string previous_;
};

}  // namespace testing_support

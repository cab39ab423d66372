/*
 * Creates a uniquely named directory, offers whole-file reads and writes inside it, and deletes
 * the tree on destruction. An empty path_ means creation failed; a filled previous_ means enter()
 * has changed the working directory and the destructor must change it back.
 */
#include "tests/support/temp_dir.h"

#include <dirent.h>
#include <ftw.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace testing_support {

namespace {
int removeEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }
}  // namespace

TempDir::TempDir(const std::string& tag) {
  std::string pattern = "/tmp/zorvath-" + tag + "-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, terminated copy.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data())) path_ = buf.data();
}

TempDir::~TempDir() {
  if (!previous_.empty() && chdir(previous_.c_str()) != 0) std::perror("TempDir: going back");
  // FTW_DEPTH visits a directory after its contents, so remove() finds it empty; FTW_PHYS keeps
  // the walk from following symbolic links out of the tree.
  if (!path_.empty()) nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool TempDir::write(const std::string& name, const std::string& text) const {
  std::FILE* f = std::fopen(file(name).c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first so the file is closed even after a short write, and its own failure to
  // flush counts too.
  return std::fclose(f) == 0 && ok;
}

std::string TempDir::read(const std::string& name) const {
  std::string text;
  if (std::FILE* f = std::fopen(file(name).c_str(), "rb")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    std::fclose(f);
  }
  return text;
}

std::vector<std::string> TempDir::entries() const {
  std::vector<std::string> names;
  if (DIR* d = opendir(path_.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool TempDir::enter() {
  if (path_.empty()) return false;
  char here[PATH_MAX];
  if (!getcwd(here, sizeof here)) return false;
  if (chdir(path_.c_str()) != 0) return false;
  // Only the first call records the way back; a second would record the directory itself.
  if (previous_.empty()) previous_ = here;
  return true;
}

}  // namespace testing_support

/*
 * Joins a program's name to a folder, without checking that the file exists.
 */
#include "tests/support/programs.h"

#include <unistd.h>

#include <cstdlib>

namespace testing_support {

std::string builtProgram(const std::string& name) {
  if (const char* dir = std::getenv("ZORVATH_BIN")) return std::string(dir) + "/" + name;
  char self[4096];
  // readlink writes no terminator, so the path takes its length from n.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<std::size_t>(n) : 0);
  return path.substr(0, path.rfind('/') + 1) + name;
}

}  // namespace testing_support

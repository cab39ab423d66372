// The source tree's example, for a program run from its build.
#include "host/program/source_tree.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace host {

#if defined(ZORVATH_BUILD_DIR) && defined(ZORVATH_SOURCE_DIR)
namespace {

// The folder `path` names with every link resolved, or "".
std::string resolved(const std::string& path) {
  char real[PATH_MAX];
  return ::realpath(path.c_str(), real) ? std::string(real) : std::string();
}

}  // namespace
#endif

std::string sourceTreeExample() {
#if defined(ZORVATH_BUILD_DIR) && defined(ZORVATH_SOURCE_DIR)
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  const std::string program(exe, static_cast<std::size_t>(n));
  const std::size_t slash = program.rfind('/');
  if (slash == std::string::npos) return "";
  const std::string built = resolved(ZORVATH_BUILD_DIR);
  if (built.empty() || resolved(program.substr(0, slash)) != built) return "";
  const std::string example = std::string(ZORVATH_SOURCE_DIR) + "/examples/guider.cfg";
  return ::access(example.c_str(), R_OK) == 0 ? example : "";
#else
  return "";
#endif
}

}  // namespace host

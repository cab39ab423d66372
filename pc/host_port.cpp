/*
 * Stands in for host serial ports by refusing each path and listing none.
 */
#include "pc/host_port.h"

#include <cstdio>

namespace pc {

std::unique_ptr<FarEnd> openHostPort(const std::string& path, Machine&, std::string& error) {
  // Replaces whatever `error` held before.
  error = "real serial ports are not supported yet: " + path;
  return nullptr;
}

int listPorts() { return 0; }

}  // namespace pc

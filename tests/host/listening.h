// Whether a TCP port on this machine is in the LISTEN state, read from
// /proc/net/tcp and tcp6, so that a test can wait for a server it started
// without connecting to it (a server may take a probe connection for a
// user and be busy with it for a moment after).
#pragma once

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace host_test {

inline bool tcpListening(int port) {
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream f(table);
    std::string line;
    std::getline(f, line);  // the heading
    while (std::getline(f, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      // 0A: LISTEN
      if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0) return true;
    }
  }
  return false;
}

}  // namespace host_test

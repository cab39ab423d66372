// zorvath's command line as a test writes it: the words after the
// program's name, handed to host::parseHostOptions.
#pragma once

#include <string>
#include <vector>

#include "host/program/host_options.h"

namespace testing_support {

inline bool parseArgs(std::vector<std::string> args, host::HostOptions& o, std::string& error) {
  args.insert(args.begin(), "zorvath");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return host::parseHostOptions(static_cast<int>(args.size()), argv.data(), o, error);
}

}  // namespace testing_support

// A seam: the file the simulated sky's --sim-log rows go to, which only the
// real machine has. host/ opens it (host/records/sim_log.h) and hands the
// simulator the opener in its SimConfig; the sky writes its CSV through it.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace st4sim {

class SkyLog {
 public:
  virtual ~SkyLog() = default;
  // Text as it is, rows whole.
  virtual void write(const std::string& text) = 0;
  // What was written so far, out to the file (once a simulated second).
  virtual void flush() = 0;
};

// Opens the log at `path` for writing, replacing what was there; null with
// `why` (the system's words) when it cannot.
using SkyLogOpener = std::function<std::unique_ptr<SkyLog>(const std::string& path, std::string& why)>;

}  // namespace st4sim

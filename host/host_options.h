// The host's command-line options. The operator's program itself reads no
// arguments; these choose what stands behind COM1 and how time runs, before
// it starts.
#pragma once

#include <optional>
#include <string>

#include "host/comet_motion.h"
#include "st4sim/sim_config.h"

struct HostOptions {
  std::string com1 = "sim";    // "sim" or a device path
  double timeScale = 0;        // 0: real time; N: N times faster (simulator only)
  std::string tracePath;
  std::string snapPath;        // --snap FILE: save the camera's field and exit
  double exposure = 1.0;       // --exposure SECONDS, for --snap
  bool exposureGiven = false;
  bool listPorts = false;
  bool help = false;
  bool version = false;
  st4sim::SimConfig sim;
  bool simOptionGiven = false;
  std::optional<CometMotion> comet;  // --comet or --comet-rates: entered as L at start-up
};

// Fills `options` from argv. Returns false with `error` set for an unknown
// or malformed option.
bool parseHostOptions(int argc, char** argv, HostOptions& options, std::string& error);

// The --time-scale value `text`: a factor from st4sim::kMinTimeScale to
// kMaxTimeScale goes into `scale`; anything else gives false with `error` set.
bool checkTimeScale(const char* text, double& scale, std::string& error);

const char* hostUsage();

// Without --sim-scale the simulated sky is seen through the telescope that
// guider.cfg in the current folder describes: 3034 / its focal length
// arcseconds per pixel, 6.068 (500 mm) when there is none above 0.
void applySimScaleDefault(HostOptions& options);

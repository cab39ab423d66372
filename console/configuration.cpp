// Start-up's configuration as the operator sees it: guider.cfg as host/
// read it put in the record, what is wrong with it said on the error stream, the
// camera greeted, and the set-up block.
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "console/console.h"
#include "pc/text_console.h"
#include "pc/pc_services.h"

namespace console {

void installDriverSink(guider::St4Guider& guider) {
  guider.sink = [](const std::string& text) { pc::printOut("%s", text.c_str()); };
}

double loadConfiguration(guider::St4Guider& guider, const guider::GuiderConfig& config,
                         const char* sourceTreeExample) {
  guider.resetRecord();
  if (!config.opened) {
    pc::printErr("Cant open Guider.CFG.\n");
    // Where it looked and what it wants: without the file Z cannot track.
    // Two lines, so that neither runs off an 80-column screen with a path
    // of the usual length.
    if (config.openError == ENOENT && sourceTreeExample) {
      // Run from the source tree, the program may not be installed: the
      // tree's own example is the one at hand.
      pc::printErr("looked for %s\n"
                   "  (a title line, then focal length in mm and orientation 1-4: see man zorvath\n"
                   "  and /usr/share/doc/zorvath/examples/guider.cfg, or in this source tree\n"
                   "  %s)\n",
                   config.path.c_str(), sourceTreeExample);
    } else if (config.openError == ENOENT) {
      pc::printErr("looked for %s\n"
                   "  (a title line, then focal length in mm and orientation 1-4: see man zorvath\n"
                   "  and /usr/share/doc/zorvath/examples/guider.cfg)\n",
                   config.path.c_str());
    } else if (config.openError != 0) {
      pc::printErr("cannot read %s: %s\n", config.path.c_str(), std::strerror(config.openError));
    }  // else none was looked for: the program was handed no guider.cfg
    return 0;
  }
  guider.applyConfiguration(config);
  std::string problem = guider::configurationProblem(config);
  if (!problem.empty()) pc::printErr("%s\n", problem.c_str());
  for (const std::string& line : guider::extraNumbersProblems(config, guider.guideRate))
    pc::printErr("%s\n", line.c_str());

  const std::optional<std::uint8_t> version = guider.greetCamera();
  if (!version) {
    std::string port = pc::com1Description();
    if (guider.lineEchoes)
      pc::printOut("no camera answered on COM1%s%s%s: the line sends back what it is sent\n"
                   "  (a loop-back plug, a modem, a serial server set to echo); check what is on COM1\n",
                   port.empty() ? "" : " (", port.c_str(), port.empty() ? "" : ")");
    else
      pc::printOut("no camera answered on COM1%s%s%s;\n  check the cable and the camera's power\n",
                   port.empty() ? "" : " (", port.c_str(), port.empty() ? "" : ")");
  } else {
    pc::printOut("ST4 Firmware Version:%d\n", static_cast<int>(*version));
  }
  pc::printOut("Config: GuideFl(mm):%d \n\tResolution: %d arcsec per pixel \n\tOrientation:%d\n",
               guider.getFocalLength(), guider.resolution, guider.getOrientation());
  // Counted as the alignment check counts it: positive Counter CW.
  const double angle = config.hasCameraAngle ? config.cameraAngle : 0;
  if (angle != 0) pc::printOut("\tCamera angle: %.1f deg %s\n", std::fabs(angle), angle > 0 ? "Counter CW" : "CW");
  // How the camera that answered ends its replies, once (the trace says it
  // again where it was learnt, also for a camera first heard later).
  if (version) pc::printOut("\tReply check byte: %s\n", guider::replyCheckText(guider.replyCheck));
  return angle;
}

}  // namespace console

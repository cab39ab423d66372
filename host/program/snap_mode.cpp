#include "host/program/snap_mode.h"

#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "guider/frame.h"
#include "guider/st4_guider.h"
#include "host/records/guider_file.h"
#include "host/records/snap.h"
#include "pc/text_console.h"
#include "pc/machine.h"

namespace host {

namespace {

void failWith(const std::string& message) { pc::printErr("zorvath: %s\n", message.c_str()); }

// A snap cut short by Ctrl-C ends with the shell's status for SIGINT, like
// any command line tool, instead of MS-DOS's 0 for a Ctrl-Break exit.
constexpr int kInterruptedStatus = 128 + SIGINT;

int endInterruptedSnap() { pc::Machine::current().exitProgram(kInterruptedStatus); }

// Says once, on the error stream, that the program ended before the picture
// was saved: a break, a termination or another signal (a closed pipe aside,
// which ends it quietly). The temporary file goes with PictureFile's action.
struct SnapProgress {
  bool running = true;
  bool barMidLine = false;  // the progress bar's line has no line break yet
};

void sayInterrupted(const SnapProgress& progress) {
  int status = pc::Machine::current().exitStatus();
  if (!progress.running || status <= 0 || status == 128 + SIGPIPE) return;
  std::string cause = "interrupted";
  if (status != kInterruptedStatus && status > 128) {
    const char* name = sigabbrev_np(status - 128);
    cause = name ? std::string("ended by SIG") + name : "ended by signal " + std::to_string(status - 128);
  }
  pc::printErr("%szorvath: %s; no picture saved\n", progress.barMidLine ? "\n" : "", cause.c_str());
}

}  // namespace

int runSnap(const host::HostOptions& options, const guider::GuiderConfig& setUp) {
  return runSnap(options, setUp, ::isatty(2) == 1);
}

int runSnap(const host::HostOptions& options, bool showProgress) {
  guider::GuiderConfig setUp;
  readGuiderConfig(setUp);
  return runSnap(options, setUp, showProgress);
}

int runSnap(const host::HostOptions& options, const guider::GuiderConfig& setUp, bool showProgress) {
  // The camera counts whole hundredths: the nearest is what it is told.
  // One it cannot count is refused before anything is sent.
  const std::uint16_t hundredths = guider::exposureHundredths(options.exposure);
  if (hundredths == 0) {
    failWith(kExposureRange);
    return 1;
  }
  std::string error;
  PictureFile file(options.snapPath);
  if (!file.open(error)) {  // before the exposure, not after a long wait
    failWith(error);
    return 1;
  }
  auto snapProgress = std::make_shared<SnapProgress>();
  struct Settled {  // however runSnap returns, an ending later is not the snap's
    std::shared_ptr<SnapProgress> p;
    ~Settled() {
      p->running = false;
      pc::Machine::current().setHostBreakHook(nullptr);
    }
  } settled{snapProgress};
  pc::ExitActionHandle sayItOnTheWayOut =
      pc::Machine::current().holdExitAction([snapProgress] { sayInterrupted(*snapProgress); });
  pc::Machine::current().setHostBreakHook(endInterruptedSnap);

  guider::St4Guider* g = guider::St4Guider::create();
  if (!g) {
    failWith("not enough memory for the driver");
    return 1;
  }
  if (!g->imageBuffer()) {
    failWith("not enough memory for the image");
    guider::St4Guider::destroy(g);
    return 1;
  }

  FrameTaking taking;
  taking.showProgress = showProgress;
  taking.barMidLine = &snapProgress->barMidLine;
  guider::FrameFacts facts;
  const guider::FrameResult result = takeFrameShown(*g, hundredths, taking, facts);
  if (result != guider::FrameResult::ok) {
    guider::St4Guider::destroy(g);
    failWith(frameFailure(result, facts));
    return 1;
  }
  const double exposure = static_cast<double>(hundredths) / 100.0;

  // The image is written out before the driver, which owns it, goes.
  const bool ok = file.save(g->imageBuffer(), facts.exposureStart, exposure, setUp, error);
  guider::St4Guider::destroy(g);
  if (!ok) {
    file.discard();
    if (!error.empty()) failWith(error);
    return 1;
  }
  // The exposure as the camera was told it (whole hundredths), the download
  // as long as it took here: over a line that stays at 9600 baud (raw TCP)
  // it takes six times as long, and this is where that shows.
  pc::printOut("saved %s: %d x %d, %.2f s exposure, %.1f s download\n", options.snapPath.c_str(), guider::kChipColumns,
               guider::kChipLines, exposure, facts.downloadSeconds);
  return 0;
}

}  // namespace host

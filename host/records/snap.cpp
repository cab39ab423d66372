#include "host/records/snap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <memory>
#include <string>
#include <vector>

#include "guider/st4_guider.h"
#include "host/records/fits_frame.h"
#include "pc/console.h"
#include "host/records/output_file.h"
#include "pc/machine.h"
#include "pc/services.h"
#include "serial/serial_line.h"

namespace {

constexpr int kPgmMaxval = 255;
constexpr std::uint8_t kLineCommandBase = 0x40;

// waitIdle gives up after its 399 polls (some 25 s at 9600 baud); a longer
// exposure is still running then. The snap keeps waiting while the camera
// answers, until the exposure time and this much more have passed.
constexpr double kExposureGraceSeconds = 10.0;

// The picture's temporary file beside its final name: same directory, so
// the rename is atomic and never crosses file systems. A Ctrl-Break or a
// termination ends the program without returning here; the machine's exit
// actions then remove the temporary file too.
class PendingFile {
 public:
  explicit PendingFile(std::string finalPath)
      : final_(std::move(finalPath)), temp_(std::make_shared<std::string>()) {
    std::shared_ptr<std::string> pending = temp_;
    pc::Machine::current().addExitAction([pending] {
      if (!pending->empty()) ::unlink(pending->c_str());
    });
  }
  ~PendingFile() { discard(); }

  bool open(std::string& error) {
    // Before anything else, not after the whole exposure and download: a
    // target the rename could never replace, or must not.
    if (!pictureTarget(final_, target_, error)) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name =
          target_ + ".part" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
      fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ >= 0) {
        *temp_ = name;
        return true;
      }
      if (errno != EEXIST) break;
    }
    error = "cannot write " + final_ + ": " + std::strerror(errno);
    return false;
  }

  bool writeAll(const std::uint8_t* data, std::size_t n, std::string& error) {
    while (n > 0) {
      ssize_t w = ::write(fd_, data, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        error = "cannot write " + final_ + ": " + std::strerror(errno);
        return false;
      }
      data += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }

  bool commit(std::string& error) {
    int fd = fd_;
    fd_ = -1;
    // A picture replaced keeps its mode, so that a private one stays private,
    // and its owner where that may be given (as root); the owner first,
    // since a change of owner clears the set-id bits.
    struct stat old;
    bool ok = true;
    int failure = 0;
    if (::lstat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
      if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Not ours to give away: the picture stays the user's own.
      }
      if (::fchmod(fd, old.st_mode & 07777) != 0) ok = false, failure = errno;
    }
    if (ok && ::fsync(fd) != 0) ok = false, failure = errno;
    if (::close(fd) != 0 && ok) ok = false, failure = errno;
    // Looked at again: something else may have been put there during the
    // exposure, and it must not be replaced either.
    struct stat st;
    bool replaceable = !ok || ::lstat(target_.c_str(), &st) != 0 || S_ISREG(st.st_mode);
    if (!replaceable) {
      error = "cannot write " + final_ + ": it is " + host::fileKind(st.st_mode) + ", not a regular file";
      return false;
    }
    if (ok && ::rename(temp_->c_str(), target_.c_str()) != 0) ok = false, failure = errno;
    if (!ok) {
      error = "cannot write " + final_ + ": " + std::strerror(failure);
      return false;  // the temporary file goes with discard()
    }
    temp_->clear();
    return true;
  }

  void discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_->empty()) ::unlink(temp_->c_str());
    temp_->clear();
  }

 private:
  std::string final_;   // as given, for the messages
  std::string target_;  // where it leads
  std::shared_ptr<std::string> temp_;  // shared with the exit action; empty once settled
  int fd_ = -1;
};

// Draws "\r[####....]  L/165 lines" on the error stream as the line commands
// go out: each is sent as the same byte twice, which no packet of the
// download does, so a repeated command byte marks the next line. The bar
// watches the wire through the machine's observer, which nothing else uses
// in a snap.
class ProgressBar {
 public:
  explicit ProgressBar(bool enabled) : enabled_(enabled) {}
  ~ProgressBar() { stop(); }

  void start() {
    if (!enabled_) return;
    pc::Machine::current().setWireObserver([this](char dir, std::uint8_t b) { onByte(dir, b); });
    draw(0);
  }
  // `complete`: every line has arrived, which no command byte tells.
  void stop(bool complete = false) {
    if (!enabled_ || !running_) return;
    pc::Machine::current().setWireObserver({});
    if (complete) draw(kChipLines);
    pc::printErr("\n");
    running_ = false;
  }

 private:
  void onByte(char dir, std::uint8_t b) {
    if (dir != '>') return;
    bool command = b >= kLineCommandBase && b < kLineCommandBase + kChipLines;
    if (command && last_ == b) {
      draw(b - kLineCommandBase);  // the lines before this one have arrived
      last_ = -1;
    } else {
      last_ = b;
    }
  }
  void draw(int lines) {
    running_ = true;
    constexpr int kCells = 40;
    char bar[kCells + 1];
    int filled = lines * kCells / kChipLines;
    for (int i = 0; i < kCells; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kCells] = 0;
    pc::printErr("\r[%s] %3d/%d lines", bar, lines, kChipLines);
  }

  bool enabled_;
  bool running_ = false;
  int last_ = -1;
};

void failWith(const std::string& message) { pc::printErr("zorvath: %s\n", message.c_str()); }

// A snap cut short by Ctrl-C ends with the shell's status for SIGINT, like
// any command line tool, instead of MS-DOS's 0 for a Ctrl-Break exit.
constexpr int kInterruptedStatus = 128 + SIGINT;

int endInterruptedSnap() { pc::Machine::current().exitProgram(kInterruptedStatus); }

// Says once, on the error stream, that the program ended before the picture
// was saved: a break, a termination or another signal (a closed pipe aside,
// which ends it quietly). The temporary file goes with PendingFile's action.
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

// The camera's link back to 9600 baud on a way out that does not return
// through runSnap (Ctrl-C, a termination, another signal) while the fast
// link is up: one write packet, a few milliseconds at 57600, its answer
// waited for only briefly. A camera left at 57600 would not be found by
// the next session on a line that cannot change speed.
struct FastLink {
  St4Guider* guider = nullptr;  // set while camera and PC are at 57600
};

void putLinkBackOnTheWayOut(const FastLink& link) {
  St4Guider* g = link.guider;
  if (!g) return;
  std::uint8_t selector = kLinkSpeed9600;
  g->shortTimeout = 1;
  g->writeBlock(kLinkSpeed, &selector, 1);
  g->shortTimeout = 0;
}

// Whether the fast link can be had: a far end that cannot change the
// line's speed (raw TCP) keeps the download at 9600 baud. A whole raw frame
// is 165 lines of some 196 bytes, 11 bits each: 37 s at 9600, 6 at 57600.
bool farEndSetsSpeed() {
  pc::FarEnd* far = pc::Machine::current().uart().farEnd();
  return !far || far->setsLineSpeed();
}

// Exposes and waits for the camera to report the end. False with `error`
// set when the camera does not answer or the exposure does not end.
bool exposeAndWait(St4Guider& g, float seconds, std::string& error) {
  double giveUpAt = pc::processSeconds() + static_cast<double>(seconds) + kExposureGraceSeconds;
  std::uint8_t status = g.expose(0, seconds);
  while (status != 0) {
    std::uint8_t mode = 0;
    if (g.readBlock(kModeByte, &mode, 1) != 0) {
      error = "no answer from the camera";
      return false;
    }
    if (pc::processSeconds() >= giveUpAt) {
      error = "the camera did not end its exposure";
      return false;
    }
    status = g.waitIdle();
  }
  return true;
}

// Each line of the download is asked for up to this many times: a byte lost
// or garbled on the fast link costs that line again, not the picture.
constexpr int kTriesPerLine = 3;
// Before a line is asked again, what the camera was still sending of the
// broken one is let go by: the line must have been quiet this long (many
// characters' time at 9600 baud), for a second at the most.
constexpr double kSettleSeconds = 0.05;
constexpr double kLongestSettleSeconds = 1.0;

void letTheLineSettle(St4Guider& g) {
  const double until = pc::processSeconds() + kLongestSettleSeconds;
  while (pc::processSeconds() < until) {
    pc::sleepSeconds(kSettleSeconds);
    if (serialGetByte() == kNoByte) return;
    g.flushInput();
  }
}

// Downloads every line at full width, asking again from a line that failed
// (its echo lost or wrong, bytes that did not come). Returns how many lines,
// from the first, are in the buffer whole; `failedLine` is the one that was
// given up on after kTriesPerLine tries.
int downloadFrame(St4Guider& g, int& failedLine) {
  int line = 0;
  int tries = 0;  // of the line at `line`
  while (line < kChipLines) {
    const int stored = g.readImageLines(static_cast<std::int16_t>(line), 0, kChipLines, kChipColumns - 1, 1);
    line += stored;
    if (line >= kChipLines) break;
    // A key at the field view: no more asking, also when it came while the
    // line failed (its time-outs are seconds of a silent camera).
    if (g.downloadStopped || (g.stopDownload && g.stopDownload())) {
      g.downloadStopped = true;
      failedLine = line;
      return line;
    }
    tries = stored > 0 ? 1 : tries + 1;
    if (tries >= kTriesPerLine) {
      failedLine = line;
      return line;
    }
    letTheLineSettle(g);
  }
  return kChipLines;
}

}  // namespace

const char* const kExposureRange =
    "--exposure needs seconds from 0.01 to 655.35 (the camera counts hundredths of a second in 16 bits)";

long exposureHundredths(double seconds) {
  if (!(seconds > 0) || !std::isfinite(seconds)) return 0;
  double h = std::round(seconds * 100.0);
  return h >= 1 && h <= 65535 ? static_cast<long>(h) : 0;
}

bool takeFrame(St4Guider& guider, float exposureSeconds, FrameTaking& taking, std::string& error) {
  St4Guider* g = &guider;
  error.clear();
  // The camera counts whole hundredths: the nearest is what it is told,
  // sent as a value the driver's truncation keeps (0.29 s is 29, not 28).
  const long hundredths = exposureHundredths(exposureSeconds);
  if (hundredths == 0) {
    error = kExposureRange;
    return false;
  }
  taking.exposureHundredths = hundredths;
  // A silent camera would otherwise cost the whole exposure poll to find out.
  std::uint8_t version = 0;
  if (g->readBlock(kFirmwareVersion, &version, 1) != 0) {
    error = "no answer from the camera";
    return false;
  }
  const float exposure = static_cast<float>((static_cast<double>(hundredths) + 0.5) / 100.0);
  taking.exposureStart = pc::utcSeconds();
  if (!exposeAndWait(*g, exposure, error)) return false;

  // However the program ends while the link is fast (Ctrl-C, a signal, a
  // failed download), the camera is told to go back to 9600 on the way out.
  auto fastLinkKept = std::make_shared<FastLink>();
  pc::Machine::current().addExitAction([fastLinkKept] { putLinkBackOnTheWayOut(*fastLinkKept); });
  FastLink& fastLink = *fastLinkKept;
  if (farEndSetsSpeed()) {
    // Set first: interrupted halfway, the camera may have switched already,
    // and "go to 9600" is harmless to one that has not.
    fastLink.guider = g;
    g->setLinkFast();
  } else {
    pc::printErrWrapped("zorvath: %s cannot change the line's speed: the picture comes at 9600 baud, "
                 "in up to about 36 s instead of 6\n",
                 pc::com1Description().empty() ? "COM1" : pc::com1Description().c_str());
  }
  ProgressBar progress(taking.showProgress);
  progress.start();
  if (taking.barMidLine) *taking.barMidLine = taking.showProgress;
  g->stopDownload = taking.stop;
  int failedLine = -1;
  const double downloadStart = pc::processSeconds();
  const int whole = downloadFrame(*g, failedLine);
  taking.downloadSeconds = pc::processSeconds() - downloadStart;
  g->stopDownload = nullptr;
  const bool complete = whole == kChipLines;
  progress.stop(complete);
  if (taking.barMidLine) *taking.barMidLine = false;
  if (fastLink.guider) {
    g->setLinkSlow();
    fastLink.guider = nullptr;
  }
  if (complete) return true;
  if (g->downloadStopped) {
    error = "the download was stopped";
  } else {
    const int missing = kChipLines - whole;
    error = "the download gave up at line " + std::to_string(failedLine) + " after " +
            std::to_string(kTriesPerLine) + " tries: " + std::to_string(missing) + " of " +
            std::to_string(kChipLines) + " lines (" + std::to_string(missing * kChipColumns) +
            " bytes) missing";
  }
  return false;
}

bool pictureTarget(const std::string& path, std::string& target, std::string& error) {
  auto fail = [&](const std::string& why) {
    error = "cannot write " + path + ": " + why;
    return false;
  };
  // Links are followed one at a time, as the kernel would, so that the
  // file at the end of them is known even when it does not exist yet.
  std::string p = path;
  for (int links = 0;; ++links) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) {
      if (errno != ENOENT) return fail(std::strerror(errno));
      break;  // nothing there yet: the picture is made there
    }
    if (S_ISLNK(st.st_mode)) {
      if (links >= 40) return fail(std::strerror(ELOOP));
      char link[4096];
      ssize_t n = ::readlink(p.c_str(), link, sizeof link - 1);
      if (n < 0) return fail(std::strerror(errno));
      std::string to(link, static_cast<std::size_t>(n));
      std::size_t slash = p.rfind('/');
      p = to[0] == '/' || slash == std::string::npos ? to : p.substr(0, slash + 1) + to;
      continue;
    }
    if (S_ISDIR(st.st_mode)) return fail(std::strerror(EISDIR));
    if (!S_ISREG(st.st_mode)) return fail(std::string("it is ") + host::fileKind(st.st_mode) + ", not a regular file");
    break;
  }
  std::size_t slash = p.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  char real[PATH_MAX];
  if (!::realpath(dir.c_str(), real)) return fail(std::strerror(errno));
  target = std::string(real) + (std::strcmp(real, "/") == 0 ? "" : "/") + name;
  return true;
}

int runSnap(const HostOptions& options) { return runSnap(options, ::isatty(2) == 1); }

int runSnap(const HostOptions& options, bool showProgress) {
  // The camera counts whole hundredths: the nearest is what it is told,
  // sent as a value the driver's truncation keeps (0.29 s is 29, not 28).
  // One it cannot count is refused before anything is sent.
  const long hundredths = exposureHundredths(options.exposure);
  if (hundredths == 0) {
    failWith(kExposureRange);
    return 1;
  }
  std::string error;
  PendingFile file(options.snapPath);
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
  pc::Machine::current().addExitAction([snapProgress] { sayInterrupted(*snapProgress); });
  pc::Machine::current().setHostBreakHook(endInterruptedSnap);

  St4Guider* g = St4Guider::create();
  if (!g) {
    failWith("not enough memory for the driver");
    return 1;
  }
  if (!g->imageBuffer()) {
    failWith("not enough memory for the image");
    St4Guider::destroy(g);
    return 1;
  }

  FrameTaking taking;
  taking.showProgress = showProgress;
  taking.barMidLine = &snapProgress->barMidLine;
  if (!takeFrame(*g, static_cast<float>(options.exposure), taking, error)) {
    St4Guider::destroy(g);
    if (!error.empty()) failWith(error);
    return 1;
  }
  (void)hundredths;  // refused above before anything was opened; takeFrame sends the same
  const double exposureStart = taking.exposureStart;

  bool ok = false;
  if (isFitsPath(options.snapPath)) {
    FitsFrameInfo info{exposureStart, static_cast<double>(taking.exposureHundredths) / 100.0,
                       guideFocalLengthFromConfig(), orientationFromConfig()};
    std::vector<std::uint8_t> fits;
    ok = encodeFitsFrame(g->imageBuffer(), info, fits, error) &&
         file.writeAll(fits.data(), fits.size(), error) && file.commit(error);
  } else {
    // The image is copied out before the driver, which owns it, goes.
    std::string header = "P5\n" + std::to_string(kChipColumns) + " " + std::to_string(kChipLines) +
                         "\n" + std::to_string(kPgmMaxval) + "\n";
    ok =
        file.writeAll(reinterpret_cast<const std::uint8_t*>(header.data()), header.size(), error) &&
        file.writeAll(g->imageBuffer(), kImageBytes, error) && file.commit(error);
  }
  St4Guider::destroy(g);
  if (!ok) {
    file.discard();
    if (!error.empty()) failWith(error);
    return 1;
  }
  // The exposure as the camera was told it (whole hundredths), the download
  // as long as it took here: over a line that stays at 9600 baud (raw TCP)
  // it takes six times as long, and this is where that shows.
  pc::printOut("saved %s: %d x %d, %.2f s exposure, %.1f s download\n", options.snapPath.c_str(), kChipColumns,
               kChipLines, static_cast<double>(taking.exposureHundredths) / 100.0, taking.downloadSeconds);
  return 0;
}

bool isPictureName(const std::string& path) {
  constexpr const char* kPgm = ".pgm";
  std::size_t n = std::strlen(kPgm);
  bool pgm = path.size() > n && strcasecmp(path.c_str() + path.size() - n, kPgm) == 0;
  return pgm || isFitsPath(path);
}

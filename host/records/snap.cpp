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

namespace host {

namespace {

constexpr int kPgmMaxval = 255;

// The picture's temporary file beside its final name: same directory, so
// the rename is atomic and never crosses file systems. A Ctrl-Break or a
// termination ends the program without returning here; the machine's exit
// actions then remove the temporary file too.
class PendingFile {
 public:
  explicit PendingFile(std::string finalPath)
      : final_(std::move(finalPath)), temp_(std::make_shared<std::string>()) {
    std::shared_ptr<std::string> pending = temp_;
    removeOnTheWayOut_ = pc::Machine::current().holdExitAction([pending] {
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
  pc::ExitActionHandle removeOnTheWayOut_;
};

// Draws "\r[####....]  L/165 lines" on the error stream as the download
// asks for each line (the lines before it have arrived), and the whole bar
// when every line has.
class ProgressBar {
 public:
  explicit ProgressBar(bool enabled) : enabled_(enabled) {}
  ~ProgressBar() { stop(); }

  void start() {
    if (enabled_) draw(0);
  }
  void lineAsked(int line) {
    if (enabled_ && running_) draw(line);
  }
  // `complete`: every line has arrived, which no line asked for tells.
  void stop(bool complete = false) {
    if (!enabled_ || !running_) return;
    if (complete) draw(guider::kChipLines);
    pc::printErr("\n");
    running_ = false;
  }

 private:
  void draw(int lines) {
    running_ = true;
    constexpr int kCells = 40;
    char bar[kCells + 1];
    int filled = lines * kCells / guider::kChipLines;
    for (int i = 0; i < kCells; ++i) bar[i] = i < filled ? '#' : '.';
    bar[kCells] = 0;
    pc::printErr("\r[%s] %3d/%d lines", bar, lines, guider::kChipLines);
  }

  bool enabled_;
  bool running_ = false;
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

}  // namespace

const char* const kExposureRange =
    "--exposure needs seconds from 0.01 to 655.35 (the camera counts hundredths of a second in 16 bits)";

guider::FrameResult takeFrameShown(guider::St4Guider& guider, std::uint16_t hundredths,
                                   const FrameTaking& taking, guider::FrameFacts& facts) {
  ProgressBar progress(taking.showProgress);
  guider::FrameHooks hooks;
  hooks.downloadBegins = [&](bool fastLink) {
    if (!fastLink) {
      pc::printErrWrapped("zorvath: %s cannot change the line's speed: the picture comes at 9600 baud, "
                   "in up to about 36 s instead of 6\n",
                   pc::com1Description().empty() ? "COM1" : pc::com1Description().c_str());
    }
    progress.start();
    if (taking.barMidLine) *taking.barMidLine = taking.showProgress;
  };
  hooks.lineAsked = [&](int line) { progress.lineAsked(line); };
  hooks.stopAsked = taking.stop;
  hooks.downloadEnds = [&](bool complete) {
    progress.stop(complete);
    if (taking.barMidLine) *taking.barMidLine = false;
  };
  return guider::takeFrame(guider, hundredths, hooks, &facts);
}

std::string frameFailure(guider::FrameResult result, const guider::FrameFacts& facts) {
  switch (result) {
    case guider::FrameResult::ok:
      return "";
    case guider::FrameResult::noAnswer:
      return "no answer from the camera";
    case guider::FrameResult::exposureNeverEnded:
      return "the camera did not end its exposure";
    case guider::FrameResult::stopped:
      return "the download was stopped";
    case guider::FrameResult::refused:
      return kExposureRange;
    case guider::FrameResult::lineGaveUp:
      break;
  }
  const int missing = guider::kChipLines - facts.wholeLines;
  return "the download gave up at line " + std::to_string(facts.failedLine) + " after " +
         std::to_string(guider::kFrameTriesPerLine) + " tries: " + std::to_string(missing) + " of " +
         std::to_string(guider::kChipLines) + " lines (" + std::to_string(missing * guider::kChipColumns) +
         " bytes) missing";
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
  // The camera counts whole hundredths: the nearest is what it is told.
  // One it cannot count is refused before anything is sent.
  const std::uint16_t hundredths = guider::exposureHundredths(options.exposure);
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
  const double exposureStart = facts.exposureStart;
  const double exposure = static_cast<double>(hundredths) / 100.0;

  bool ok = false;
  if (isFitsPath(options.snapPath)) {
    FitsFrameInfo info{exposureStart, exposure,
                       guideFocalLengthFromConfig(), orientationFromConfig()};
    std::vector<std::uint8_t> fits;
    ok = encodeFitsFrame(g->imageBuffer(), info, fits, error) &&
         file.writeAll(fits.data(), fits.size(), error) && file.commit(error);
  } else {
    // The image is copied out before the driver, which owns it, goes.
    std::string header = "P5\n" + std::to_string(guider::kChipColumns) + " " +
                         std::to_string(guider::kChipLines) + "\n" + std::to_string(kPgmMaxval) + "\n";
    ok =
        file.writeAll(reinterpret_cast<const std::uint8_t*>(header.data()), header.size(), error) &&
        file.writeAll(g->imageBuffer(), guider::kImageBytes, error) && file.commit(error);
  }
  guider::St4Guider::destroy(g);
  if (!ok) {
    file.discard();
    if (!error.empty()) failWith(error);
    return 1;
  }
  // The exposure as the camera was told it (whole hundredths), the download
  // as long as it took here: over a line that stays at 9600 baud (raw TCP)
  // it takes six times as long, and this is where that shows.
  pc::printOut("saved %s: %d x %d, %.2f s exposure, %.1f s download\n", options.snapPath.c_str(),
               guider::kChipColumns, guider::kChipLines, exposure, facts.downloadSeconds);
  return 0;
}

bool isPictureName(const std::string& path) {
  constexpr const char* kPgm = ".pgm";
  std::size_t n = std::strlen(kPgm);
  bool pgm = path.size() > n && strcasecmp(path.c_str() + path.size() - n, kPgm) == 0;
  return pgm || isFitsPath(path);
}

}  // namespace host

#include "host/records/snap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <memory>
#include <string>
#include <vector>

#include "guider/st4_guider.h"
#include "host/records/fits_frame.h"
#include "pc/text_console.h"
#include "host/records/output_file.h"
#include "pc/machine.h"
#include "pc/pc_services.h"
#include "serial/serial_line.h"

namespace host {

namespace {

constexpr int kPgmMaxval = 255;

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
  // What COM1's far end can do (none attached: a line that follows the UART).
  pc::Machine& machine = pc::Machine::current();
  const pc::FarEnd* far = machine.uart().farEnd();
  const guider::LinkCapabilities link{!far || far->setsLineSpeed()};
  return guider::takeFrame(guider, hundredths, link, machine, hooks, &facts);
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

// The temporary file is beside the final name: same directory, so the
// rename is atomic and never crosses file systems. A Ctrl-Break or a
// termination ends the program without returning to the owner; the
// machine's exit actions then remove the temporary file too.
PictureFile::PictureFile(std::string path) : final_(std::move(path)), temp_(std::make_shared<std::string>()) {
  std::shared_ptr<std::string> pending = temp_;
  removeOnTheWayOut_ = pc::Machine::current().holdExitAction([pending] {
    if (!pending->empty()) ::unlink(pending->c_str());
  });
}

PictureFile::~PictureFile() { discard(); }

bool PictureFile::open(std::string& error) {
  // Before anything else, not after the whole exposure and download: a
  // target the rename could never replace, or must not.
  if (!pictureTarget(final_, target_, error)) return false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = target_ + ".part" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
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

bool PictureFile::save(const std::uint8_t* image, double exposureStart, double exposureSeconds,
                       const guider::GuiderConfig& setUp, std::string& error) {
  if (isFitsPath(final_)) {
    FitsFrameInfo info{exposureStart, exposureSeconds, guideFocalLengthOf(setUp), orientationOf(setUp)};
    std::vector<std::uint8_t> fits;
    return encodeFitsFrame(image, info, fits, error) && writeAll(fits.data(), fits.size(), error) &&
           commit(error);
  }
  std::string header = "P5\n" + std::to_string(guider::kChipColumns) + " " + std::to_string(guider::kChipLines) + "\n" +
                       std::to_string(kPgmMaxval) + "\n";
  return writeAll(reinterpret_cast<const std::uint8_t*>(header.data()), header.size(), error) &&
         writeAll(image, guider::kImageBytes, error) && commit(error);
}

bool PictureFile::writeAll(const std::uint8_t* data, std::size_t n, std::string& error) {
  while (n > 0) {
    ssize_t w = ::write(fd_, data, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      error = "cannot write " + final_ + ": " + std::strerror(w < 0 ? errno : EIO);
      return false;
    }
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool PictureFile::commit(std::string& error) {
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

void PictureFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_->empty()) ::unlink(temp_->c_str());
  temp_->clear();
}

bool isPictureName(const std::string& path) {
  constexpr const char* kPgm = ".pgm";
  std::size_t n = std::strlen(kPgm);
  bool pgm = path.size() > n && strcasecmp(path.c_str() + path.size() - n, kPgm) == 0;
  return pgm || isFitsPath(path);
}

}  // namespace host

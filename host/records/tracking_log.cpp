#include "host/records/tracking_log.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/records/output_file.h"
#include "host/process/outputs.h"
#include "host/version.h"
#include "motion/text.h"
#include "pc/pc_services.h"

namespace host {

double wallClockSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// 59.9996 s becomes 60000 ms and so second 60 with .000. Without `milliseconds` the remainder is
// dropped after that rounding: 59.9994 gives second 59.
std::string isoUtc(double epochSeconds, bool milliseconds) {
  // Rounded to the millisecond first, so that .9996 becomes the next second.
  long long ms = std::llround(epochSeconds * 1000.0);
  std::string text = motion::utcCalendarText(ms / 1000, "%Y-%m-%dT%H:%M:%S");
  if (milliseconds) {
    char fraction[16];
    std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(ms % 1000));
    text += fraction;
  } else {
    text += "Z";
  }
  return text;
}

// A field as CSV has it: quoted, its quotes doubled, when it holds a
// comma, a quote or a line break (a reason in plain words may).
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char ch : text) {
    if (ch == '"') quoted += '"';
    quoted += ch;
  }
  return quoted + "\"";
}

// The thread is joined before the close, so it can't sync a descriptor number that has been closed
// or reused.
TrackingLog::~TrackingLog() {
  stopSyncing();
  if (fd_ >= 0) ::close(fd_);
}

// The flags are reset without the lock because no thread runs yet. An earlier one must have been
// joined: assigning over a joinable std::thread ends the program.
void TrackingLog::startSyncing() {
  stopping_ = false;
  dirty_ = false;
  syncError_ = 0;
  syncer_ = std::thread([this] { syncLoop(); });
}

// Does nothing without a running thread, so fail() and then the destructor may both call it. The
// lock is released before join(), since the thread needs it to wake and see the flag.
void TrackingLog::stopSyncing() {
  if (!syncer_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(syncMutex_);
    stopping_ = true;
  }
  syncWake_.notify_one();
  syncer_.join();
}

void TrackingLog::syncLoop() {
  std::unique_lock<std::mutex> lock(syncMutex_);
  while (true) {
    syncWake_.wait(lock, [this] { return dirty_ || stopping_; });
    // Stops only when nothing is dirty: a row marked just before the stop still gets its sync, and
    // the next pass returns.
    if (!dirty_ && stopping_) return;
    // Cleared before the sync, so a row written while it runs sets the flag again and gets
    // another. Rows that arrive during one sync share the next.
    dirty_ = false;
    const int fd = fd_;
    lock.unlock();
    // EINVAL means the descriptor can't be synced at all, which is no lost data. The first error
    // is kept for write() to find.
    if (::fdatasync(fd) != 0 && errno != EINVAL && syncError_ == 0) syncError_ = errno;
    lock.lock();
  }
}

bool TrackingLog::open(const std::string& path, double wallEpoch, std::string& error) {
  std::string why;
  int fd = openForAppend(path, false, why);
  if (fd < 0) {
    error = "cannot open log file " + path + ": " + why;
    return false;
  }
  // Reached only once the new file is open, so a failed open leaves the current log running.
  stopSyncing();
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  startSyncing();
  path_ = path;
  wallEpoch_ = wallEpoch;
  // Pairs the process clock with wallEpoch_; row times are worked out from the two. With epoch
  // 1000, clock 5 at opening, a run begun at 12 and a cycle 30 s into it, the row says 1037.
  clockAtOpen_ = pc::processSeconds();
  failed_ = false;
  return true;
}

void TrackingLog::write(const std::string& text) {
  PipeSignalHeld quiet;  // a log FIFO whose reader left fails, not the program
  if (fd_ < 0) return;
  // Where the line starts, so that one cut short can be taken back: the
  // log then ends with the last whole row.
  const off_t before = ::lseek(fd_, 0, SEEK_END);
  const char* p = text.data();
  std::size_t left = text.size();
  int error = 0;
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // A sync that failed since the last row: the rows may not be on the disk.
  if (error == 0) error = syncError_.load();
  if (error == 0) {
    {
      std::lock_guard<std::mutex> lock(syncMutex_);
      dirty_ = true;
    }
    syncWake_.notify_one();
    return;
  }
  // A row begun at offset 1000 and cut short after 30 bytes is removed by truncating to 1000. A
  // row written whole goes too when the error came from an earlier sync.
  if (before >= 0 && ::ftruncate(fd_, before) == 0) ::fdatasync(fd_);
  fail(error);
}

void TrackingLog::fail(int error) {
  stopSyncing();
  ::close(fd_);
  fd_ = -1;
  failed_ = true;
  reportOutputFailure("cannot write log file " + path_ + ": " + std::strerror(error));
}

void TrackingLog::runStarted(const console::TrackingRunStart& s) {
  if (fd_ < 0) return;
  runStart_ = pc::processSeconds();
  struct stat st;
  bool first = ::fstat(fd_, &st) == 0 && st.st_size == 0;
  const std::string motionLine =
      s.motionSource.empty()
          ? std::string()
          : "# motion worked out every 5 minutes from " + s.motionSource.substr(0, 600) + "\n";
  char text[2048];
  std::snprintf(text, sizeof text,
                "%s# %s tracking run, started %s (UTC)\n"
                "# focal length %d mm, orientation %d, scale %.3f arcsec/pixel\n"
                "# comet %.3f arcsec/min at position angle %.2f, one step every %.2f s\n"
                "# guide star reference at the start: x %d, y %d\n"
                "%s"
                "utc,seconds,steps,target_x,target_y,read_x,read_y,comet_x,comet_y,offset_px,event,"
                "speed,pa,note\n",
                first ? "" : "\n", kProgramVersion,
                isoUtc(wallEpoch_ + (runStart_ - clockAtOpen_)).c_str(), s.focalLength, s.orientation,
                s.scale, static_cast<double>(s.speed), s.positionAngle, s.period, s.home.x, s.home.y, motionLine.c_str());
  write(text);
}

void TrackingLog::cycle(const console::TrackingCycle& c) {
  if (fd_ < 0) return;
  // No reading while the camera does not answer: empty fields, not the
  // 0s of a reply that never came.
  char reading[64] = ",,";
  if (c.readOk) {
    double offset = std::hypot(c.cometX - c.current.x, c.cometY - c.current.y);
    std::snprintf(reading, sizeof reading, "%d,%d,%.2f,%.2f,%.2f", c.current.x, c.current.y,
                  c.cometX, c.cometY, offset);
  } else {
    std::snprintf(reading, sizeof reading, ",,%.2f,%.2f,", c.cometX, c.cometY);
  }
  char text[320];
  std::snprintf(text, sizeof text, "%s,%.3f,%d,%d,%d,%s,%s,%.3f,%.2f,",
                isoUtc(wallEpoch_ + (runStart_ + c.sinceStart - clockAtOpen_)).c_str(), c.sinceStart,
                c.steps, c.target.x, c.target.y, reading, console::eventWord(c.event),
                static_cast<double>(c.speed), c.positionAngle);
  write(text + csvField(c.note.substr(0, 600)) + "\n");
}

}  // namespace host

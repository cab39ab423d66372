/*
 * Appends a mount run's comments, header and rows to a file as CSV. Both runStarted and event hand
 * finished text to write, which does nothing without an open descriptor, so open has to succeed
 * first. When a write fails, the descriptor is closed and later rows are dropped without another
 * report, while reportOutputFailure makes the program's final status nonzero.
 */
#include "host/mount/mount_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/process/outputs.h"
#include "host/records/output_file.h"
#include "host/records/tracking_log.h"

namespace host {

const char* eventWord(mount::FollowEventKind kind) {
  using K = mount::FollowEventKind;
  switch (kind) {
    case K::kLearning: return "learning";
    case K::kLearnt: return "learnt";
    case K::kWrongWay: return "wrong way";
    case K::kNothingMoved: return "nothing moved";
    case K::kFollowing: return "following";
    case K::kCycle: return "";
    case K::kReworked: return "reworked";
    case K::kPierSideChanged: return "pier side";
    case K::kTooFast: return "too fast";
    case K::kPulseRefused: return "pulse refused";
    case K::kNoMotion: return "no motion";
    case K::kBelowHorizon: return "below horizon";
    case K::kNotReady: return "not ready";
    case K::kLost: return "lost";
    case K::kStopped: return "stop";
  }
  return "";
}

MountLog::~MountLog() {
  if (fd_ >= 0) ::close(fd_);
}

bool MountLog::open(const std::string& path, std::string& error) {
  std::string why;
  fd_ = openForAppend(path, true, why);
  if (fd_ < 0) {
    error = "cannot open log file " + path + ": " + why;
    return false;
  }
  path_ = path;
  return true;
}

void MountLog::write(const std::string& text) {
  if (fd_ < 0) return;
  PipeSignalHeld held;
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    // A short write is carried on: if 60 of 100 bytes go out, the loop resumes at byte 60 with 40
    // left.
    const ssize_t n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Built before close, which may change errno; a write returning 0 sets none, so ENOSPC
      // stands in.
      reportOutputFailure("cannot write log file " + path_ + ": " +
                          std::strerror(n < 0 ? errno : ENOSPC));
      ::close(fd_);
      fd_ = -1;
      return;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

void MountLog::runStarted(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += "# " + l + "\n";
  text += "utc,seconds,ra,dec,ideal_ra,ideal_dec,offset_arcsec,pulse_ns_ms,pulse_we_ms,event,speed,pa\n";
  write(text);
}

void MountLog::event(const mount::FollowEvent& e, double runStartUtc) {
  if (fd_ < 0) return;
  const mount::FollowSample& s = e.sample;
  // A cycle's row carries its sample; an event's row the time it happened.
  const double utc = e.kind == mount::FollowEventKind::kCycle ? s.utc : runStartUtc + e.time;
  const bool pointing = e.kind == mount::FollowEventKind::kCycle;
  char row[512];
  if (pointing) {
    // Right ascension is in hours, so it gets one more decimal than declination: 1e-7 h is 0.0054
    // arcsec, 1e-6 degrees 0.0036.
    std::snprintf(row, sizeof row, "%s,%.3f,%.7f,%.6f,%.7f,%.6f,%.2f,%d,%d,%s,%.3f,%.2f\n", isoUtc(utc).c_str(),
                  s.seconds, s.reported.ra, s.reported.dec, s.idealRa, s.idealDec, s.offsetArcsec, s.pulseNsMs,
                  s.pulseWeMs, eventWord(e.kind), s.motion.speed, s.motion.positionAngle);
  } else {
    // Nine commas leave columns 2 to 9 empty, so the event word lands in column 10 as in the
    // header; a new column means changing both formats.
    std::snprintf(row, sizeof row, "%s,,,,,,,,,%s,%.3f,%.2f\n", isoUtc(utc).c_str(), eventWord(e.kind),
                  s.motion.speed, s.motion.positionAngle);
  }
  write(row);
}

}  // namespace host

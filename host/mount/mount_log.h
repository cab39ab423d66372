// zorvath --mount ... --log FILE: a record of following a mount, in rows of
// their own kind (the camera's tracking runs have theirs).
//
// Each run appends comment lines (starting with '#') saying what was
// followed, then a CSV header and one row for each half-second cycle and
// each event:
//
//   # zorvath 0.1.0 mount run, started 2027-01-04T13:14:05.123Z (UTC)
//   # mount "Telescope Simulator" at indi://127.0.0.1:7624
//   # comet 120.000 arcsec/min at position angle 45.00 (typed)
//   utc,seconds,ra,dec,ideal_ra,ideal_dec,offset_arcsec,pulse_ns_ms,pulse_we_ms,event,speed,pa
//
// utc: when; seconds: since following began; ra, dec: the pointing the
// mount reported, of date (hours, degrees); ideal_ra, ideal_dec: the comet's
// path at that report; offset_arcsec: the distance between them on the
// sky; pulse_ns_ms, pulse_we_ms: the pulses sent in the cycle (+ north,
// - south; + west, - east, as the mount names them); event: learnt, wrong
// way, reworked, pier side, too fast, pulse refused, lost, stop... (empty
// on a plain cycle); speed ("/min) and pa (degrees): the motion in force.
// A row of an event before following began, or after the mount was lost,
// leaves the pointing's columns empty rather than repeat an old pointing.
// Rows are written as they happen; a row that cannot be written ends the
// log (said once), and the run goes on.
#pragma once

#include <string>

#include "mount/follower.h"

namespace host {

class MountLog {
 public:
  MountLog() = default;
  ~MountLog();
  MountLog(const MountLog&) = delete;
  MountLog& operator=(const MountLog&) = delete;

  // False with `error` set: "cannot open log file PATH: REASON".
  bool open(const std::string& path, std::string& error);
  bool isOpen() const { return fd_ >= 0; }
  // The comment lines and the header; `lines` without their "# ".
  void runStarted(const std::vector<std::string>& lines);
  void event(const mount::FollowEvent& e, double runStartUtc);

 private:
  void write(const std::string& text);
  int fd_ = -1;
  std::string path_;
};

// The event column's words for an event.
const char* eventWord(mount::FollowEventKind kind);

}  // namespace host

// zorvath --log FILE: a record of the night, one block per tracking run.
//
// Each run appends some comment lines (starting with '#') that say what
// was tracked, then a CSV header and one row per cycle of the run:
//
//   # zorvath 0.1.0 tracking run, started 2026-12-22T21:14:05.123Z (UTC)
//   # focal length 500 mm, orientation 1, scale 6.068 arcsec/pixel
//   # comet 6.543 arcsec/min at position angle 235, one step every 55.63 s
//   # guide star reference at the start: x 100, y 80
//   utc,seconds,steps,target_x,target_y,read_x,read_y,comet_x,comet_y,offset_px,event,speed,pa,note
//   2026-12-22T21:14:06.123Z,1.000,0,100,80,100,80,100.01,80.01,0.01,,6.543,235.00,
//
// A row each second (event empty) and one for every step as it is made
// (event step). utc: when; seconds: since the run started; steps: made so
// far; target: the position written; read: the position read back from the
// camera (empty, with offset_px, while the camera does not answer: event
// camera lost); comet: where the comet ideally is on the chip; offset_px:
// the distance between comet and read; event: step, edge, camera lost,
// stop or nothing, and once each for the night's other moments: pause,
// set, rise, motion lost, motion given up, motion back; speed ("/min) and
// pa (degrees): the motion in force; note: those moments in plain words
// (from when and how long a pause, the steps caught up; when the comet
// crossed the horizon; why there is no motion, or the motion back), empty
// on the others, quoted as CSV quotes a field when it holds a comma. A
// run after the first is set off by an empty line, which also breaks a
// plotted line between runs.
//
// Times are the wall clock when the log was opened plus the process
// clock's seconds since then, so a scaled or virtual clock gives times
// that agree with the seconds column. Every line is handed to the file as
// it happens and flushed to the disk (fdatasync) by a thread of the log's
// own, so a disk that is slow to sync never holds up a step: a crash or a
// pulled plug loses at most the last moment's rows. A row that cannot be
// written or synced is reported once (host/process/outputs.h) and the log ends
// there; the run goes on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "console/tracking_record.h"

namespace host {

// Seconds since the epoch, with their fraction.
double wallClockSeconds();
// A CSV field: `text` as it is, or quoted when it holds a comma, a quote or
// a line break.
std::string csvField(const std::string& text);
// "2026-12-22T21:14:05.123Z", or without the milliseconds.
std::string isoUtc(double epochSeconds, bool milliseconds = true);

class TrackingLog : public console::TrackingRecorder {
 public:
  TrackingLog() = default;
  ~TrackingLog() override;
  TrackingLog(const TrackingLog&) = delete;
  TrackingLog& operator=(const TrackingLog&) = delete;

  // Opens `path` for appending (host/records/output_file.h: a regular file or none;
  // anything else is refused). `wallEpoch` is the wall clock now, a test's
  // fixed value or wallClockSeconds(). Needs the current machine's clock.
  // False with `error` set: "cannot open log file PATH: REASON".
  bool open(const std::string& path, double wallEpoch, std::string& error);

  void runStarted(const console::TrackingRunStart& start) override;
  void cycle(const console::TrackingCycle& cycle) override;

  bool failed() const { return failed_; }

 private:
  void write(const std::string& text);
  void fail(int error);
  void startSyncing();
  void stopSyncing();
  void syncLoop();

  int fd_ = -1;
  // The syncing thread: woken when a row has been written, it flushes the
  // file to the disk; an error it meets is reported by the next write.
  std::thread syncer_;
  std::mutex syncMutex_;
  std::condition_variable syncWake_;
  bool dirty_ = false;
  bool stopping_ = false;
  std::atomic<int> syncError_{0};
  std::string path_;
  double wallEpoch_ = 0;    // the wall clock when the log was opened
  double clockAtOpen_ = 0;  // the process clock then
  double runStart_ = 0;     // the process clock when the run started
  bool failed_ = false;
};

}  // namespace host

// zorvath --log: the record of each tracking run, written as the run goes,
// checked against what the screen showed of the same run on the virtual
// clock.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/tracking_plan.h"
#include "console/tracking_record.h"
#include "host/process/outputs.h"
#include "host/records/tracking_log.h"
#include "motion/motion.h"
#include "tests/console/console_rig.h"
#include "tests/console/run_events.h"
#include "tests/support/temp_dir.h"

namespace {

using console_testing::ConsoleRig;
using testing_support::TempDir;

// 2027-01-15T08:00:00Z: a fixed wall clock, so the times are known.
constexpr double kEpoch = 1800000000.0;

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::vector<std::string> fields(const std::string& row) {
  std::vector<std::string> f;
  std::size_t at = 0;
  for (std::size_t comma; (comma = row.find(',', at)) != std::string::npos; at = comma + 1)
    f.push_back(row.substr(at, comma - at));
  f.push_back(row.substr(at));
  return f;
}

// Seconds since the epoch of "2027-01-15T08:00:01.250Z".
double secondsOf(const std::string& utc) {
  int y, mo, d, h, mi, s, ms;
  char z = 0;
  if (std::sscanf(utc.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3d%c", &y, &mo, &d, &h, &mi, &s, &ms, &z) != 8 ||
      z != 'Z' || utc.size() != 24)
    return -1;
  tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return static_cast<double>(timegm(&t)) + ms / 1000.0;
}

// What the run reported, in order: refreshes (steps so far) and steps
// (where the camera had the guide star then).
struct Shown {
  bool status = false;
  int steps = 0;
  int x = -1, y = -1;
};

std::vector<Shown> runEvents(const console_testing::RunEvents& events) {
  std::vector<Shown> shown;
  for (const console::TrackingCycle& c : events.entries) {
    Shown e;
    if (c.stepped) {
      std::tie(e.x, e.y) = console_testing::RunEvents::readBack(c);
    } else if (c.event == console::TrackingEvent::kRefresh) {
      e.status = true;
      e.steps = c.steps;
    } else {
      continue;
    }
    shown.push_back(e);
  }
  return shown;
}

// The guide star's positions the screen showed, one a step.
std::vector<std::pair<int, int>> positionsShown(const std::string& out) {
  const std::string line = "Current GuideStar at: X:";
  std::vector<std::pair<int, int>> shown;
  for (std::size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) {
    int x = -1, y = -1;
    EXPECT_EQ(std::sscanf(out.c_str() + at + line.size(), "%d, Y:%d", &x, &y), 2);
    shown.emplace_back(x, y);
  }
  return shown;
}

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class TrackingLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    std::string error;
    ASSERT_TRUE(log_.open(path_, kEpoch, error)) << error;
    r_.state.services.recorder = &log_;
  }

  ConsoleRig r_;  // first: the log reads its machine's clock
  TempDir dir_{"trackinglog"};
  std::string path_ = dir_.file("night.csv");
  host::TrackingLog log_;
};

TEST_F(TrackingLogTest, ARowASecondAndOneAStepThatAgreeWithTheScreen) {
  r_.camera.setGuideStar(100, 80);
  r_.setComet(235, 60.0f);  // a step every 7.4 s
  r_.rig.keys().typeAt(r_.rig.clock().now() + 59.7, "x");
  console_testing::RunEvents events(r_.state, &log_);
  console::commandTrack(r_.state);
  const std::vector<Shown> screen = runEvents(events);
  ASSERT_EQ(screen.size(), 59u + 8u);  // 59 refreshes, 8 steps; the key at 59.7 s ends the run
  // The screen shows the same: a status row a refresh, a position a step.
  const std::string out = r_.rig.outAfterClear();
  EXPECT_EQ(countOf(out, "Step Interval Time(sec): "), 59);
  EXPECT_EQ(positionsShown(out), events.stepReadBacks());

  std::vector<std::string> lines = linesOf(dir_.read("night.csv"));
  ASSERT_EQ(lines.size(), 5 + screen.size() + 1);  // what, the header, the rows, the stop
  EXPECT_EQ(lines[0].rfind("# zorvath ", 0), 0u) << lines[0];
  const std::string started = " tracking run, started ";
  std::size_t at = lines[0].find(started);
  ASSERT_NE(at, std::string::npos) << lines[0];
  const std::string startUtc = lines[0].substr(at + started.size(), 24);
  EXPECT_EQ(lines[0].substr(at + started.size() + 24), " (UTC)");
  EXPECT_EQ(startUtc.substr(0, 11), "2027-01-15T");
  EXPECT_EQ(lines[1], "# focal length 500 mm, orientation 1, scale 6.068 arcsec/pixel");
  char comet[128];
  const double period = console::stepPeriod(60.0f, 500, 35);
  std::snprintf(comet, sizeof comet, "# comet 60.000 arcsec/min at position angle 235.00, one step every %.2f s",
                period);
  EXPECT_EQ(lines[2], comet);
  EXPECT_EQ(lines[3], "# guide star reference at the start: x 100, y 80");
  EXPECT_EQ(lines[4],
            "utc,seconds,steps,target_x,target_y,read_x,read_y,comet_x,comet_y,offset_px,event,speed,pa,note");

  int shownX = 100, shownY = 80, steps = 0;
  double lastSeconds = 0;
  const auto writes = r_.camera.guideStarWrites();
  for (std::size_t i = 0; i <= screen.size(); ++i) {
    SCOPED_TRACE(lines[5 + i]);
    std::vector<std::string> f = fields(lines[5 + i]);
    ASSERT_EQ(f.size(), 14u);
    EXPECT_EQ(f[13], "");  // a note only for the night's other moments
    const double seconds = std::stod(f[1]);
    // The wall-clock time moves with the seconds since the start.
    EXPECT_NEAR(secondsOf(f[0]) - secondsOf(startUtc), seconds, 0.0015);
    EXPECT_GE(seconds, lastSeconds);
    lastSeconds = seconds;
    if (i < screen.size()) {
      const Shown& e = screen[i];
      if (e.status) {
        EXPECT_EQ(f[10], "");
        EXPECT_EQ(std::stoi(f[2]), e.steps);
        // A refresh on every whole second of the run.
        EXPECT_NEAR(seconds, std::round(seconds), 0.001);
      } else {
        EXPECT_EQ(f[10], "step");
        shownX = e.x, shownY = e.y;
        ++steps;
        // Steps come one period apart on average, between the refreshes.
        EXPECT_NEAR(seconds, (steps - 0.5) * period, 0.5 * period);
        EXPECT_NE(std::round(seconds), seconds);
      }
      EXPECT_EQ(std::stoi(f[2]), steps);
    } else {
      EXPECT_EQ(f[10], "stop");
      EXPECT_EQ(std::stoi(f[2]), steps);
    }
    EXPECT_EQ(std::stoi(f[5]), shownX);
    EXPECT_EQ(std::stoi(f[6]), shownY);
    if (steps > 0) {
      EXPECT_EQ(std::stoi(f[3]), writes[steps - 1].first);
      EXPECT_EQ(std::stoi(f[4]), writes[steps - 1].second);
    }
    const double dx = std::stod(f[7]) - shownX, dy = std::stod(f[8]) - shownY;
    EXPECT_NEAR(std::stod(f[9]), std::hypot(dx, dy), 0.013);  // from the rounded comet_x, comet_y
    // Steps on time and the secondary axis rounded to the path: the
    // reference is the plan's position nearest the comet, within 0.8 px.
    EXPECT_LT(std::stod(f[9]), 0.8);
    EXPECT_EQ(f[11], "60.000");
    EXPECT_EQ(f[12], "235.00");
  }
  EXPECT_EQ(steps, 8);  // 60 s at 7.4 s a step
  EXPECT_EQ(static_cast<std::size_t>(steps), writes.size());
  EXPECT_FALSE(log_.failed());
}

// A camera that stops answering mid-run: the rows after it hold no
// reading and say so, and nothing of the run stops.
TEST_F(TrackingLogTest, RowsWithoutAnAnswerHoldNoReading) {
  r_.camera.setGuideStar(100, 80);
  r_.setComet(90, console_testing::kStepEveryCycle);
  const double t0 = r_.rig.clock().now();
  r_.rig.clock().at(t0 + 3.0, [&] { r_.camera.silent = true; });
  r_.rig.keys().typeAt(t0 + 12.0, "x");
  console::commandTrack(r_.state);
  std::vector<std::string> lines = linesOf(dir_.read("night.csv"));
  ASSERT_GT(lines.size(), 10u);
  bool lost = false;
  int lostRows = 0;
  for (std::size_t i = 5; i + 1 < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    std::vector<std::string> f = fields(lines[i]);
    ASSERT_EQ(f.size(), 14u);
    if (f[10] == "camera lost") lost = true;
    if (lost) {
      ++lostRows;
      EXPECT_EQ(f[10], "camera lost");
      EXPECT_EQ(f[5], "");
      EXPECT_EQ(f[6], "");
      EXPECT_EQ(f[9], "");
      EXPECT_NE(f[7], "");  // where the comet is, still
    } else {
      EXPECT_NE(f[5], "");
      EXPECT_NE(f[9], "");
    }
  }
  EXPECT_GE(lostRows, 5);
  r_.camera.silent = false;  // the driver's shut-down still talks to it
}

// Each row is in the file as soon as its cycle has run, not when the run
// ends: a run killed mid-way leaves every row written so far. A second run
// appends a block of its own, set off by an empty line.
TEST_F(TrackingLogTest, RowsAreInTheFileWhileTheRunGoesOn) {
  r_.camera.setGuideStar(100, 80);
  r_.setComet(90, console_testing::kStepEveryCycle);
  std::vector<std::size_t> rowsAtWrite;
  r_.camera.afterPacket = [&](const console_testing::Packet& p) {
    if (p.kind != console_testing::Packet::Kind::kWrite) return;
    std::size_t rows = 0;
    for (const std::string& l : linesOf(dir_.read("night.csv")))
      if (!l.empty() && l[0] >= '0' && l[0] <= '9') ++rows;
    rowsAtWrite.push_back(rows);
  };
  // Both keys at once: the script's input ends with its last key. The
  // second run starts at about 5 s and makes two refreshes and two steps.
  r_.rig.keys().typeAt(r_.rig.clock().now() + 4.7, "x");
  r_.rig.keys().typeAt(r_.rig.clock().now() + 7.0, "x");
  console::commandTrack(r_.state);
  // The k-th write, due at k - 1/2 s: the k - 1 steps before it and the
  // k - 1 refreshes are in the file.
  EXPECT_EQ(rowsAtWrite, (std::vector<std::size_t>{0, 2, 4, 6, 8}));

  const std::string first = dir_.read("night.csv");
  // The x that stopped the first run has no command: it is taken with the
  // stop, and the second x stops the second run.
  ASSERT_FALSE(pc::keyHit());
  console::commandTrack(r_.state);
  const std::string both = dir_.read("night.csv");
  ASSERT_EQ(both.substr(0, first.size()), first);
  std::vector<std::string> second = linesOf(both.substr(first.size()));
  ASSERT_EQ(second.size(), 1u + 5u + 5u);
  EXPECT_EQ(second[0], "");
  EXPECT_EQ(second[1].rfind("# zorvath ", 0), 0u);
  EXPECT_EQ(second[4], "# guide star reference at the start: x 95, y 80");
  EXPECT_EQ(second[5].rfind("utc,seconds,", 0), 0u);
  EXPECT_EQ(fields(second[10])[10], "stop");
  r_.camera.afterPacket = nullptr;  // the driver's shut-down still talks to it
}

// A log that cannot be written any more (here: the file-size limit) is
// reported once and ends with the last whole row; the run goes on.
TEST_F(TrackingLogTest, ARowThatCannotBeWrittenEndsTheLogNotTheRun) {
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of the signal
  rlimit small = saved;
  small.rlim_cur = 700;  // the run's lines and a few rows
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  r_.camera.setGuideStar(100, 80);
  r_.setComet(90, console_testing::kStepEveryCycle);
  r_.rig.keys().typeAt(r_.rig.clock().now() + 19.7, "x");
  console::commandTrack(r_.state);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_TRUE(log_.failed());
  EXPECT_TRUE(host::outputFailed());
  EXPECT_EQ(r_.camera.guideStarWrites().size(), 20u);  // the run went on to the key
  const std::string text = dir_.read("night.csv");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');  // no torn row
  std::vector<std::string> lines = linesOf(text);
  ASSERT_GT(lines.size(), 5u);
  for (std::size_t i = 5; i < lines.size(); ++i) EXPECT_EQ(fields(lines[i]).size(), 14u) << lines[i];
  EXPECT_EQ(host::finalStatus(0), 1);
}

// The program stopped for ten minutes mid-run: one row says when, for how
// long and how many steps were caught up, once they are; the steps made
// meanwhile have their rows as ever.
TEST_F(TrackingLogTest, APauseHasARowOfItsOwn) {
  r_.camera.setGuideStar(40, 82);
  r_.setComet(90, console_testing::kStepEveryCycle / 60.0f);  // a step a minute, due at 30, 90, 150 ... s
  const double t0 = r_.rig.clock().now();
  const double pausedAtUtc = r_.rig.machine().utcSeconds() + 100.0;
  r_.rig.clock().at(t0 + 100.0, [&] { r_.rig.clock().sleepFor(600.0); });  // stopped until 700 s
  r_.rig.keys().typeAt(t0 + 800.5, "x");
  console::commandTrack(r_.state);
  std::vector<std::vector<std::string>> pauses;
  int stepsBefore = 0;
  for (const std::string& line : linesOf(dir_.read("night.csv"))) {
    if (line.empty() || line[0] < '0' || line[0] > '9') continue;
    std::vector<std::string> f = fields(line);
    ASSERT_EQ(f.size(), 14u) << line;
    if (f[10] == "pause") pauses.push_back(f);
    if (f[10] == "step" && pauses.empty()) ++stepsBefore;
  }
  ASSERT_EQ(pauses.size(), 1u);
  const std::vector<std::string>& f = pauses[0];
  // Due at 30 and 90 before the pause, 150 to 690 caught up at 700 s.
  EXPECT_EQ(stepsBefore, 12);
  EXPECT_EQ(f[2], "12");
  EXPECT_NEAR(std::stod(f[1]), 700.0, 0.5);
  EXPECT_EQ(f[13], "pause of 600.0 s from " + motion::utcText(pausedAtUtc) + " UTC; 10 steps caught up");
}

// The note as CSV has a field: quoted only when it must be.
TEST(TrackingLogFile, ANoteIsOneField) {
  const struct {
    const char* note;
    const char* field;
  } cases[] = {
      {"", ""},
      {"pause of 600.0 s from 2024-10-12 00:01:40 UTC; 10 steps caught up",
       "pause of 600.0 s from 2024-10-12 00:01:40 UTC; 10 steps caught up"},
      {"the table ends at 02:00, no motion after", "\"the table ends at 02:00, no motion after\""},
      {"a \"quoted\" word", "\"a \"\"quoted\"\" word\""},
      {"two\nlines", "\"two\nlines\""},
  };
  for (const auto& c : cases) EXPECT_EQ(host::csvField(c.note), c.field) << c.note;
  TempDir dir{"trackinglog"};
  testing_support::Rig rig;
  {
    host::TrackingLog log;
    std::string error;
    ASSERT_TRUE(log.open(dir.file("night.csv"), kEpoch, error)) << error;
    log.runStarted(console::TrackingRunStart{});
    console::TrackingCycle c;
    c.event = console::TrackingEvent::kMotionLost;
    c.note = "no answer, for now";
    log.cycle(c);
  }
  const std::vector<std::string> lines = linesOf(dir.read("night.csv"));
  ASSERT_FALSE(lines.empty());
  const std::string& row = lines.back();
  EXPECT_EQ(row.substr(row.find(",motion lost,")), ",motion lost,0.000,0.00,\"no answer, for now\"");
}

TEST(TrackingLogTimes, Iso8601InUtc) {
  const struct {
    double seconds;
    bool milliseconds;
    const char* text;
  } cases[] = {
      {0.0, true, "1970-01-01T00:00:00.000Z"},
      {kEpoch, true, "2027-01-15T08:00:00.000Z"},
      {kEpoch + 3661.0625, true, "2027-01-15T09:01:01.063Z"},
      {kEpoch + 59.9996, true, "2027-01-15T08:01:00.000Z"},  // rounds into the next minute
      {kEpoch + 59.9996, false, "2027-01-15T08:01:00Z"},
      {1798000000.5, false, "2026-12-23T04:26:40Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(host::isoUtc(c.seconds, c.milliseconds), c.text);
}

// The header gives the angle as the rows do, its fraction kept.
TEST(TrackingLogFile, TheHeaderKeepsTheAnglesFraction) {
  TempDir dir{"trackinglog"};
  testing_support::Rig rig;
  {
    host::TrackingLog log;
    std::string error;
    ASSERT_TRUE(log.open(dir.file("night.csv"), kEpoch, error)) << error;
    console::TrackingRunStart start;
    start.speed = 6.5f;
    start.positionAngle = 28.51;
    log.runStarted(start);
  }
  EXPECT_NE(dir.read("night.csv").find("# comet 6.500 arcsec/min at position angle 28.51, "), std::string::npos)
      << dir.read("night.csv");
}

// A link to the log is followed; the link stays.
TEST(TrackingLogFile, AppendsThroughALink) {
  TempDir dir{"trackinglog"};
  ASSERT_TRUE(dir.write("real.csv", "# an earlier night\n"));
  ASSERT_EQ(symlink("real.csv", dir.file("night.csv").c_str()), 0);
  testing_support::Rig rig;
  {
    host::TrackingLog log;
    std::string error;
    ASSERT_TRUE(log.open(dir.file("night.csv"), kEpoch, error)) << error;
    log.runStarted(console::TrackingRunStart{});
  }
  EXPECT_EQ(dir.read("real.csv").rfind("# an earlier night\n\n# zorvath ", 0), 0u) << dir.read("real.csv");
  char target[64] = {};
  EXPECT_GT(readlink(dir.file("night.csv").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "real.csv");
}

}  // namespace

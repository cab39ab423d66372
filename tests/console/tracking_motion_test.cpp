// A tracking run whose motion is worked out as the night goes on (an
// orbit, a Horizons table): asked again every five minutes of the
// program's clock, the plan going on from the comet's ideal place, row 22
// saying what is in force, the log's speed and pa following it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/tracking_record.h"
#include "motion/horizons.h"
#include "motion/orbit.h"
#include "tests/console/console_rig.h"
#include "tests/support/fake_place_worker.h"
#include "tests/support/program_run.h"
#include "tests/support/rig.h"
#include "tests/support/text_screen.h"

using console_testing::ConsoleRig;

namespace {

constexpr double kTableStart = 1728691200.0;  // 2024-10-12 00:00:00 UTC

// Every entry the run reports, as a log keeps them.
class RunLog : public console::TrackingRecorder {
 public:
  explicit RunLog(console::ConsoleState& state) { state.services.recorder = this; }
  void runStarted(const console::TrackingRunStart& s) override { start = s; }
  void cycle(const console::TrackingCycle& c) override { entries.push_back(c); }
  console::TrackingRunStart start;
  std::vector<console::TrackingCycle> entries;
};

// A source under the test's control: the motion it gives at each time, and
// when it was asked.
class ScriptedSource : public motion::Source {
 public:
  std::function<bool(double, motion::Motion&, std::string&)> answer;
  mutable std::vector<double> askedAt;
  bool motionAt(double utc, motion::Motion& out, std::string& why) const override {
    askedAt.push_back(utc);
    return answer(utc, out, why);
  }
  const std::string& objectName() const override { return name_; }
  const char* origin() const override { return "from the orbit"; }
  std::string describe() const override { return "orbit: a test comet; site 50 N, 10 E, 0 m"; }
  // The altitude at the site, degrees, when set; no place otherwise.
  std::function<double(double)> altitude;
  bool placeAt(double utc, motion::Place& out) const override {
    if (!altitude) return false;
    out.hasAltitude = true;
    out.altitude = altitude(utc);
    return true;
  }

 private:
  std::string name_ = "a test comet";
};

// A run of `seconds` from the guide star at (x, y), its motion from
// `source`, the program's clock at the table's start; L had entered
// `angle` and `speed`, which the source's answer replaces.
struct SourcedRun {
  SourcedRun(const motion::Source& source, std::uint8_t x, std::uint8_t y, std::int16_t angle,
             float speed, double seconds) {
    r.rig.machine().setUtcOrigin(kTableStart - r.rig.clock().now());
    r.camera.setGuideStar(x, y);
    r.setComet(angle, speed);
    r.state.motionSource = &source;
    r.rig.keys().typeAt(r.rig.clock().now() + seconds, "x");
    console::commandTrack(r.state);
  }
  ConsoleRig r;
  RunLog log{r.state};  // after the rig: gone first, while the rig's machine stands
};

// Positions written to the camera never move more than a pixel on either
// axis from one step to the next.
void expectNoJump(const std::vector<std::pair<int, int>>& writes, std::pair<int, int> from) {
  for (const auto& w : writes) {
    EXPECT_LE(std::abs(w.first - from.first), 1) << w.first << "," << w.second;
    EXPECT_LE(std::abs(w.second - from.second), 1) << w.first << "," << w.second;
    from = w;
  }
}

// A comet coming close to the Earth, from a Horizons table a quarter of an
// hour apart: it speeds up from 10 to 22"/min and turns from PA 60 to 120
// in two hours, across the octant boundary at 90.
motion::TableSource closeApproach() {
  std::string text =
      "Target body name: C/2099 Z1 (Close) (90009999)\n"
      " Date__(UT)__HR:MN     dRA*cosD d(DEC)/dt\n$$SOE\n";
  for (int i = 0; i <= 8; ++i) {
    const double speed = (10.0 + 1.5 * i) * 60.0;  // "/hr
    const double pa = (60.0 + 7.5 * i) * M_PI / 180.0;
    char row[128];
    std::snprintf(row, sizeof row, " 2024-Oct-12 %02d:%02d *m %9.4f %9.4f\n", i / 4, (i % 4) * 15,
                  speed * std::sin(pa), speed * std::cos(pa));
    text += row;
  }
  text += "$$EOE\n";
  motion::HorizonsTable t;
  std::string why;
  EXPECT_TRUE(motion::parseHorizonsTable(text, t, why)) << why;
  return motion::TableSource(t, "close.txt");
}

}  // namespace

TEST(TrackingMotion, WorkedOutEveryFiveMinutesWithoutAJump) {
  const motion::TableSource source = closeApproach();
  SourcedRun run(source, 150, 120, 60, 10.0f, 1800.5);  // half an hour
  ConsoleRig& r = run.r;
  const RunLog& log = run.log;

  // The log's speed and pa: six motions, one each five minutes, the angle
  // past 90 in the last ones.
  std::vector<std::pair<double, double>> motions;
  for (const console::TrackingCycle& c : log.entries)
    if (motions.empty() || motions.back().first != c.speed) motions.emplace_back(c.speed, c.positionAngle);
  ASSERT_EQ(motions.size(), 7u);  // the start, then at 5, 10, ... 30 minutes
  for (std::size_t i = 1; i < motions.size(); ++i) {
    EXPECT_GT(motions[i].first, motions[i - 1].first) << i;
    EXPECT_GT(motions[i].second, motions[i - 1].second) << i;
  }
  EXPECT_NEAR(motions[0].first, 10.0, 0.01);
  EXPECT_NEAR(motions[0].second, 60.0, 0.01);
  EXPECT_NEAR(motions[6].first, 10.0 + 1.5 * 2, 0.05);  // 30 minutes: the third row
  EXPECT_GT(motions[6].second, 74.9);
  EXPECT_EQ(log.start.motionSource, source.describe());

  // The reference moved a pixel at a time, and stayed on the comet's path
  // across every change.
  expectNoJump(r.camera.guideStarWrites(), {150, 120});
  for (const console::TrackingCycle& c : log.entries) {
    if (!c.readOk) continue;
    EXPECT_LT(std::hypot(c.cometX - c.current.x, c.cometY - c.current.y), 1.0) << c.sinceStart;
  }

  // Row 22: the motion in force and when the next comes.
  const std::string out = r.rig.outAfterClear();
  EXPECT_NE(out.find("\x1b[22;10HMotion 10.000\"/min PA 60.00, from the table, next at 00:05 UTC"),
            std::string::npos)
      << out.substr(0, 600);
  EXPECT_NE(out.find(", from the table, next at 00:30 UTC"), std::string::npos);
  // The header keeps the start's angle; the stop comes on row 23, below row 22.
  EXPECT_NE(out.find("Position Angle:60, Quadrant:1, \n"), std::string::npos);
  EXPECT_NE(out.find("\x1b[21;1H\n\n Comet Tracking Stopped ...\n"), std::string::npos);
}

TEST(TrackingMotion, AcrossTheOctantTheSecondaryAxisTurnsWithoutAJump) {
  ScriptedSource source;
  // Due east at first, then turning to south-east after ten minutes.
  source.answer = [](double utc, motion::Motion& m, std::string&) {
    m = motion::fromSpeedAngle(20.0, utc - kTableStart < 600 ? 80.0 : 100.0);
    return true;
  };
  SourcedRun run(source, 150, 60, 80, 20.0f, 1200.5);
  ConsoleRig& r = run.r;
  const RunLog& log = run.log;
  ASSERT_EQ(source.askedAt.size(), 5u);  // at Z, 5, 10, 15 and 20 minutes
  for (std::size_t i = 1; i < source.askedAt.size(); ++i)
    EXPECT_NEAR(source.askedAt[i] - source.askedAt[i - 1], 300.0, 0.01);
  const auto writes = r.camera.guideStarWrites();
  expectNoJump(writes, {150, 60});
  // PA 80 with orientation 1 moves toward smaller x and a little smaller
  // y; PA 100 toward smaller x and larger y.
  ASSERT_GT(writes.size(), 60u);
  EXPECT_LT(writes[20].second, 60);
  EXPECT_GT(writes.back().second, writes[35].second);
  for (const console::TrackingCycle& c : log.entries)
    EXPECT_LT(std::hypot(c.cometX - c.current.x, c.cometY - c.current.y), 1.0) << c.sinceStart;
}

// A source without an answer (outside a table's span) keeps the last
// motion, and says so; a motion faster than the line can carry is
// followed at the limit, said on row 22, and the log shows the comet
// running away.
TEST(TrackingMotion, NoAnswerKeepsTheLastAndTooFastIsFollowedAtTheLimit) {
  ScriptedSource source;
  source.answer = [](double utc, motion::Motion& m, std::string& why) {
    const double t = utc - kTableStart;
    if (t > 250 && t < 350) {
      why = "after the table's last row";
      return false;
    }
    m = motion::fromSpeedAngle(t < 550 ? 60.0 : 40000.0, 270.0);
    return true;
  };
  SourcedRun run(source, 20, 82, 270, 60.0f, 603.5);
  ConsoleRig& r = run.r;
  const RunLog& log = run.log;
  const std::string out = r.rig.outAfterClear();
  // Each within the row's 71 columns: the reason kept whole, the words
  // about the limit and the next motion shortened.
  EXPECT_NE(out.find("\x1b[22;10HNo motion (after the table's last row): keeping 60.000\"/min PA 270.00 "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\x1b[22;10HMotion 40000.000\"/min PA 270.00, followed at 12709\"/min, next 00:15 "),
            std::string::npos);
  // The comet runs away from the reference, and the log shows it.
  ASSERT_FALSE(log.entries.empty());
  const console::TrackingCycle& last = log.entries.back();
  EXPECT_FLOAT_EQ(last.speed, 40000.0f);
  EXPECT_GT(std::hypot(last.cometX - last.current.x, last.cometY - last.current.y), 10.0);
  expectNoJump(r.camera.guideStarWrites(), {20, 82});
}

// A Horizons row of 1e45"/h, reached after the start: a finite double, but
// no speed the run can keep in single precision. It is "no motion now",
// the last one kept, as a table's end is: nothing infinite on the screen
// or in the log.
TEST(TrackingMotion, AMotionOutOfRangeMidRunKeepsTheLast) {
  const std::string text =
      "Target body name: C/2099 Z2 (Wild) (90009998)\n"
      " Date__(UT)__HR:MN     dRA*cosD d(DEC)/dt\n$$SOE\n"
      " 2024-Oct-12 00:00 *m  600.0000    0.0000\n"
      " 2024-Oct-12 00:05 *m  600.0000    0.0000\n"
      " 2024-Oct-12 00:15 *m      1e45     -1e45\n"
      " 2024-Oct-12 01:00 *m      1e45     -1e45\n"
      "$$EOE\n";
  motion::HorizonsTable table;
  std::string why;
  ASSERT_TRUE(motion::parseHorizonsTable(text, table, why)) << why;
  const motion::TableSource source(table, "wild.txt");
  SourcedRun run(source, 150, 80, 90, 10.0f, 1500.5);
  const std::string out = run.r.rig.outAfterClear();
  EXPECT_NE(out.find("\x1b[22;10HMotion 10.000\"/min PA 90.00, from the table"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[22;10HNo motion (out of range): keeping 10.000\"/min PA "
                     "90.00, next 00:15"),
            std::string::npos)
      << out;
  for (const char* word : {"inf", "nan", "INF", "NAN"}) EXPECT_EQ(out.find(word), std::string::npos) << word;
  ASSERT_FALSE(run.log.entries.empty());
  for (const console::TrackingCycle& c : run.log.entries) {
    EXPECT_FLOAT_EQ(c.speed, 10.0f) << c.sinceStart;
    EXPECT_TRUE(std::isfinite(c.positionAngle) && std::isfinite(c.cometX) && std::isfinite(c.cometY))
        << c.sinceStart;
  }
  expectNoJump(run.r.camera.guideStarWrites(), {150, 80});
}

// Typed by hand, the motion is the operator's: the run no longer asks the
// source.
TEST(TrackingMotion, LTypedByHandTakesTheMotionBack) {
  ScriptedSource source;
  source.answer = [](double, motion::Motion& m, std::string&) {
    m = motion::fromSpeedAngle(60.0, 90.0);
    return true;
  };
  ConsoleRig r;
  r.state.motionSource = &source;
  r.rig.keys().type("6.5 235\n");
  r.rig.keys().typeAt(r.rig.clock().now() + 400.5, "x");  // one script: its input ends with its last key
  console::commandLoadComet(r.state);
  EXPECT_EQ(r.state.motionSource, nullptr);
  r.camera.setGuideStar(96, 82);
  console::commandTrack(r.state);
  EXPECT_TRUE(source.askedAt.empty());
  EXPECT_EQ(r.rig.outAfterClear().find("\x1b[22;"), std::string::npos);
}

// A comet that sets and rises again during the run: row 22 says when, to
// the minute, and the run steps on regardless.
TEST(TrackingMotion, ACometThatSetsAndRisesAgainIsSaidOnRow22) {
  ScriptedSource source;
  source.answer = [](double, motion::Motion& m, std::string&) {
    m = motion::fromSpeedAngle(6.068, 90.0);
    return true;
  };
  // Below the horizon from 00:10 to 00:30 UTC.
  source.altitude = [](double utc) { return std::fabs(utc - kTableStart - 1200.0) / 60.0 - 10.0; };
  SourcedRun run(source, 150, 82, 90, 6.068f, 2500.5);
  const std::string out = run.r.rig.outAfterClear();
  const std::string set = "\x1b[22;10HBelow horizon since 00:10 UTC; motion 6.068\"/min PA 90.00, next 00:15 ";
  const std::string risen = "\x1b[22;10HRisen at 00:30 UTC; motion 6.068\"/min PA 90.00, next at 00:35 UTC";
  EXPECT_NE(out.find("\x1b[22;10HMotion 6.068\"/min PA 90.00, from the orbit, next at 00:05 UTC"), std::string::npos)
      << out.substr(0, 800);
  ASSERT_NE(out.find(set), std::string::npos) << out.substr(0, 800);
  ASSERT_NE(out.find(risen), std::string::npos);
  EXPECT_LT(out.find(set), out.find(risen));
  // A step a minute throughout, below the horizon too.
  EXPECT_GE(run.r.camera.guideStarWrites().size(), 40u);
}

// A comet that sets and rises between re-plans: row 22 says it within a
// minute of it, with UTC, and the log has a row for each, with the moment
// to the second.
TEST(TrackingMotion, SetAndRiseAreSaidWithinAMinuteOfThem) {
  // The log's moment is the first whole second found past the crossing.
  const struct {
    double set, rise;  // seconds after 00:00 UTC
    const char *setText, *riseText;
  } cases[] = {
      {450, 1330, "Below horizon since 00:07 UTC", "Risen at 00:22 UTC"},
      {1185.5, 1720.25, "Below horizon since 00:19 UTC", "Risen at 00:28 UTC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.setText);
    ScriptedSource source;
    source.answer = [](double, motion::Motion& m, std::string&) {
      m = motion::fromSpeedAngle(6.068, 90.0);
      return true;
    };
    // Down a degree a minute to the set, up again after the rise.
    source.altitude = [&c](double utc) {
      const double t = utc - kTableStart, middle = (c.set + c.rise) / 2, half = (c.rise - c.set) / 2;
      return (std::fabs(t - middle) - half) / 60.0;
    };
    SourcedRun run(source, 150, 82, 90, 6.068f, 2500.5);
    const RunLog& log = run.log;
    const std::string out = run.r.rig.outAfterClear();
    // Seconds into the run at which a text first came on row 22: the
    // status rows before it, one a second.
    auto shownAt = [&](const std::string& text) {
      const std::size_t at = out.find("\x1b[22;10H" + text);
      if (at == std::string::npos) return -1.0;
      double seconds = 0;
      for (std::size_t s = out.find("\x1b[12;10H"); s < at; s = out.find("\x1b[12;10H", s + 1)) ++seconds;
      return seconds;
    };
    const double setShown = shownAt(c.setText), riseShown = shownAt(c.riseText);
    // A status row a second from the run's start, a fraction of a second
    // after 00:00 UTC.
    EXPECT_GE(setShown, std::floor(c.set) - 1);
    EXPECT_LT(setShown, c.set + 60);
    EXPECT_GE(riseShown, std::floor(c.rise) - 1);
    EXPECT_LT(riseShown, c.rise + 60);
    auto noteFor = [](const char* words, double t) {
      return std::string(words) + motion::utcText(kTableStart + t) + " UTC";
    };
    std::vector<const console::TrackingCycle*> crossings;
    for (const console::TrackingCycle& e : log.entries)
      if (e.event == console::TrackingEvent::kSet || e.event == console::TrackingEvent::kRise) crossings.push_back(&e);
    ASSERT_EQ(crossings.size(), 2u);
    EXPECT_EQ(crossings[0]->event, console::TrackingEvent::kSet);
    EXPECT_TRUE(crossings[0]->note == noteFor("below the horizon from ", c.set) ||
                crossings[0]->note == noteFor("below the horizon from ", c.set + 1))
        << crossings[0]->note;
    EXPECT_NEAR(crossings[0]->sinceStart, c.set, 60);
    EXPECT_EQ(crossings[1]->event, console::TrackingEvent::kRise);
    EXPECT_TRUE(crossings[1]->note == noteFor("above the horizon from ", c.rise) ||
                crossings[1]->note == noteFor("above the horizon from ", c.rise + 1))
        << crossings[1]->note;
    EXPECT_NEAR(crossings[1]->sinceStart, c.rise, 60);
  }
}

// Everything a session with a worked-out motion writes fits 80 columns, as
// the operator's terminal shows it: the start-up's motion line, the run's
// rows with a long name, a reason for no motion and the line's limit, and
// after the stop the rows where they were, the stop on row 23 and one
// command line on row 24.
TEST(TrackingMotion, EveryLineOfASessionFits80Columns) {
  class LongNamed : public ScriptedSource {
   public:
    const std::string& objectName() const override { return name_; }

   private:
    std::string name_ = "C/2020 F3 (NEOWISE)";
  };
  LongNamed source;
  source.answer = [](double utc, motion::Motion& m, std::string& why) {
    if (utc > kTableStart + 250 && utc < kTableStart + 350) {
      why = "the time 2024-10-12 00:05:00 UTC is after the table's last row, 2024-10-12 00:04:00 UTC";
      return false;
    }
    m = motion::fromSpeedAngle(utc < kTableStart + 550 ? 9.444 : 40000.0, 102.77);
    return true;
  };
  testing_support::Rig rig;
  rig.machine().setUtcOrigin(kTableStart - rig.clock().now());
  rig.keys().type("z");
  rig.keys().typeAt(rig.clock().now() + 700.5, "x");
  rig.keys().typeAt(rig.clock().now() + 701.0, "q");
  EXPECT_EQ(testing_support::runProgram(&source), 0);
  const std::string out = rig.out();
  // On a screen far wider than 80 columns, nothing stands beyond the 80th.
  testing_support::TextScreen wide(200, 400);
  wide.feed(out);
  for (int row = 1; row <= 400; ++row) EXPECT_LE(wide.row(row).size(), 80u) << wide.row(row);
  // The motion line broken between words.
  EXPECT_NE(out.find("Motion of C/2020 F3 (NEOWISE) at 2024-10-12 00:00:00 UTC: 9.444\"/min toward PA\n"
                     "    102.77 (RA*cos(Dec)"),
            std::string::npos)
      << out.substr(0, 600);

  testing_support::TextScreen screen(80, 25);
  const std::string run = rig.outAfterClear();
  screen.feed(run.substr(0, run.find("\nfini....")));
  EXPECT_EQ(screen.row(22).rfind("         Motion 40000.000\"/min PA 102.77, followed at ", 0), 0u) << screen.row(22);
  EXPECT_EQ(screen.row(23), " Comet Tracking Stopped ...");
  EXPECT_EQ(screen.row(24), "Commands: L-Load Comet Parms, Z-start step guiding, Q-Exit Program");
  EXPECT_EQ(screen.row(12).substr(9, 24), "Step Interval Time(sec):");
  // The reason cut short to the row, its first words kept.
  EXPECT_NE(out.find("\x1b[22;10HNo motion (the time 2024-10-12...): keeping 9.444\"/min PA 102.77"),
            std::string::npos);
}

namespace {

const char kTsuchinshan[] =
    "    CK23A030  2024 09 27.7426  0.391445  1.000117  308.4920   21.5596  139.1110  20241025   4.5  4.0  "
    "C/2023 A3 (Tsuchinshan-ATLAS)";

motion::CometElements tsuchinshan() {
  motion::CometElements c;
  std::string why;
  EXPECT_TRUE(motion::parseCometLine(kTsuchinshan, c, why)) << why;
  return c;
}

// A run with C/2023 A3's motion from its orbit, each place worked out by a
// worker on the rig's clock, which the test stops, kills or slows; 3000 mm
// (1"/px) so that the reference steps every few seconds.
struct WorkerRun {
  WorkerRun() {
    worker.now = [this] { return r.rig.clock().now(); };
    worker.waitUntil = [this](double t) { r.rig.clock().waitUntil(t); };
    r.rig.machine().setUtcOrigin(kTableStart - r.rig.clock().now());
    r.guider->focalLength = 3000;
    r.camera.setGuideStar(96, 82);
    r.setComet(90, 10.0f);
    r.state.motionSource = &orbit;
    t0 = r.rig.clock().now();
  }
  void track(double seconds) {
    r.rig.keys().typeAt(r.rig.clock().now() + seconds, "x");
    console::commandTrack(r.state);
  }
  // The first asking after the run's start: the first re-plan.
  double firstReplan() const {
    for (double t : worker.askedTimes)
      if (t > t0 + 1.0) return t - t0;
    return -1;
  }
  const console::TrackingCycle* firstEvent(console::TrackingEvent event) const {
    for (const console::TrackingCycle& c : log.entries)
      if (c.event == event) return &c;
    return nullptr;
  }

  ConsoleRig r;
  RunLog log{r.state};
  testing_support::FakePlaceWorker worker;
  const motion::OrbitSource orbit{tsuchinshan(), {50, 10, 0}, {}, &worker};
  double t0 = 0;
};

// The orbit's worker slow for a moment mid-run: the run's screen and steps
// go on each second with the last motion, and the motion is current again
// once the answer comes (stopped for 4 s, or killed), or at the next re-plan
// (a place later than its 5 s, the worker replaced), which the log says;
// the next Z starts with a current motion.
TEST(TrackingMotion, AWorkerSlowForAMomentHoldsTheMotionNotTheSteps) {
  constexpr double kSeconds = 700.5;
  WorkerRun healthy;
  healthy.track(kSeconds);
  const double replan = healthy.firstReplan();
  ASSERT_GT(replan, 100.0);
  ASSERT_GE(healthy.r.camera.guideStarWrites().size(), 50u);
  ASSERT_EQ(healthy.firstEvent(console::TrackingEvent::kMotionLost), nullptr);

  using Worker = testing_support::FakePlaceWorker;
  const struct Case {
    const char* name;
    std::function<void(Worker&, double)> setUp;  // with the re-plan's time
    double currentBy;                             // seconds into the run
    bool lost;                                    // the log says the motion was lost and back
  } cases[] = {
      {"stopped for 4 s",
       [](Worker& w, double at) {
         w.stoppedFrom = at - 1;
         w.stoppedUntil = at + 3;
       },
       replan + 4, false},
      {"stopped, then killed",
       [](Worker& w, double at) {
         w.stoppedFrom = at - 1;
         w.killedAt = at + 2;
       },
       replan + 3, false},
      {"stopped past its time",
       [](Worker& w, double at) {
         w.stoppedFrom = at - 1;
         w.stoppedUntil = at + 30;
       },
       2 * replan + 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerRun run;
    c.setUp(run.worker, run.t0 + replan);
    run.track(kSeconds);
    // A refresh every second, the stop's included: nothing waited.
    std::vector<int> refreshed;
    for (const console::TrackingCycle& e : run.log.entries)
      if (e.event == console::TrackingEvent::kRefresh) refreshed.push_back(static_cast<int>(std::lround(e.sinceStart)));
    ASSERT_EQ(refreshed.size(), static_cast<std::size_t>(kSeconds));
    for (std::size_t k = 0; k < refreshed.size(); ++k) EXPECT_EQ(refreshed[k], static_cast<int>(k) + 1);
    // The steps go on as the healthy run's, a pixel at a time.
    EXPECT_NEAR(static_cast<double>(run.r.camera.guideStarWrites().size()),
                static_cast<double>(healthy.r.camera.guideStarWrites().size()), 1.0);
    expectNoJump(run.r.camera.guideStarWrites(), {96, 82});
    // Current again: from then on the motion is the healthy run's (asked a
    // few seconds later, so a hair apart).
    for (const console::TrackingCycle& e : run.log.entries) {
      if (e.sinceStart < c.currentBy + 1.5) continue;
      EXPECT_NEAR(e.speed, healthy.log.entries.back().speed, 2e-3) << e.sinceStart;
      EXPECT_NEAR(e.positionAngle, healthy.log.entries.back().positionAngle, 2e-2) << e.sinceStart;
      break;
    }
    EXPECT_NEAR(run.log.entries.back().speed, healthy.log.entries.back().speed, 2e-3);
    const console::TrackingCycle* lost = run.firstEvent(console::TrackingEvent::kMotionLost);
    const console::TrackingCycle* back = run.firstEvent(console::TrackingEvent::kMotionBack);
    ASSERT_EQ(lost != nullptr, c.lost);
    ASSERT_EQ(back != nullptr, c.lost);
    if (c.lost) {
      EXPECT_NEAR(lost->sinceStart, replan + 5, 0.1);
      EXPECT_EQ(lost->note.rfind("PAL ran out of time (5.00 s) on the orbit of C/2023 A3 (Tsuchinshan-ATLAS) at ", 0),
                0u)
          << lost->note;
      EXPECT_GT(back->sinceStart, replan * 2 - 1);
      // Row 22 has room for the reason's first words; the log has it whole.
      EXPECT_NE(run.r.rig.outAfterClear().find(
                    "\x1b[22;10HBelow the horizon; No motion (PAL ran...): keeping 14.146\"/min PA 83.74\a"),
                std::string::npos);
    }
    EXPECT_EQ(run.firstEvent(console::TrackingEvent::kMotionGivenUp), nullptr);
    const std::string out = run.r.rig.outAfterClear();
    const std::size_t lastRow22 = out.rfind("\x1b[22;10H");
    ASSERT_NE(lastRow22, std::string::npos);
    EXPECT_EQ(out.find("No motion", lastRow22), std::string::npos) << out.substr(lastRow22, 80);

    // The next Z: the motion now, as the orbit gives it.
    run.track(10.5);
    motion::Motion now;
    std::string why;
    ASSERT_TRUE(motion::OrbitSource(tsuchinshan(), {50, 10, 0}).motionAt(run.r.rig.machine().utcSeconds() - 10.5, now, why));
    EXPECT_NEAR(run.log.start.speed, now.speed, 1e-3);
  }
}

// An orbit whose every place hangs: each re-plan's place ends its worker
// after 5 s and is asked of a new one at the next; the third gives the
// element set up, which row 22 and the log say, and the steps go on with
// the last motion throughout.
TEST(TrackingMotion, AnOrbitThatKeepsRunningOutOfTimeIsGivenUp) {
  WorkerRun run;
  // The motion at the start, then a hang at every place.
  run.r.rig.clock().at(run.t0 + 20, [&] { run.worker.hangs = true; });
  run.track(1000.5);
  std::vector<std::string> events;
  for (const console::TrackingCycle& e : run.log.entries)
    if (e.event == console::TrackingEvent::kMotionLost || e.event == console::TrackingEvent::kMotionGivenUp || e.event == console::TrackingEvent::kMotionBack)
      events.push_back(std::string(console::eventWord(e.event)) + ": " + e.note);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].rfind("motion lost: PAL ran out of time (5.00 s) on the orbit of C/2023 A3", 0), 0u) << events[0];
  EXPECT_EQ(events[1].rfind("motion given up: given up, 3 times running: PAL ran out of time (5.00 s)", 0), 0u)
      << events[1];
  EXPECT_EQ(run.worker.ended, 3);
  const std::string out = run.r.rig.outAfterClear();
  EXPECT_NE(out.find("No motion (given up): keeping "), std::string::npos);
  // A step every 4.3 s or so through the first time-out, on to the
  // chip's edge.
  int steps = 0;
  for (const console::TrackingCycle& e : run.log.entries)
    if (e.event == console::TrackingEvent::kStep && e.sinceStart > 295 && e.sinceStart < 395) ++steps;
  EXPECT_GE(steps, 20);
  expectNoJump(run.r.camera.guideStarWrites(), {96, 82});
}

}  // namespace

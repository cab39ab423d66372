// The follower against a fake mount on the virtual clock, judged from the
// pointing the mount reports (never from the follower's own path).
#include "mount/follower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "fake_mount.h"
#include "motion/motion.h"

namespace {

using mount::FollowEvent;
using mount::FollowEventKind;
using mount::FollowOutcome;
using mount_test::FakeMount;
using mount_test::FakeMountSetup;

constexpr double kDegree = std::numbers::pi / 180;

struct FollowRun {
  std::vector<FollowEvent> events;
  FollowOutcome outcome{};
  double followFrom = -1;
  bool saw(FollowEventKind k) const {
    for (const FollowEvent& e : events)
      if (e.kind == k) return true;
    return false;
  }
  const FollowEvent* first(FollowEventKind k) const {
    for (const FollowEvent& e : events)
      if (e.kind == k) return &e;
    return nullptr;
  }
};

FollowRun follow(FakeMount& fake, const motion::Source& source) {
  FollowRun run;
  mount::Follower follower(fake, source, [&](const FollowEvent& e) {
    run.events.push_back(e);
    if (e.kind == FollowEventKind::kFollowing) run.followFrom = e.time;
  });
  run.outcome = follower.run();
  return run;
}

// The reports from `from` on, against a straight path at the given rates
// ("/s on the sky, RA one times cos Dec): the best-fitting rates, and the
// largest distance from the path at those rates through the reports' mean.
struct Judged {
  double raRate = 0, decRate = 0;  // fitted, "/s on the sky
  double worst = 0;                // "
  int reports = 0;
};
Judged judge(const FakeMount& fake, double from, double to, double raRate, double decRate) {
  std::vector<double> t, x, y;
  const FakeMount::Report* origin = nullptr;
  for (const FakeMount::Report& r : fake.reports()) {
    if (r.time < from || r.time > to) continue;
    if (!origin) origin = &r;
    t.push_back(r.time);
    // On the sky: the RA axis's turn times cos of the mean Dec since the first report.
    const double meanDec = (origin->dec + r.dec) / 2 * kDegree;
    x.push_back(std::remainder(r.ra - origin->ra, 24.0) * 15 * 3600 * std::cos(meanDec));
    y.push_back(r.dec * 3600);
  }
  Judged j;
  j.reports = static_cast<int>(t.size());
  if (t.size() < 3) return j;
  auto fit = [&](const std::vector<double>& v) {
    double mt = 0, mv = 0;
    for (std::size_t i = 0; i < t.size(); ++i) mt += t[i], mv += v[i];
    mt /= t.size();
    mv /= t.size();
    double stt = 0, stv = 0;
    for (std::size_t i = 0; i < t.size(); ++i) stt += (t[i] - mt) * (t[i] - mt), stv += (t[i] - mt) * (v[i] - mv);
    return stv / stt;
  };
  j.raRate = fit(x);
  j.decRate = fit(y);
  double mt = 0, mx = 0, my = 0;
  for (std::size_t i = 0; i < t.size(); ++i) mt += t[i], mx += x[i], my += y[i];
  mt /= t.size(), mx /= t.size(), my /= t.size();
  for (std::size_t i = 0; i < t.size(); ++i) {
    const double dx = x[i] - (mx + raRate * (t[i] - mt));
    const double dy = y[i] - (my + decRate * (t[i] - mt));
    j.worst = std::max(j.worst, std::hypot(dx, dy));
  }
  return j;
}

struct FollowCase {
  const char* name;
  double speed, pa;  // "/min, degrees
  bool reverseDec, reverseRa;
  double backlash;
  bool statesGuideRate;
};

void PrintTo(const FollowCase& c, std::ostream* os) { *os << c.name; }

class FollowsTheComet : public testing::TestWithParam<FollowCase> {};

TEST_P(FollowsTheComet, AtItsRateAndWithinAnArcsecondOfItsPath) {
  const FollowCase& c = GetParam();
  FakeMountSetup setup;
  setup.reverseDec = c.reverseDec;
  setup.reverseRa = c.reverseRa;
  setup.backlashSeconds = c.backlash;
  setup.statesGuideRate = c.statesGuideRate;
  setup.stopAt = 600;
  FakeMount fake(setup);
  motion::TypedSource source(c.speed, c.pa);
  FollowRun run = follow(fake, source);
  ASSERT_EQ(run.outcome, FollowOutcome::kStopped);
  ASSERT_GE(run.followFrom, 0);
  const motion::Motion m = motion::fromSpeedAngle(c.speed, c.pa);
  // The first seconds bring the pointing onto the path.
  const Judged j = judge(fake, run.followFrom + 3, 600, m.raRate / 60, m.decRate / 60);
  ASSERT_GT(j.reports, 500);
  EXPECT_NEAR(j.raRate, m.raRate / 60, std::max(0.01 * std::fabs(m.raRate / 60), 1e-3));
  EXPECT_NEAR(j.decRate, m.decRate / 60, std::max(0.01 * std::fabs(m.decRate / 60), 1e-3));
  EXPECT_LE(j.worst, 1.0);
  EXPECT_EQ(fake.pulsesAfterStop(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Mounts, FollowsTheComet,
    testing::Values(FollowCase{"NorthEast", 120, 45, false, false, 0, true},
                    FollowCase{"DecReversed", 120, 45, true, false, 0, true},
                    FollowCase{"RaReversed", 120, 45, false, true, 0, true},
                    FollowCase{"BothReversedWithBacklash", 120, 45, true, true, 0.4, true},
                    FollowCase{"SouthWestNoStatedRate", 60, 200, false, false, 0.2, false},
                    FollowCase{"DecOnly", 90, 0, true, false, 0, true}),
    [](const testing::TestParamInfo<FollowCase>& i) { return std::string(i.param.name); });

TEST(Follower, LearnsEachAxisSenseFromTheMountAndSaysIt) {
  FakeMountSetup setup;
  setup.reverseDec = true;
  setup.stopAt = 30;
  FakeMount fake(setup);
  motion::TypedSource source(120, 45);
  FollowRun run = follow(fake, source);
  const FollowEvent* wrong = run.first(FollowEventKind::kWrongWay);
  ASSERT_NE(wrong, nullptr);
  EXPECT_EQ(wrong->axis, mount::Axis::kDec);
  EXPECT_EQ(wrong->direction, mount::Direction::kNorth);
  int learnt = 0;
  for (const FollowEvent& e : run.events) {
    if (e.kind != FollowEventKind::kLearnt) continue;
    ++learnt;
    // 15"/s of the axis times the guide rate, as the pulses really move.
    EXPECT_NEAR(e.rate, 7.5, 0.05);
    if (e.axis == mount::Axis::kDec) {
      EXPECT_EQ(e.direction, mount::Direction::kSouth);
    } else {
      EXPECT_EQ(e.direction, mount::Direction::kEast);
    }
  }
  EXPECT_EQ(learnt, 2);
}

// What stops a run, and what it says: each ends the run at once with its
// own event, and no pulse is sent after.
struct EndCase {
  const char* name;
  FakeMountSetup setup;
  double speed;
  FollowOutcome outcome;
  FollowEventKind said;
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class RunEnds : public testing::TestWithParam<EndCase> {};

TEST_P(RunEnds, SaysWhyAndSendsNothingAfter) {
  const EndCase& c = GetParam();
  FakeMount fake(c.setup);
  motion::TypedSource source(c.speed, 45);
  FollowRun run = follow(fake, source);
  EXPECT_EQ(run.outcome, c.outcome);
  ASSERT_FALSE(run.events.empty());
  EXPECT_EQ(run.events.back().kind, c.said);
  EXPECT_FALSE(run.events.back().text.empty() && c.said != FollowEventKind::kStopped);
  const double endedAt = fake.now();
  for (const FakeMount::Pulse& p : fake.pulses()) {
    EXPECT_LE(p.start, endedAt);
  }
  // Nothing made up: no cycle reported after the mount was lost.
  if (c.outcome == FollowOutcome::kLost) {
    for (const FollowEvent& e : run.events) {
      if (e.kind == FollowEventKind::kCycle) {
        EXPECT_LT(e.time, c.setup.loseAt);
      }
    }
  }
}

FakeMountSetup with(void (*change)(FakeMountSetup&)) {
  FakeMountSetup s;
  s.stopAt = 400;
  change(s);
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Mounts, RunEnds,
    testing::Values(
        EndCase{"Parked", with([](FakeMountSetup& s) { s.parked = true; }), 120, FollowOutcome::kNotReady,
                FollowEventKind::kNotReady},
        EndCase{"NotTracking", with([](FakeMountSetup& s) { s.tracking = mount::Tracking::kOff; }), 120,
                FollowOutcome::kNotReady, FollowEventKind::kNotReady},
        EndCase{"LunarRate", with([](FakeMountSetup& s) { s.tracking = mount::Tracking::kLunar; }), 120,
                FollowOutcome::kNotReady, FollowEventKind::kNotReady},
        EndCase{"CustomRate", with([](FakeMountSetup& s) { s.tracking = mount::Tracking::kCustom; }), 120,
                FollowOutcome::kNotReady, FollowEventKind::kNotReady},
        // 0.8 x 7.52"/s on the Dec axis is 6.0"/s: 600"/min at PA 0 is 10"/s.
        EndCase{"TooFastForTheStatedRate", with([](FakeMountSetup&) {}), 600, FollowOutcome::kTooFast,
                FollowEventKind::kTooFast},
        // Stated 0.5, but the pulses really move at 0.1: 1.5"/s, 80 % is 1.2.
        EndCase{"TooFastForTheLearntRate", with([](FakeMountSetup& s) { s.moveRate = 0.1; }), 120,
                FollowOutcome::kTooFast, FollowEventKind::kTooFast},
        EndCase{"PulsesRefused", with([](FakeMountSetup& s) { s.refusePulses = true; }), 120,
                FollowOutcome::kPulseRefused, FollowEventKind::kPulseRefused},
        EndCase{"AxisThatDoesNotMove", with([](FakeMountSetup& s) { s.deadRa = true; }), 120,
                FollowOutcome::kNothingMoved, FollowEventKind::kNothingMoved},
        EndCase{"LostWhileLearning", with([](FakeMountSetup& s) { s.loseAt = 1.2; }), 120, FollowOutcome::kLost,
                FollowEventKind::kLost},
        EndCase{"LostWhileFollowing", with([](FakeMountSetup& s) { s.loseAt = 100; }), 120, FollowOutcome::kLost,
                FollowEventKind::kLost},
        EndCase{"KeyPressed", with([](FakeMountSetup& s) { s.stopAt = 50; }), 120, FollowOutcome::kStopped,
                FollowEventKind::kStopped}),
    [](const testing::TestParamInfo<EndCase>& i) { return std::string(i.param.name); });

TEST(Follower, LearnsAgainAfterThePierSideChangesAndFollowsOn) {
  FakeMountSetup setup;
  setup.flipPierAt = 200;
  setup.stopAt = 600;
  FakeMount fake(setup);
  motion::TypedSource source(120, 45);
  FollowRun run = follow(fake, source);
  ASSERT_EQ(run.outcome, FollowOutcome::kStopped);
  ASSERT_TRUE(run.saw(FollowEventKind::kPierSideChanged));
  int learntAfter = 0;
  double followAgain = -1;
  for (const FollowEvent& e : run.events) {
    if (e.time < 200) continue;
    if (e.kind == FollowEventKind::kLearnt) ++learntAfter;
    if (e.kind == FollowEventKind::kWrongWay) {
      EXPECT_EQ(e.axis, mount::Axis::kDec);
    }
    if (e.kind == FollowEventKind::kCycle && followAgain < 0 && learntAfter == 2) followAgain = e.time;
  }
  EXPECT_EQ(learntAfter, 2);
  const motion::Motion m = motion::fromSpeedAngle(120, 45);
  const Judged j = judge(fake, followAgain + 3, 600, m.raRate / 60, m.decRate / 60);
  EXPECT_NEAR(j.decRate, m.decRate / 60, 0.01 * m.decRate / 60);
  EXPECT_LE(j.worst, 1.0);
}

// A motion that grows with time, as a comet's near its closest approach.
class GrowingSource : public motion::Source {
 public:
  explicit GrowingSource(double utcAtZero, double growsAt) : zero_(utcAtZero), growsAt_(growsAt) {}
  bool motionAt(double utc, motion::Motion& out, std::string&) const override {
    out = motion::fromSpeedAngle(utc - zero_ < growsAt_ ? 60 : 120 + (utc - zero_ - growsAt_), 30);
    ++asked;
    return true;
  }
  const std::string& objectName() const override { return name_; }
  const char* origin() const override { return "from the orbit"; }
  std::string describe() const override { return "growing"; }
  mutable int asked = 0;

 private:
  double zero_, growsAt_;
  std::string name_ = "C/2099 Z1 (Test)";
};

TEST(Follower, WorksTheMotionOutAgainEveryFiveMinutesAndRefusesItWhenTooFast) {
  FakeMountSetup setup;
  setup.stopAt = 5000;
  FakeMount fake(setup);
  // 60"/min until 700 s, then 120"/min and growing by 1"/min each second:
  // too fast for 80 % of 7.5"/s on Dec (360"/min at PA 30 needs 5.2"/s) by
  // some 1000 s.
  GrowingSource source(setup.utcAtZero, 700);
  FollowRun run = follow(fake, source);
  EXPECT_EQ(run.outcome, FollowOutcome::kTooFast);
  std::vector<double> reworked;
  for (const FollowEvent& e : run.events)
    if (e.kind == FollowEventKind::kReworked) reworked.push_back(e.time);
  ASSERT_GE(reworked.size(), 3u);
  for (std::size_t i = 1; i < reworked.size(); ++i) EXPECT_NEAR(reworked[i] - reworked[i - 1], 300, 1.01);
  // Between 300 s and 600 s the mount moved at 60"/min; after the re-work
  // at 900 s at that one's motion.
  const motion::Motion slow = motion::fromSpeedAngle(60, 30);
  const Judged a = judge(fake, reworked[0] + 3, reworked[1] - 1, slow.raRate / 60, slow.decRate / 60);
  EXPECT_NEAR(a.decRate, slow.decRate / 60, 0.01 * slow.decRate / 60);
  EXPECT_LE(a.worst, 1.0);
  motion::Motion at900;
  std::string why;
  source.motionAt(setup.utcAtZero + reworked[2], at900, why);
  const Judged b = judge(fake, reworked[2] + 3, reworked[2] + 299, at900.raRate / 60, at900.decRate / 60);
  EXPECT_NEAR(b.decRate, at900.decRate / 60, 0.01 * at900.decRate / 60);
  EXPECT_LE(run.events.back().time, 5000);
  EXPECT_NE(run.events.back().text.find("80 %") == std::string::npos &&
                run.events.back().text.find("at most") == std::string::npos,
            true);
}

}  // namespace

namespace {

// A table's motion: one row a minute, each row's motion a little faster.
class RowsSource : public motion::Source {
 public:
  explicit RowsSource(double utcAtZero) : zero_(utcAtZero) {}
  bool motionAt(double utc, motion::Motion& out, std::string&) const override {
    out = motion::fromSpeedAngle(60 + 6 * static_cast<double>(rowAt(utc)), 100);
    return true;
  }
  long rowAt(double utc) const override { return static_cast<long>(std::floor((utc - zero_) / 60)); }
  const std::string& objectName() const override { return name_; }
  const char* origin() const override { return "from the table"; }
  std::string describe() const override { return "rows"; }

 private:
  double zero_;
  std::string name_ = "C/2099 Z2 (Rows)";
};

TEST(Follower, WorksTheMotionOutAgainAtEachNewRowOfATable) {
  FakeMountSetup setup;
  setup.stopAt = 250;
  FakeMount fake(setup);
  RowsSource source(setup.utcAtZero);
  FollowRun run = follow(fake, source);
  ASSERT_EQ(run.outcome, FollowOutcome::kStopped);
  std::vector<double> reworked;
  for (const FollowEvent& e : run.events)
    if (e.kind == FollowEventKind::kReworked) reworked.push_back(e.time);
  ASSERT_EQ(reworked.size(), 4u);  // the rows of 60, 120, 180 and 240 s
  for (std::size_t i = 0; i < reworked.size(); ++i) EXPECT_NEAR(reworked[i], 60.0 * (i + 1), mount::kCycleSeconds);
  // Between 120 s and 180 s the mount moves at the row's 72"/min.
  const motion::Motion row2 = motion::fromSpeedAngle(72, 100);
  const Judged j = judge(fake, 123, 179, row2.raRate / 60, row2.decRate / 60);
  EXPECT_NEAR(j.raRate, row2.raRate / 60, 0.01 * std::fabs(row2.raRate / 60));
  EXPECT_LE(j.worst, 1.0);
}

}  // namespace

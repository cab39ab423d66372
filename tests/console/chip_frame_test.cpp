// The sky onto the chip: the camera's angle turning the plan's angle in the
// sense of the parity, and the re-plans near the pole short enough for the
// path to stay within a tenth of a pixel of each chord.
#include "console/chip_frame.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

constexpr double kPi = 3.14159265358979323846;

TEST(ChipFrame, TheCamerasAngleTurnsThePlansAngleInTheParitysSense) {
  struct Case {
    double pa, camera;
    int code;
    double plan;
  } cases[] = {
      {235, 12, 1, 223}, {235, 12, 4, 223}, {235, 12, 2, 247}, {235, 12, 3, 247},
      {10, 20, 1, 350},  {350, -20, 1, 10}, {100, -20, 2, 80}, {235, 0, 3, 235},
      {235, 12, 0, 235},  // no orientation 1-4: nothing to turn by
  };
  for (const Case& c : cases)
    EXPECT_NEAR(console::chip_frame::planAngle(c.pa, c.camera, c.code), c.plan, 1e-9)
        << c.pa << " " << c.camera << " " << c.code;
}

// A comet at a position angle, seen through the turned camera, is followed
// by the plan's angle for it: the turn of the chip and the turn of the
// angle agree for every code.
TEST(ChipFrame, AnOffsetOnTheSkyStepsByThePlansAngle) {
  for (int code = 1; code <= 4; ++code)
    for (double camera : {-30.0, -5.0, 0.0, 12.0, 30.0})
      for (double pa : {0.0, 44.0, 90.0, 235.0, 310.0}) {
        const console::chip_frame::Frame frame{code, camera, 6.068};
        // After a minute at 30"/min the start place lies 30" behind the comet.
        const double a = pa * kPi / 180;
        double dx = 0, dy = 0, speed = 0, angle = 0;
        frame.toChip(-30 * std::sin(a), -30 * std::cos(a), dx, dy);
        EXPECT_NEAR(std::hypot(dx, dy), 30 / 6.068, 1e-9);
        ASSERT_TRUE(frame.planMotion(dx, dy, 60, speed, angle));
        EXPECT_NEAR(speed, 30, 1e-9);
        EXPECT_NEAR(std::remainder(angle - console::chip_frame::planAngle(pa, camera, code), 360), 0, 1e-9)
            << code << " " << camera << " " << pa;
      }
  const console::chip_frame::Frame frame;
  double speed = 0, angle = 0;
  EXPECT_FALSE(frame.planMotion(0, 0, 60, speed, angle));
  EXPECT_FALSE(frame.planMotion(1, 0, 0, speed, angle));
}

// A fast comet close to the Earth moving along right ascension at 300"/min, at a
// declination.
class AlongRa : public motion::Source {
 public:
  explicit AlongRa(double decDegrees) : dec_(decDegrees * kPi / 180) {}
  bool motionAt(double, motion::Motion& out, std::string&) const override {
    out = motion::fromSpeedAngle(300, 90);
    return true;
  }
  bool placeAt(double utc, motion::Place& out) const override {
    out.ra = 1.0 + utc / 60 * 300 / 206264.806 / std::cos(dec_);
    out.dec = dec_;
    return true;
  }
  const std::string& objectName() const override { return name_; }
  const char* origin() const override { return "from the orbit"; }
  std::string describe() const override { return "along RA"; }

 private:
  double dec_;
  std::string name_ = "along RA";
};

TEST(SkyPath, NearThePoleTheChordsAreShortEnoughForATenthOfAPixel) {
  const console::chip_frame::Frame frame{1, 0, 3034.0 / 300};
  for (double dec : {0.0, 47.0, 70.0, 80.0}) {
    const AlongRa source(dec);
    const console::chip_frame::SkyPath path(source, frame, 0);
    ASSERT_TRUE(path.valid());
    double x = 0, y = 0, t = 0, shortest = 1e9;
    // Half an hour of chords, each from where the one before ended.
    while (t < 1800) {
      console::chip_frame::SkyPath::Chord chord;
      ASSERT_TRUE(path.chordFrom(t, x, y, chord));
      shortest = std::min(shortest, chord.seconds);
      // The chord against the path, every ten seconds along it.
      const double a = chord.angle * kPi / 180, v = chord.speed / 60 / frame.scale;
      for (double s = 0; s <= chord.seconds; s += 10) {
        double px = 0, py = 0;
        ASSERT_TRUE(path.at(t + s, px, py));
        EXPECT_LT(std::hypot(x - std::sin(a) * v * s - px, y - std::cos(a) * v * s - py), 0.1) << dec << " " << t + s;
      }
      x -= std::sin(a) * v * chord.seconds;
      y -= std::cos(a) * v * chord.seconds;
      t += chord.seconds;
    }
    if (dec == 0.0) {
      EXPECT_EQ(shortest, console::chip_frame::SkyPath::kLongest);
    }
    if (dec == 70.0) {
      EXPECT_LT(shortest, console::chip_frame::SkyPath::kLongest);  // five minutes are not enough there
    }
  }
}

}  // namespace

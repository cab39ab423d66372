// A mount on the virtual clock for the follower's tests: it tracks the sky
// perfectly (the pointing of date stays put), moves by timed pulses at its
// guide rate (15"/s of the axis times the rate, as INDI's simulated mount
// does), and reports its pointing every 0.25 s while it changes and never
// at rest. Each test turns it into the mount it needs: an axis reversed,
// backlash on a reversal, a dead axis, parked, lost, a pier side flip, a
// pulse refused.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "mount/mount.h"
#include "pc/clock.h"

namespace mount_test {

struct FakeMountSetup {
  double ra = 6.0, dec = 40.0;          // hours, degrees
  double guideRate = 0.5;               // of sidereal, stated
  double moveRate = 0.5;                // what the pulses really move at
  bool statesGuideRate = true;
  bool reverseDec = false;              // a north pulse moves south
  bool reverseRa = false;               // an east pulse lowers RA
  double backlashSeconds = 0;           // pulse time lost after each reversal
  bool deadRa = false;                  // pulses move nothing on RA
  bool parked = false;
  mount::Tracking tracking = mount::Tracking::kSidereal;
  double loseAt = -1;                   // process seconds; <0 never
  double flipPierAt = -1;               // the pier side changes, and the Dec sense with it
  double stopAt = -1;                   // a key pressed
  bool refusePulses = false;
  double utcAtZero = 1.8e9;
};

class FakeMount : public mount::Mount {
 public:
  struct Pulse {
    mount::Direction direction;
    double start, end;
  };
  struct Report {
    double time, ra, dec;
  };

  explicit FakeMount(FakeMountSetup setup) : s_(setup), ra_(setup.ra), dec_(setup.dec) {
    reported_ = mount::Pointing{ra_, dec_, 0};
    tick();
    if (s_.loseAt >= 0) clock_.at(s_.loseAt, [this] { lost_ = true; woke_ = true; });
    if (s_.flipPierAt >= 0) clock_.at(s_.flipPierAt, [this] { flipped_ = !flipped_; woke_ = true; });
    if (s_.stopAt >= 0) clock_.at(s_.stopAt, [this] { stop_ = true; woke_ = true; });
  }

  double now() override { return clock_.now(); }
  double utc() override { return s_.utcAtZero + clock_.now(); }
  std::string name() const override { return "Fake Mount"; }
  std::optional<mount::Pointing> pointing() override {
    if (lost_) return std::nullopt;
    return reported_;
  }
  mount::PierSide pierSide() override { return flipped_ ? mount::PierSide::kEast : mount::PierSide::kWest; }
  bool parked() override { return s_.parked; }
  mount::Tracking tracking() override { return s_.tracking; }
  std::optional<double> guideRate(mount::Axis) override {
    if (!s_.statesGuideRate) return std::nullopt;
    return s_.guideRate;
  }
  bool pulse(mount::Direction d, int ms, std::string& why) override {
    if (lost_) {
      why = "no mount";
      return false;
    }
    if (s_.refusePulses) {
      why = "the driver answered Alert";
      return false;
    }
    if (stop_) stopPulses_++;
    const mount::Axis axis = mount::axisOf(d);
    busy_[axis == mount::Axis::kRa ? 0 : 1] = true;
    const double start = clock_.now(), end = start + ms / 1000.0;
    pulses_.push_back({d, start, end});
    double lost = 0;
    // Backlash: after a reversal the gears turn this long before the axis moves.
    int& last = lastSign_[axis == mount::Axis::kRa ? 0 : 1];
    const int sign = (d == mount::Direction::kNorth || d == mount::Direction::kEast) ? 1 : -1;
    if (last != 0 && last != sign) lost = s_.backlashSeconds;
    last = sign;
    motions_.push_back({d, std::min(end, start + lost), end, flipped_});
    clock_.at(end, [this, axis] {
      busy_[axis == mount::Axis::kRa ? 0 : 1] = false;
      woke_ = true;
    });
    return true;
  }
  bool pulseBusy(mount::Axis axis) override { return busy_[axis == mount::Axis::kRa ? 0 : 1]; }
  void waitUntil(double deadline) override {
    woke_ = false;
    clock_.waitUntil(deadline, [this] { return woke_; });
  }
  bool lost(std::string& why) override {
    if (lost_) why = "the server went away";
    return lost_;
  }
  bool stopAsked() override { return stop_; }

  // The true pointing at a time (what the encoders would read).
  void trueAt(double t, double& ra, double& dec) const {
    ra = ra_;
    dec = dec_;
    for (const Motion& m : motions_) {
      const double dt = std::max(0.0, std::min(t, m.end) - m.start);
      if (dt <= 0) continue;
      const double rate = 15.0 * s_.moveRate;  // "/s on the axis
      const bool decAxis = mount::axisOf(m.direction) == mount::Axis::kDec;
      int sign = (m.direction == mount::Direction::kNorth || m.direction == mount::Direction::kEast) ? 1 : -1;
      if (decAxis) {
        if (s_.reverseDec != m.flipped) sign = -sign;
        dec += sign * rate * dt / 3600;
      } else {
        if (s_.deadRa) continue;
        if (s_.reverseRa) sign = -sign;
        ra += sign * rate * dt / (15 * 3600);
      }
    }
  }

  pc::Clock& clock() { return clock_; }
  const std::vector<Pulse>& pulses() const { return pulses_; }
  const std::vector<Report>& reports() const { return reports_; }
  int pulsesAfterStop() const { return stopPulses_; }

 private:
  struct Motion {
    mount::Direction direction;
    double start, end;
    bool flipped;
  };
  void tick() {
    if (!lost_) {
      double ra, dec;
      trueAt(clock_.now(), ra, dec);
      if (ra != reported_.ra || dec != reported_.dec) {
        reported_ = mount::Pointing{ra, dec, clock_.now()};
        reports_.push_back({clock_.now(), ra, dec});
        woke_ = true;
      }
    }
    clock_.after(0.25, [this] { tick(); });
  }

  FakeMountSetup s_;
  pc::Clock clock_{pc::Clock::Kind::kVirtual};
  double ra_, dec_;
  mount::Pointing reported_;
  std::vector<Pulse> pulses_;
  std::vector<Motion> motions_;
  std::vector<Report> reports_;
  bool busy_[2] = {false, false};
  int lastSign_[2] = {0, 0};
  bool woke_ = false, lost_ = false, flipped_ = false, stop_ = false;
  int stopPulses_ = 0;
};

}  // namespace mount_test

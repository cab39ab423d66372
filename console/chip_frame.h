// The sky onto the chip: how a direction or an offset on the sky becomes a
// move of the guide-star reference, for a camera turned on the telescope by
// guider.cfg's angle and mounted as its orientation code says, behind an
// equatorial mount that follows the comet.
//
// Conventions, the same as the simulated camera's sky (st4sim/sky.h):
//   - The orientation code k gives (sx, sy) = (-1,-1), (+1,-1), (-1,+1),
//     (+1,+1) for k = 1..4 (console/orientation.h): with the camera square
//     to north, a comet at position angle a makes the reference step along
//     (sx sin a, sy cos a).
//   - The camera's angle (degrees, positive Counter CW, as --sim-rotation
//     and the alignment check count it) turns every such vector on the chip
//     by the standard rotation (x cos t - y sin t, x sin t + y cos t).
//   - The parity, sx * sy: +1 for codes 1 and 4, -1 for the mirrored 2 and 3.
//     Turning the chip by t then turns the path's position angle by -t
//     (parity +1) or +t (parity -1), so the step table can go on being
//     indexed by an angle: the plan's angle.
//   - Offsets on the sky are the gnomonic projection (motion::tangentPlane)
//     about the pointing, xi toward the local east and eta toward the local
//     north of the pointing, which is what an equatorial mount keeps the
//     chip's axes on. A mount following the comet sees the comet's start
//     place at (xi, eta) about the comet now; the reference, which holds the
//     stars, has moved with that place since the start.
#pragma once

#include <cstdint>

#include "motion/motion.h"

namespace console::chip_frame {

// +1 for codes 1 and 4, -1 for 2 and 3, 0 for a code that is not 1-4.
int parity(int code);

// The angle the plan steps by for a comet at `positionAngle` seen through a
// camera turned by `cameraAngle` with orientation `code`, 0-360.
double planAngle(double positionAngle, double cameraAngle, int code);

struct Frame {
  int orientation = 1;
  double cameraAngle = 0;  // degrees, positive Counter CW
  double scale = 6.068;    // arcseconds per pixel

  // The reference's move, pixels on the chip, for a place fixed on the sky
  // seen at (xi east, eta north) arcseconds about the pointing, counted
  // from where it was when it stood at the pointing.
  void toChip(double xi, double eta, double& dx, double& dy) const;

  // The motion a plan steps by to move the reference by (dx, dy) pixels
  // in `seconds`: its speed on the sky ("/min) and the plan's angle (the
  // camera's turn already in it). False for a move of nothing or no time.
  bool planMotion(double dx, double dy, double seconds, double& speed, double& angle) const;
};

// The comet's path on the chip worked out from its places (a source that
// knows them: an orbit, a Horizons table with RA and Dec): where the
// reference should be, pixels from where it stood at the run's start,
// when the comet was on it.
class SkyPath {
 public:
  // Valid only when `source` has the comet's place at `startUtc`.
  SkyPath(const motion::Source& source, const Frame& frame, double startUtc);
  bool valid() const { return valid_; }

  // The reference's ideal place at `utc`, pixels from its start. False
  // when the source has no place then.
  bool at(double utc, double& dx, double& dy) const;

  // The straight step a plan takes next: from the plan's ideal place now
  // (x, y pixels from the start, at `utc`) toward the place at the end of
  // the step, whose length (whole seconds, kShortest to kLongest) keeps
  // the path between its ends within kChordPixels of a straight line.
  struct Chord {
    double seconds = 0;
    double speed = 0;  // "/min on the sky
    double angle = 0;  // the plan's angle
  };
  bool chordFrom(double utc, double x, double y, Chord& out) const;

  static constexpr double kLongest = 300.0;
  static constexpr double kShortest = 10.0;
  // Half the 0.1 px the path may leave a straight line between two
  // re-plans, kept back for the reference's own whole-pixel steps' timing.
  static constexpr double kChordPixels = 0.05;

 private:
  const motion::Source& source_;
  Frame frame_;
  motion::Place start_;
  bool valid_ = false;
};

}  // namespace console::chip_frame

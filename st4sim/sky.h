// The simulated sky and mount behind the camera: a star field fixed on the
// sky, a comet moving against it, a telescope whose pointing the camera's
// own guiding and the PC's relay moves change, and the camera's orientation
// and rotation on the telescope.
//
// The camera (camera.cpp) asks it for the brightest pixel, tells it about
// reference writes and relay moves, and has it render the picture of an
// exposure. Nothing runs on the clock on its behalf: every question first
// advances the model to the clock's present, through the guide cycles and
// relay ends that fell due since the last question, so the outcome does not
// depend on how often it is asked. Only --sim-log adds a once-a-second clock
// event, so that its rows appear while nobody asks.
//
// Units: chip pixels (x 0-191 columns, y 0-164 lines, sub-pixel doubles),
// process seconds, degrees.
//
// Geometry and conventions:
//   - The pointing is kept as the offset of the whole star field on the chip
//     since the start; stars sit at their start positions plus that offset.
//   - Relay direction codes, as seen on the chip with rotation 0 and
//     orientation 1: 3 moves the stars toward smaller y ("up", the
//     declination move the alignment check measures), 2 toward larger y, 0
//     toward larger x, 1 toward smaller x, each at the guide rate for the
//     move's duration. They move the telescope north, south, west and east,
//     whatever the mounting: orientations 3 and 4 turn the y moves round on
//     the chip, 2 and 4 the x moves (the axes they mirror, below).
//   - Rotation DEG turns all of that on the chip: a direction-3 move goes
//     along (sin DEG, -cos DEG), so with a positive angle an "up" move also
//     carries the stars toward larger x. Positive angles are Counter CW: the
//     alignment check then sees start.x < result.x and advises "Move CW",
//     and turning the camera CW (toward a smaller angle) brings the shift
//     back toward 0; a negative angle gets "Move Counter CW" the same way.
//   - The comet, orientation code k with (sx, sy) = (-1,-1), (+1,-1), (-1,+1),
//     (+1,+1) for k = 1..4: against stars held still, a comet at position
//     angle a drifts along -(sx sin a, sy cos a) at speed/scale pixels per
//     minute, turned by the rotation like everything else. So the console,
//     stepping the reference (and so the stars) along +(sx sin a, sy cos a),
//     holds it still when the orientation is right. A comet whose motion
//     changes (SimConfig::cometMotion) moves a minute at a time at the
//     motion of each minute's middle.
//   - A comet with places (SimConfig::cometPlace): its start place seen at
//     (east, north) arcseconds about the comet now, the comet has drifted
//     against the stars by (sx east, sy north) / scale pixels, turned by the
//     rotation: for a straight motion that is the drift above, and near the
//     pole it is the curve a mount following the comet sees.
//   - Guiding: once the reference has been written, every 0.5 s the camera
//     measures the guide star (with a little seeing noise from --sim-seed)
//     and spends the next 0.5 s correcting half of the error, so a new
//     reference is reached within a few seconds. It loses a star that is off
//     the chip. A relay move from the PC pauses it from the move's start
//     until the reference is written again.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "guider/st4_wire.h"
#include "pc/clock.h"
#include "st4sim/sim_config.h"

namespace st4sim {

struct ChipPoint {
  double x = 0, y = 0;
};

// A soft spot on the chip: where, how bright at its centre above the sky
// background (0-255 before clipping), how wide (Gaussian sigma, pixels).
struct Spot {
  double x = 0, y = 0;
  double peak = 0;
  double sigma = 1.0;
};

struct BrightestPixel {
  std::uint8_t value = 0, x = 0, y = 0;
};

// Where the simulator reports what goes wrong on its side (a log it cannot
// write): one whole line of text, newline included, per call. None: not
// told (host/ gives st4sim the standard error stream, zorvath its console's).
using ErrorSink = std::function<void(const std::string& line)>;

// Sky background level of an image pixel, before noise, in an exposure of
// kReferenceExposureSeconds; the spots' peaks are for that exposure too.
constexpr double kSkyBackground = 20.0;
// The exposure the field's levels are given for: the default of --snap.
constexpr double kReferenceExposureSeconds = 1.0;
// The camera's guide cycle and the share of the measured error it corrects in one.
constexpr double kGuideCycleSeconds = 0.5;
constexpr double kGuideGain = 0.5;
// Seeing: the spread of one guide measurement (pixels, each axis).
constexpr double kSeeingSigma = 0.1;

class Sky {
 public:
  Sky(pc::Clock& clock, const SimConfig& config, ErrorSink errors = {});
  ~Sky();
  Sky(const Sky&) = delete;
  Sky& operator=(const Sky&) = delete;

  // The guide star's and the comet's true chip positions now.
  ChipPoint guideStar();
  ChipPoint comet();
  // Every star (the guide star first) and the comet (last) as they fall on the chip now.
  std::vector<Spot> spots();
  // The brightest pixel of the field now: that of the brightest star on the
  // chip, or the bare background at 0,0 when no star is on it.
  BrightestPixel brightest();

  // The camera's guiding holds the guide star at the reference position;
  // it starts with the first reference written.
  void setReference(std::uint8_t x, std::uint8_t y);
  // The reference the camera guides to (at the start: where the guide star is).
  ChipPoint reference() const;
  // Whether the camera's guiding is correcting the telescope now.
  bool guiding();
  // A relay move commanded by the PC: direction code 0-3 for `seconds`.
  // The camera's guiding pauses from now until the reference is written again.
  void startRelay(int direction, double seconds);
  bool relayActive();

  // The field rendered into a 192 x 165 frame (one byte per pixel, line after
  // line) as an exposure of `exposureSeconds` leaves it: sky background and
  // spots collect light in proportion to the time (at the reference
  // exposure they are the levels above), the read-out adds the same noise
  // at every exposure, and a pixel saturates at 255 (and reads 0 at least).
  void render(std::vector<std::uint8_t>& frame, double exposureSeconds = kReferenceExposureSeconds);

  // Whether --sim-log is being written.
  bool logging() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace st4sim

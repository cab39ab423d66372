// K: the camera calibrated from the mount's own relay moves.
//
// With the camera guiding on its star, the telescope is moved north, then
// back south, then west, then back east. Each move out is made in short
// pieces, the brightest pixel read after each, until the star has gone far
// enough to measure (kGoalPixels), or would come near the chip's edge, or
// the time a slow mount is allowed (worked out from the guide rate) is
// spent; it must have gone at least kLeastPixels. The move back lasts as
// long as the move out, so the star comes back where it was, and the
// reference position is written again at the end, so the camera guides
// from where it guided before.
//
// A key stops it at the next piece, a failure at once: either way the
// moves made so far are undone and the reference written back, and nothing
// is measured or saved. A result is shown beside what guider.cfg says, and
// saved on `y`, for the rest of this session too.
#include "console/calibration.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "console/orientation.h"
#include "motion/angles.h"
#include "pc/console.h"
#include "pc/services.h"

namespace console {

namespace {

using motion::kDegreesPerRadian;
// How far each move takes the star: at least kLeastPixels, so that
// half-pixel readings resolve the angle to a fraction of a degree, and up
// to kGoalPixels where the chip leaves room (the readings' share of the
// angle's error falls with the length).
constexpr double kLeastPixels = 20.0;
constexpr double kGoalPixels = 60.0;
// The star stays this far from the chip's edge (where the tracking run
// warns): beyond it the camera may lose it.
constexpr double kEdgeMargin = 10.0;
// What the final piece of a move may overshoot by, on a rate measured from
// whole-pixel readings.
constexpr double kOvershootPixels = 2.0;
// The first piece of a move: this far at the guide rate guider.cfg gives.
constexpr double kProbePixels = 6.0;
// No piece lasts longer: a key is noticed between pieces.
constexpr double kMostPieceSeconds = 5.0;
// A move may take as long as a mount this many times slower than
// guider.cfg's guide rate needs for kLeastPixels... and no longer.
constexpr double kSlowestMount = 3.0;
// After each piece, before the reading: the mount and the star settle.
constexpr double kSettleSeconds = 1.0;
// A reading this far from where the star should be is another star.
constexpr double kLostPixels = 3.0;
// The four moves leaving more than this unexplained (pixels, RMS per move)
// do not make one picture: backlash, a star lost, a relay not wired.
constexpr double kMostResidualPixels = 3.0;
// The guide rate when guider.cfg gives none (the record's starting value).
constexpr double kDefaultGuideRate = 7.5;

// ---- the fit ------------------------------------------------------------------

// The direction (in the chip's axes, before the camera is turned) in which
// a move of `direction` carries the stars, for the parity of code 1 or 2:
// orientation k mirrors the axes by (sx, sy) = (-1,-1), (+1,-1), (-1,+1),
// (+1,+1), and the relays move the telescope north, south, west and east
// whatever the mounting (the stars drift the other way).
std::complex<double> unitMove(int direction, int code) {
  const double sx = orientation::stepSignX(code), sy = orientation::stepSignY(code);
  switch (direction) {
    case kRelayNorth: return {0, sy};
    case kRelaySouth: return {0, -sy};
    case kRelayWest: return {-sx, 0};
    default: return {sx, 0};  // east
  }
}

struct ParityFit {
  std::complex<double> z;  // pixels per second, turned by the angle
  double squares = 0;      // what the fit leaves, summed over the readings
  std::size_t readings = 0;
};

std::complex<double> at(const CalibrationReading& r) { return {r.x, r.y}; }

// The mean place and time of a move's readings.
void meansOf(const CalibrationMove& m, std::complex<double>& meanP, double& meanT) {
  meanP = 0;
  meanT = 0;
  for (const CalibrationReading& r : m.readings) {
    meanP += at(r);
    meanT += r.seconds;
  }
  const double n = static_cast<double>(m.readings.size());
  meanP /= n;
  meanT /= n;
}

// Least squares of p = p0 + z t u over each move's readings, p0 the move's
// own: z = sum (p - mean p) conj(w - mean w) / sum |w - mean w|^2 with
// w = t u, the means taken over each move.
ParityFit fitParity(const std::vector<CalibrationMove>& moves, int code) {
  std::complex<double> sum;
  double weight = 0;
  ParityFit f;
  for (const CalibrationMove& m : moves) {
    const std::complex<double> u = unitMove(m.direction, code);
    std::complex<double> meanP;
    double meanT = 0;
    meansOf(m, meanP, meanT);
    for (const CalibrationReading& r : m.readings) {
      const std::complex<double> w = (r.seconds - meanT) * u;
      sum += (at(r) - meanP) * std::conj(w);
      weight += std::norm(w);
    }
    f.readings += m.readings.size();
  }
  if (weight <= 0) return f;
  f.z = sum / weight;
  for (const CalibrationMove& m : moves) {
    const std::complex<double> u = unitMove(m.direction, code);
    std::complex<double> meanP;
    double meanT = 0;
    meansOf(m, meanP, meanT);
    for (const CalibrationReading& r : m.readings)
      f.squares += std::norm(at(r) - meanP - f.z * ((r.seconds - meanT) * u));
  }
  return f;
}

// The angle and code of a fit, with the parity's two codes 180 degrees
// apart folded onto the one within 90 degrees of the y axis.
void foldAngle(const ParityFit& f, int code, double& angle, int& orientationCode) {
  angle = std::arg(f.z) * kDegreesPerRadian;
  orientationCode = code;
  if (angle > 90.0 || angle <= -90.0) {
    angle += angle > 0 ? -180.0 : 180.0;
    orientationCode = code == 1 ? 4 : 3;  // 1 and 4, 2 and 3 share a parity
  }
}

CalibrationFit fitWithoutSpread(const std::vector<CalibrationMove>& moves) {
  CalibrationFit fit;
  if (moves.empty()) return fit;
  for (const CalibrationMove& m : moves) {
    if (m.direction < 0 || m.direction > 3 || m.readings.size() < 2) return fit;
    for (const CalibrationReading& r : m.readings)
      if (!std::isfinite(r.seconds) || !std::isfinite(r.x) || !std::isfinite(r.y)) return fit;
  }
  const ParityFit one = fitParity(moves, 1), two = fitParity(moves, 2);
  const bool first = one.squares <= two.squares;
  const ParityFit& best = first ? one : two;
  if (!(std::abs(best.z) > 0)) return fit;
  foldAngle(best, first ? 1 : 2, fit.angle, fit.orientation);
  fit.pixelsPerSecond = std::abs(best.z);
  fit.residual = std::sqrt(best.squares / static_cast<double>(best.readings));
  fit.valid = true;
  return fit;
}

}  // namespace

CalibrationFit fitCalibration(const std::vector<CalibrationMove>& moves) {
  CalibrationFit fit = fitWithoutSpread(moves);
  if (!fit.valid) return fit;
  // Each reading off by half a pixel, one coordinate at a time: the changes
  // of the angle, added in quadrature.
  double sum = 0;
  std::vector<CalibrationMove> shifted = moves;
  for (std::size_t i = 0; i < moves.size(); ++i)
    for (std::size_t k = 0; k < moves[i].readings.size(); ++k)
      for (double CalibrationReading::*coordinate : {&CalibrationReading::x, &CalibrationReading::y}) {
        CalibrationReading& r = shifted[i].readings[k];
        r.*coordinate += 0.5;
        const CalibrationFit moved = fitWithoutSpread(shifted);
        r.*coordinate -= 0.5;
        if (!moved.valid) continue;
        double d = std::fabs(moved.angle - fit.angle);
        if (d > 90.0) d = 180.0 - d;  // across the fold
        sum += d * d;
      }
  fit.angleSpread = std::sqrt(sum);
  return fit;
}

namespace {

// ---- the moves on the camera ------------------------------------------------------

enum class Stop {
  kNone,
  kKey,          // the operator pressed a key
  kNoAnswer,     // a reading did not come back complete
  kMoveNotEnded, // the camera did not report a move's end
  kStarLost,     // the brightest pixel is no longer the guide star
  kNearEdge,     // no room on the chip for a move of kLeastPixels
  kTooLittle,    // the star did not go kLeastPixels in the time allowed
};

struct Reading {
  int x = 0, y = 0, value = 0;
};

// A move as the command keeps it: what the fit takes, and its start and
// end for the screen.
struct Leg {
  CalibrationMove move;
  double seconds = 0;
  Reading start, end;
  void begin(int direction, const Reading& from) {
    move.direction = direction;
    move.readings = {{0.0, static_cast<double>(from.x), static_cast<double>(from.y)}};
    seconds = 0;
    start = end = from;
  }
  void add(double elapsed, const Reading& r) {
    move.readings.push_back({elapsed, static_cast<double>(r.x), static_cast<double>(r.y)});
    seconds = elapsed;
    end = r;
  }
};

const char* directionName(int direction) {
  switch (direction) {
    case kRelayNorth: return "north";
    case kRelaySouth: return "south";
    case kRelayWest: return "west";
    default: return "east";
  }
}

int opposite(int direction) {
  switch (direction) {
    case kRelayNorth: return kRelaySouth;
    case kRelaySouth: return kRelayNorth;
    case kRelayWest: return kRelayEast;
    default: return kRelayWest;
  }
}

class Calibration {
 public:
  explicit Calibration(guider::St4Guider& guider) : guider_(guider) {}

  // The brightest pixel, read without the two lines P prints.
  bool read(Reading& r) {
    const std::optional<guider::StarPoint> pixel = guider_.readBrightestPixel();
    if (!pixel) return fail(Stop::kNoAnswer);
    r = {pixel->x, pixel->y, pixel->value};
    return true;
  }

  // The relay closed for `hundredths`, counted toward what put-back undoes.
  bool relay(int direction, long hundredths) {
    if (hundredths < 2) return true;  // the camera takes no shorter move
    // moveRelay truncates to hundredths: the half keeps the count exact.
    const float seconds = static_cast<float>((static_cast<double>(hundredths) + 0.5) / 100.0);
    const double moved = static_cast<double>(hundredths) / 100.0;
    if (direction == kRelayNorth) north_ += moved;
    if (direction == kRelaySouth) north_ -= moved;
    if (direction == kRelayWest) west_ += moved;
    if (direction == kRelayEast) west_ -= moved;
    if (guider_.moveRelay(seconds, static_cast<std::uint8_t>(direction)) != guider::DeviceStatus::ok) {
      stopDirection_ = direction;
      return fail(Stop::kMoveNotEnded);
    }
    return true;
  }

  // The settling pause; false when a key ends it.
  bool settle() {
    if (pc::keyHit() || pc::waitForKey(pc::processSeconds() + kSettleSeconds)) return fail(Stop::kKey);
    return true;
  }

  bool checkStar(const Reading& r) {
    if (r.value * 2 < first_.value) return fail(Stop::kStarLost);
    if (r.x <= 0 || r.y <= 0 || r.x >= guider::kChipColumns - 1 || r.y >= guider::kChipLines - 1)
      return fail(Stop::kStarLost);
    return true;
  }

  // The move out along `direction`, in pieces, from the reading `from`.
  bool moveOut(int direction, const Reading& from, Leg& move) {
    move.begin(direction, from);
    stopDirection_ = direction;
    const double nominal = nominalPixelsPerSecond();
    const double longest = kSlowestMount * kLeastPixels / nominal;
    double elapsed = 0, piece = kProbePixels / nominal;
    Reading at = from;
    for (;;) {
      piece = std::min({piece, kMostPieceSeconds, longest - elapsed});
      const long hundredths = std::lround(piece * 100.0);
      if (hundredths < 2) break;
      if (!relay(direction, hundredths) || !settle()) return false;
      Reading next;
      if (!read(next) || !checkStar(next)) return false;
      const double pieceSeconds = static_cast<double>(hundredths) / 100.0;
      elapsed += pieceSeconds;
      move.add(elapsed, next);
      const double travel = std::hypot(next.x - from.x, next.y - from.y);
      const double before = std::hypot(at.x - from.x, at.y - from.y);
      if (before >= kProbePixels / 2) {
        // Along the line the readings so far give: a reading well off it,
        // or far from where this piece should have taken the star, is
        // another star. The line's direction is known to a few degrees
        // from the first pieces, hence the share of the way.
        const double ux = (at.x - from.x) / before, uy = (at.y - from.y) / before;
        const double along = (next.x - from.x) * ux + (next.y - from.y) * uy;
        const double sideways = std::fabs((next.x - from.x) * uy - (next.y - from.y) * ux);
        const double expected = before / (elapsed - pieceSeconds) * pieceSeconds;
        if (sideways > kLostPixels + 0.15 * along || along - before < -kLostPixels ||
            along - before > 2 * expected + kLostPixels)
          return fail(Stop::kStarLost);
      }
      at = next;
      if (travel >= kProbePixels / 2) {
        const double rate = travel / elapsed;
        const double ux = (next.x - from.x) / travel, uy = (next.y - from.y) / travel;
        const double room = std::min(kGoalPixels, roomToEdge(from, ux, uy)) - kOvershootPixels;
        if (room < kLeastPixels) return fail(Stop::kNearEdge);
        const double left = room - travel;
        if (left < 1.0) break;
        piece = left / rate;
      } else {
        piece *= 2;  // hardly moved yet: twice as long, until the mount's time is spent
      }
      if (elapsed >= longest - 0.01) break;
    }
    const double travel = std::hypot(move.end.x - from.x, move.end.y - from.y);
    if (travel < kLeastPixels) {
      travelled_ = travel;
      spent_ = elapsed;
      return fail(Stop::kTooLittle);
    }
    return true;
  }

  // The move back: as long as the move out, in pieces.
  bool moveBack(int direction, double seconds, const Reading& from, Leg& move) {
    move.begin(direction, from);
    stopDirection_ = direction;
    long left = std::lround(seconds * 100.0);
    while (left >= 2) {
      const long piece = std::min(left, std::lround(kMostPieceSeconds * 100.0));
      if (!relay(direction, piece) || !settle()) return false;
      left -= piece;
      Reading next;
      if (!read(next) || !checkStar(next)) return false;
      move.add(move.seconds + static_cast<double>(piece) / 100.0, next);
    }
    return true;
  }

  // Undoes the moves made so far (without stopping for keys: the star goes
  // back whatever happens) and writes the reference back.
  void putBack(const guider::StarPoint& reference) {
    const double north = north_, west = west_;
    if (north > 0) guider_.moveRelay(static_cast<float>(north + 0.005), kRelaySouth);
    if (north < 0) guider_.moveRelay(static_cast<float>(-north + 0.005), kRelayNorth);
    if (west > 0) guider_.moveRelay(static_cast<float>(west + 0.005), kRelayEast);
    if (west < 0) guider_.moveRelay(static_cast<float>(-west + 0.005), kRelayWest);
    north_ = west_ = 0;
    referenceWritten_ = guider_.writeGuideStar(reference.x, reference.y) == guider::DeviceStatus::ok;
  }

  bool fail(Stop why) {
    if (stop_ == Stop::kNone) stop_ = why;
    return false;
  }

  double nominalPixelsPerSecond() const {
    const double rate = guider_.guideRate > 0 ? static_cast<double>(guider_.guideRate) : kDefaultGuideRate;
    return rate / scale();
  }
  double scale() const { return guider::kScaleTimesFocalLength / guider_.getFocalLength(); }

  // How far the star can go from `from` along (ux, uy) before it comes
  // within kEdgeMargin of the chip's edge.
  static double roomToEdge(const Reading& from, double ux, double uy) {
    double room = 1e9;
    auto limit = [&room](double at, double u, double low, double high) {
      if (u > 1e-9) room = std::min(room, (high - at) / u);
      if (u < -1e-9) room = std::min(room, (low - at) / u);
    };
    limit(from.x, ux, kEdgeMargin, guider::kChipColumns - 1 - kEdgeMargin);
    limit(from.y, uy, kEdgeMargin, guider::kChipLines - 1 - kEdgeMargin);
    return std::max(0.0, room);
  }

  guider::St4Guider& guider_;
  Reading first_;
  Stop stop_ = Stop::kNone;
  int stopDirection_ = kRelayNorth;
  double travelled_ = 0, spent_ = 0;
  double north_ = 0, west_ = 0;  // seconds of move not yet undone
  bool referenceWritten_ = false;
};

void sayStop(const Calibration& c) {
  const char* toward = directionName(c.stopDirection_);
  switch (c.stop_) {
    case Stop::kKey:
      pc::printOut("Calibration stopped by a key: nothing measured, guider.cfg unchanged.\n");
      break;
    case Stop::kNoAnswer:
      pc::printOut("No calibration: the camera did not report the star's position.\n");
      break;
    case Stop::kMoveNotEnded:
      pc::printOut("No calibration: the camera did not report the end of the move %s.\n", toward);
      break;
    case Stop::kStarLost:
      pc::printOut("No calibration: the star was lost on the move %s (off the chip, or the\n"
                   "brightest pixel became another star).\n",
                   toward);
      break;
    case Stop::kNearEdge:
      if (c.stopDirection_ < 0) {
        pc::printOut("No calibration: the star at X:%d, Y:%d is too near the chip's edge; put it\n"
                     "nearer the middle (S) and calibrate again.\n",
                     c.first_.x, c.first_.y);
        break;
      }
      pc::printOut("No calibration: the star is too near the chip's edge for a %.0f-pixel move\n"
                   "%s; put it nearer the middle (S) and calibrate again.\n",
                   kLeastPixels, toward);
      break;
    case Stop::kTooLittle:
      pc::printOut("No calibration: the star went %.1f pixels in %.1f s on the move %s, less\n"
                   "than %.0f: check the relay cable and guider.cfg's guide rate.\n",
                   c.travelled_, c.spent_, toward, kLeastPixels);
      break;
    case Stop::kNone:
      break;
  }
}

// "north down, east left on the picture: east clockwise of north" for a code 1-4.
std::string pictureWords(int code) {
  const orientation::ChipDirections d = orientation::chipDirections(code);
  // On the picture (y down), east a quarter turn counter-clockwise of
  // north, as the sky looks, or clockwise, mirrored.
  const bool counter = d.northX * d.eastY - d.northY * d.eastX < 0;
  return std::string("north ") + (d.northY > 0 ? "down" : "up") + ", east " + (d.eastX > 0 ? "right" : "left") +
         " on the picture: east " + (counter ? "counter-clockwise" : "clockwise") + " of north";
}

// The guider.cfg column of the result lines.
std::string fileSays(bool same, const std::string& value) {
  return same ? "same as guider.cfg" : "guider.cfg: " + value;
}

}  // namespace

void commandCalibrate(ConsoleState& state) {
  guider::St4Guider& guider = *state.guider;
  if (guider.getFocalLength() <= 0) {
    pc::printOut("no focal length in guider.cfg: K cannot calibrate\n");
    return;
  }
  pc::printOut("Calibrating: the mount moves north, south, west and east; any key stops it.\n");
  Calibration c(guider);
  const std::optional<guider::StarPoint> referenceRead = guider.readGuideStar();
  if (!referenceRead) {
    pc::printOut("No calibration: the camera did not report the guide-star reference position.\n");
    return;
  }
  const guider::StarPoint reference = *referenceRead;
  Reading start;
  if (!c.read(start)) {
    sayStop(c);
    return;
  }
  c.first_ = start;
  if (guider::St4Guider::isNearEdge(static_cast<std::uint8_t>(start.x), static_cast<std::uint8_t>(start.y),
                                    static_cast<std::int16_t>(kEdgeMargin))) {
    c.fail(Stop::kNearEdge);
    c.stopDirection_ = -1;  // before any move
    sayStop(c);
    return;
  }
  pc::printOut("Star at X:%d, Y:%d, reference X:%d, Y:%d\n", start.x, start.y, reference.x, reference.y);

  std::vector<Leg> moves;
  bool ok = true;
  Reading at = start;
  for (int out : {kRelayNorth, kRelayWest}) {
    Leg there, back;
    if (!c.moveOut(out, at, there)) {
      ok = false;
      break;
    }
    pc::printOut("  %-5s %5.1f s: X:%d, Y:%d to X:%d, Y:%d\n", directionName(out), there.seconds, there.start.x,
                 there.start.y, there.end.x, there.end.y);
    moves.push_back(there);
    if (!c.moveBack(opposite(out), there.seconds, there.end, back)) {
      ok = false;
      break;
    }
    pc::printOut("  %-5s %5.1f s: X:%d, Y:%d to X:%d, Y:%d\n", directionName(opposite(out)), back.seconds,
                 back.start.x, back.start.y, back.end.x, back.end.y);
    moves.push_back(back);
    at = back.end;
  }
  // The moves undone if they were not (a stop), and the reference written
  // back either way: the camera guides from where it guided before.
  c.putBack(reference);
  if (!ok) {
    if (c.stop_ == Stop::kKey) {
      const int key = pc::getKey();
      if (key == 0) pc::getKey();  // an extended key's second code
    }
    sayStop(c);
    return;
  }
  if (!c.referenceWritten_)
    pc::printOut("The camera did not acknowledge the reference X:%d, Y:%d written back.\n", reference.x,
                 reference.y);

  std::vector<CalibrationMove> table;
  for (const Leg& leg : moves) table.push_back(leg.move);
  const CalibrationFit fit = fitCalibration(table);
  if (!fit.valid || fit.residual > kMostResidualPixels) {
    pc::printOut("No calibration: the four moves do not agree (%.1f px unexplained a reading):\n"
                 "backlash, or a relay that moves the mount another way; guider.cfg unchanged.\n",
                 fit.residual);
    return;
  }
  const double rate = fit.pixelsPerSecond * c.scale();
  double shortest = 1e9, longest = 0;
  for (const Leg& m : moves) {
    const double length = std::hypot(m.end.x - m.start.x, m.end.y - m.start.y);
    shortest = std::min(shortest, length);
    longest = std::max(longest, length);
  }

  // What guider.cfg says now, to set beside the result.
  guider::GuiderConfig file;
  const bool fileRead = guider::readGuiderConfig(file);
  // The values as they would be written, so that the session holds what
  // the file will.
  const double angle = std::round(fit.angle * 10.0) / 10.0;
  const double guideRate = std::round(rate * 100.0) / 100.0;
  char text[160];
  pc::printOut("Calibrated from moves of %.0f to %.0f pixels:\n", shortest, longest);
  const bool fileAngle = fileRead && file.hasCameraAngle;
  const double angleThere = fileAngle ? file.cameraAngle : 0.0;
  std::snprintf(text, sizeof text, "%.1f°", angleThere);
  std::string angleColumn =
      fileSays(std::fabs(angleThere - fit.angle) <= std::max(0.1, fit.angleSpread),
               fileAngle ? text : std::string(fileRead ? "none (0° taken)" : "not read"));
  pc::printOut("  camera angle %6.1f° ± %.1f°     %s\n", fit.angle, fit.angleSpread, angleColumn.c_str());
  const bool fileCode = fileRead && file.converted >= 2;
  pc::printOut("  orientation  %6d            %s\n", fit.orientation,
               fileSays(fileCode && file.orientationValue == fit.orientation,
                        fileCode ? std::to_string(file.orientationValue) : "not read")
                   .c_str());
  pc::printOut("    (%s)\n", pictureWords(fit.orientation).c_str());
  const bool fileRate = fileRead && file.guideRate > 0;
  std::snprintf(text, sizeof text, fileRate ? "%.2f\"/s" : "none (%.2f\"/s taken)",
                fileRate ? static_cast<double>(file.guideRate) : kDefaultGuideRate);
  pc::printOut("  guide rate   %6.2f\"/s (%.2f px/s)   %s\n", rate, fit.pixelsPerSecond,
               fileSays(fileRate && std::fabs(file.guideRate - rate) <= 0.02 * rate, text).c_str());

  pc::printOut("Save in guider.cfg? (y/n) ");
  int key = pc::getKey();
  if (key == 0) {
    pc::getKey();  // an extended key: no
  }
  if (key != 'y' && key != 'Y') {
    pc::printOut("n\nNot saved: guider.cfg and this session keep their values.\n");
    return;
  }
  pc::printOut("y\n");
  std::string written, why;
  const bool saved = guider::writeGuiderConfigValues(fit.orientation, guideRate, angle, written, why);
  const CometSetUp before = cometSetUp(state);
  guider.orientation = static_cast<std::int16_t>(fit.orientation);
  state.orientation = guider.orientation;
  guider.guideRate = static_cast<float>(guideRate);
  guider.cameraAngle = angle;
  if (saved) {
    // "PATH line 2: 500 3 12.14 12.0", the numbers on a line of their own
    // when a long path would run past the screen's 80 columns.
    const std::size_t colon = written.rfind(": ");
    if (written.size() + 7 > 80 && colon != std::string::npos)
      pc::printOut("Saved: %s:\n  %s\n", written.substr(0, colon).c_str(), written.substr(colon + 2).c_str());
    else
      pc::printOut("Saved: %s\n", written.c_str());
  }
  else {
    pc::printOut("Not saved: %s.\nThe values hold for this session only.\n", why.c_str());
  }
  showCometAfterCalibration(state, before);
}

}  // namespace console

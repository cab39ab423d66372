// K: the camera calibrated from the mount's own relay moves.
//
// With the camera guiding on its star, the telescope is moved north, then
// back south, then west, then back east. After each piece of a move has
// settled the star is measured as a guider measures it: a picture, the
// window of lines about the brightest pixel downloaded, the centroid of
// the light above the background. The first piece of the first move is
// sized from guider.cfg's guide rate, every later one from the rate the
// piece before measured, so that a reading comes every few pixels
// (kStepPixels). Each move out goes until the star has gone kGoalPixels,
// or would come near the chip's edge, or the time a slow mount is allowed
// (kSlowestMount) is spent; it must have gone at least kLeastPixels. Those
// limits bound the whole calibration, and it says at its start how long
// that is. The move back makes the pieces of the move out, so the star
// comes back where it was, and the reference position is written again at
// the end, so the camera guides from where it guided before.
//
// A key stops it at the next piece, a failure at once: either way the
// moves made so far are undone (in moves of at most the 655.35 s the
// camera counts) and the reference written back, and nothing is measured
// or saved; where the star may not be back (the camera lost), it says
// where star and reference were last read. A star lost (off the chip, or
// a reading that jumped) is put back, checked, and tried once more with
// pieces short enough for the least rate the loss implies. A result is
// shown beside what guider.cfg says, and saved on `y`, for the rest of
// this session too.
#include "console/calibration.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "console/orientation.h"
#include "console/setup_file.h"
#include "guider/frame.h"
#include "motion/angles.h"
#include "pc/text_console.h"
#include "pc/pc_services.h"

namespace console {

namespace {

using motion::kDegreesPerRadian;
// How far each move takes the star: at least kLeastPixels, and up to
// kGoalPixels where the chip leaves room (the readings' share of the
// angle's error falls with the length: a twentieth of a pixel across
// 60 pixels is 0.05 degrees).
constexpr double kLeastPixels = 20.0;
constexpr double kGoalPixels = 60.0;
// The star stays this far from the chip's edge (where the tracking run
// warns): beyond it the camera may lose it.
constexpr double kEdgeMargin = guider::kEdgeMargin;
// What the final piece of a move may overshoot by, on a rate measured from
// the centroids of the pieces before.
constexpr double kOvershootPixels = 1.0;
// The first piece of a move: this far at the rate known so far (guider.cfg's
// for the first move, then the one the pieces measured).
constexpr double kProbePixels = 6.0;
// Every later piece takes the star this far at the rate the piece before
// measured: a reading every few pixels of the move.
constexpr double kStepPixels = 5.0;
// No piece lasts longer: a key is noticed between pieces.
constexpr double kMostPieceSeconds = 5.0;
// A move waits for a mount this many times slower than guider.cfg's guide
// rate to take the star kGoalPixels... and no longer; and it makes no more
// pieces than such a mount needs, the first pieces doubled (kProbeDoublings)
// while the star hardly moves. The whole calibration is bounded so.
constexpr double kSlowestMount = 4.0;
constexpr int kProbeDoublings = 4;
// After each piece, before the reading: the mount and the star settle.
constexpr double kSettleSeconds = 1.0;
// A reading this much farther from where the pieces so far say the star
// should be than half a piece's travel is no longer the star.
constexpr double kLostPixels = 3.0;
// The four moves leaving more than this unexplained (pixels, RMS per move)
// do not make one picture: backlash, a star lost, a relay not wired.
constexpr double kMostResidualPixels = 3.0;
// The guide rate when guider.cfg gives none (the record's starting value).
constexpr double kDefaultGuideRate = 7.5;
// The most the camera counts for one move: 16 bits of hundredths (655.35 s).
constexpr long kMostMoveHundredths = 65535;
// Each reading's picture: a second, what --snap and V expose when not told.
constexpr std::uint16_t kExposureHundredths = 100;
// The window downloaded about the brightest pixel: some 4 sigma of a star
// spread over pixels (sigma 1.2 to 1.5 px) each way, its rim the background.
constexpr int kWindowHalf = 6;
// The star's light is summed within this of its centroid (3 sigma and
// more: all but a few thousandths of it).
constexpr double kApertureRadius = 4.0;
// A reading whose light is less than this share of the first reading's, or
// more than its inverse, is another star.
constexpr double kLeastLightShare = 2.0 / 3.0;
// After a put-back the star reads within this of where it started.
constexpr double kBackPixels = 2.0;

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

CalibrationFit fitCalibration(const std::vector<CalibrationMove>& moves, double readingError) {
  CalibrationFit fit = fitWithoutSpread(moves);
  if (!fit.valid) return fit;
  // Each reading off by `readingError` (or by as much as the readings
  // scatter about the fit: the residual, shared between the two
  // coordinates), one coordinate at a time: the changes of the angle,
  // added in quadrature.
  const double off = readingError >= 0 ? readingError : fit.residual / std::sqrt(2.0);
  double sum = 0;
  std::vector<CalibrationMove> shifted = moves;
  for (std::size_t i = 0; i < moves.size(); ++i)
    for (std::size_t k = 0; k < moves[i].readings.size(); ++k)
      for (double CalibrationReading::*coordinate : {&CalibrationReading::x, &CalibrationReading::y}) {
        CalibrationReading& r = shifted[i].readings[k];
        const double was = r.*coordinate;
        r.*coordinate += off;
        const CalibrationFit moved = fitWithoutSpread(shifted);
        r.*coordinate = was;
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
  kMoveNotMade,  // the control byte a move is built on did not come back: no move written
  kMoveNotEnded, // the camera did not report a move's end
  kStarLost,     // the star left the chip, or the reading jumped beyond what a piece could give
  kNearEdge,     // no room on the chip for a move of kLeastPixels
  kTooLittle,    // the star did not go kLeastPixels in the time allowed
  kNotBack,      // after a star lost, the star did not read back where it started
};

// A reading of the guide star: the centroid of its light, the light summed
// above the background, and the brightest pixel the window was taken about.
struct Reading {
  double x = 0, y = 0;
  double flux = 0;
  int px = 0, py = 0;
};

// A move as the command keeps it: what the fit takes, its pieces (the move
// back makes the same ones), and its start and end for the screen.
struct Leg {
  CalibrationMove move;
  std::vector<long> pieces;  // hundredths of a second, in order
  double seconds = 0;
  Reading start, end;
  void begin(int direction, const Reading& from) {
    move.direction = direction;
    move.readings = {{0.0, from.x, from.y}};
    pieces.clear();
    seconds = 0;
    start = end = from;
  }
  void add(long hundredths, const Reading& r) {
    pieces.push_back(hundredths);
    seconds += static_cast<double>(hundredths) / 100.0;
    move.readings.push_back({seconds, r.x, r.y});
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

double distance(const Reading& a, const Reading& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The centroid of the star in the window x0-x1, y0-y1 of the picture: the
// background is the median of the window's rim, and the light above it is
// summed within kApertureRadius of the centroid, found again from the
// brightest pixel until it stands still. False when the window's brightest
// pixel lies on its rim (the star is not inside) or no light stands above
// the background.
bool centroidOf(const std::uint8_t* image, int x0, int y0, int x1, int y1, Reading& r) {
  std::vector<int> rim;
  int best = -1, bx = x0, by = y0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const int v = image[y * guider::kChipColumns + x];
      if (x == x0 || x == x1 || y == y0 || y == y1) rim.push_back(v);
      if (v > best) best = v, bx = x, by = y;
    }
  if (rim.empty() || bx == x0 || bx == x1 || by == y0 || by == y1) return false;
  std::nth_element(rim.begin(), rim.begin() + static_cast<long>(rim.size() / 2), rim.end());
  const double background = rim[rim.size() / 2];
  double cx = bx, cy = by, sum = 0;
  for (int pass = 0; pass < 8; ++pass) {
    double sx = 0, sy = 0;
    sum = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > kApertureRadius * kApertureRadius) continue;
        const double w = image[y * guider::kChipColumns + x] - background;
        sum += w;
        sx += w * x;
        sy += w * y;
      }
    if (!(sum > 0)) return false;
    const double nx = sx / sum, ny = sy / sum;
    // Never beyond the pixel it started from: the aperture stays inside the window.
    if (std::fabs(nx - bx) > 1.0 || std::fabs(ny - by) > 1.0) return false;
    const bool still = std::fabs(nx - cx) < 0.001 && std::fabs(ny - cy) < 0.001;
    cx = nx;
    cy = ny;
    if (still) break;
  }
  r.x = cx;
  r.y = cy;
  r.flux = sum;
  r.px = bx;
  r.py = by;
  return true;
}

class Calibration {
 public:
  explicit Calibration(guider::St4Guider& guider) : guider_(guider) {}

  // The star measured as a guider does: a picture, the brightest pixel,
  // the window about it downloaded, the centroid of its light.
  bool read(Reading& r) {
    if (guider::exposeFrame(guider_, kExposureHundredths) != guider::FrameResult::ok) return fail(Stop::kNoAnswer);
    const std::optional<guider::StarPoint> pixel = guider_.readBrightestPixel();
    if (!pixel) return fail(Stop::kNoAnswer);
    // On the chip's rim the star may be half off it: no centroid to trust.
    if (pixel->x <= 0 || pixel->y <= 0 || pixel->x >= guider::kChipColumns - 1 || pixel->y >= guider::kChipLines - 1)
      return fail(Stop::kStarLost);
    const int x0 = std::max(0, pixel->x - kWindowHalf), x1 = std::min(guider::kChipColumns - 1, pixel->x + kWindowHalf);
    const int y0 = std::max(0, pixel->y - kWindowHalf), y1 = std::min(guider::kChipLines - 1, pixel->y + kWindowHalf);
    if (guider::downloadWindow(guider_, y0, y1, x0, x1) != guider::FrameResult::ok) return fail(Stop::kNoAnswer);
    Reading got;
    if (!centroidOf(guider_.imageBuffer(), x0, y0, x1, y1, got)) return fail(Stop::kStarLost);
    r = got;
    last_ = r;
    haveLast_ = true;
    return true;
  }

  // The relay closed for `hundredths`, counted toward what put-back undoes.
  bool relay(int direction, long hundredths) {
    if (hundredths < 2) return true;  // the camera takes no shorter move
    const guider::DeviceStatus status = send(direction, hundredths);
    // A move whose control byte could not be read was never written: there
    // is nothing for the put-back to undo. One that was written counts,
    // whether or not its end was seen.
    if (status != guider::DeviceStatus::readFailed) {
      if (direction == kRelayNorth) north_ += hundredths;
      if (direction == kRelaySouth) north_ -= hundredths;
      if (direction == kRelayWest) west_ += hundredths;
      if (direction == kRelayEast) west_ -= hundredths;
    }
    if (status != guider::DeviceStatus::ok) {
      stopDirection_ = direction;
      return fail(status == guider::DeviceStatus::readFailed ? Stop::kMoveNotMade : Stop::kMoveNotEnded);
    }
    return true;
  }

  // The settling pause; false when a key ends it.
  bool settle() {
    if (pc::keyHit() || pc::waitForKey(pc::processSeconds() + kSettleSeconds)) return fail(Stop::kKey);
    return true;
  }

  // The star as bright as at the start: a star much fainter or brighter is another.
  bool sameStar(const Reading& r) const {
    return r.flux >= first_.flux * kLeastLightShare && r.flux * kLeastLightShare <= first_.flux;
  }

  // The star lost after a piece of `hundredths` from `before`: it went at
  // least `leastPixels` in it, or off the chip (at least as far as the
  // chip's nearest edge), whichever is less.
  bool lost(const Reading& before, long hundredths, double leastPixels) {
    const double edge = std::min({before.x, before.y, guider::kChipColumns - 1 - before.x,
                                  guider::kChipLines - 1 - before.y});
    const double least = std::max(0.0, std::min(leastPixels, edge));
    lostSeconds_ = static_cast<double>(hundredths) / 100.0;
    lostRate_ = least / lostSeconds_;  // pixels a second
    return fail(Stop::kStarLost);
  }

  // One piece of `hundredths` along `direction`, the star settled and read.
  bool piece(int direction, long hundredths, const Reading& before, Reading& next) {
    if (!relay(direction, hundredths) || !settle()) return false;
    if (!read(next)) {
      if (stop_ == Stop::kStarLost) return lost(before, hundredths, 1e9);
      return false;
    }
    if (!sameStar(next)) {
      stop_ = Stop::kNone;
      return lost(before, hundredths, 1e9);
    }
    return true;
  }

  // The move out along `direction`, in pieces, from the reading `from`.
  bool moveOut(int direction, const Reading& from, Leg& move) {
    move.begin(direction, from);
    stopDirection_ = direction;
    double pieceSeconds = kProbePixels / rate_;
    Reading at = from;
    for (;;) {
      pieceSeconds = std::min({pieceSeconds, kMostPieceSeconds, longestOut_ - move.seconds});
      const long hundredths = std::lround(pieceSeconds * 100.0);
      if (hundredths < 2) break;
      Reading next;
      if (!piece(direction, hundredths, at, next)) return false;
      const double seconds = static_cast<double>(hundredths) / 100.0;
      const double before = distance(at, from);
      const double step = distance(next, at);
      if (move.pieces.size() >= 1 && before >= 1.0) {
        // Where the pieces so far say it should be: a reading well away
        // from that jumped farther than a piece of the mount's pace gives.
        const double elapsed = move.seconds;
        const double vx = (at.x - from.x) / elapsed, vy = (at.y - from.y) / elapsed;
        const double ex = at.x + vx * seconds, ey = at.y + vy * seconds;
        if (std::hypot(next.x - ex, next.y - ey) > kLostPixels + 0.5 * std::hypot(vx, vy) * seconds)
          return lost(at, hundredths, step);
      }
      move.add(hundredths, next);
      at = next;
      const double travel = distance(next, from);
      if (step >= 1.0)
        rate_ = step / seconds;  // the mount's pace as this piece measured it
      else if (travel >= 1.0)
        rate_ = travel / move.seconds;
      if (travel >= 1.0) {
        const double ux = (next.x - from.x) / travel, uy = (next.y - from.y) / travel;
        const double room = std::min(kGoalPixels, roomToEdge(from, ux, uy)) - kOvershootPixels;
        if (room < kLeastPixels) return fail(Stop::kNearEdge);
        const double left = room - travel;
        if (left < 0.5) break;
        pieceSeconds = std::min(left, kStepPixels) / rate_;
      } else {
        pieceSeconds = seconds * 2;  // hardly moved yet: twice as long, until the mount's time is spent
      }
      if (move.seconds >= longestOut_ - 0.01 || static_cast<int>(move.pieces.size()) >= mostPieces_) break;
    }
    const double travel = distance(move.end, from);
    if (travel < kLeastPixels) {
      travelled_ = travel;
      spent_ = move.seconds;
      return fail(Stop::kTooLittle);
    }
    return true;
  }

  // The move back: the pieces of the move out, in the other direction, the
  // star read after each.
  bool moveBack(int direction, const Leg& out, Leg& move) {
    move.begin(direction, out.end);
    stopDirection_ = direction;
    Reading at = out.end;
    for (long hundredths : out.pieces) {
      Reading next;
      if (!piece(direction, hundredths, at, next)) return false;
      move.add(hundredths, next);
      at = next;
    }
    return true;
  }

  // Undoes the moves made so far (without stopping for keys: the star goes
  // back whatever happens), each in moves the camera can count (16 bits of
  // hundredths), and writes the reference back. False when a move or the
  // write was not acknowledged.
  bool putBack(const guider::StarPoint& reference) {
    bool all = true;
    auto undo = [&](long& count, int forward, int backward) {
      while (count >= 2 || count <= -2) {
        const long h = std::min(std::labs(count), kMostMoveHundredths);
        const int direction = count > 0 ? backward : forward;
        count += count > 0 ? -h : h;
        all = send(direction, h) == guider::DeviceStatus::ok && all;
      }
      count = 0;
    };
    undo(north_, kRelayNorth, kRelaySouth);
    undo(west_, kRelayWest, kRelayEast);
    referenceWritten_ = guider_.writeGuideStar(reference.x, reference.y) == guider::DeviceStatus::ok;
    return all && referenceWritten_;
  }

  // After a put-back: the star read where it started.
  bool isBack(Reading& now) {
    const Stop before = stop_;
    const bool readBack = read(now);
    stop_ = before;
    return readBack && sameStar(now) && distance(now, first_) <= kBackPixels;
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

  // The limits of a calibration at guider.cfg's rate, and how long it
  // takes when each reading costs `readingSeconds`: `about` at that rate,
  // `most` for the slowest mount the moves wait for.
  void plan(double readingSeconds, double& about, double& most) {
    const double nominal = nominalPixelsPerSecond();
    longestOut_ = kSlowestMount * kGoalPixels / nominal;
    const double slowestPiece = std::min(kMostPieceSeconds, kStepPixels * kSlowestMount / nominal);
    mostPieces_ = static_cast<int>(std::ceil(longestOut_ / slowestPiece)) + kProbeDoublings;
    rate_ = nominal;
    const double piecesAtRate = std::ceil(kGoalPixels / std::min(kStepPixels, nominal * kMostPieceSeconds)) + 1;
    about = 4 * (kGoalPixels / nominal + piecesAtRate * readingSeconds) + readingSeconds;
    most = 4 * (longestOut_ + mostPieces_ * readingSeconds) + readingSeconds;
  }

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

  // Everything a new try starts from, the put-back's counts aside.
  void startOver(double rate) {
    stop_ = Stop::kNone;
    rate_ = rate;
  }

  guider::St4Guider& guider_;
  Reading first_, last_;
  bool haveLast_ = false;
  Stop stop_ = Stop::kNone;
  int stopDirection_ = kRelayNorth;
  double travelled_ = 0, spent_ = 0;
  double lostSeconds_ = 0, lostRate_ = 0;
  long north_ = 0, west_ = 0;  // hundredths of move not yet undone
  bool referenceWritten_ = false;
  double rate_ = 1;          // the mount's pace on the chip, pixels a second, as last measured
  double longestOut_ = 0;    // relay seconds a move out may take
  int mostPieces_ = 0;       // pieces a move out may take

 private:
  guider::DeviceStatus send(int direction, long hundredths) {
    // moveRelay truncates to hundredths: the half keeps the count exact.
    const float seconds = static_cast<float>((static_cast<double>(hundredths) + 0.5) / 100.0);
    return guider_.moveRelay(seconds, static_cast<std::uint8_t>(direction));
  }
};

// "1 min 30 s", "12 min", "45 s".
std::string duration(double seconds) {
  const long s = std::lround(std::max(1.0, seconds));
  if (s < 60) return std::to_string(s) + " s";
  if (s < 600 && s % 60 != 0) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
  return std::to_string((s + 30) / 60) + " min";
}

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
    case Stop::kMoveNotMade:
      pc::printOut("No calibration: the camera did not answer before the move %s, which was not made.\n", toward);
      break;
    case Stop::kStarLost:
      pc::printOut("No calibration: the star was lost on the move %s (off the chip, or the\n"
                   "brightest pixel became another star).\n",
                   toward);
      break;
    case Stop::kNotBack:
      pc::printWrapped("No calibration: after the star was lost it did not read back at X:%.1f, Y:%.1f, where it "
                       "started.\n",
                       c.first_.x, c.first_.y);
      break;
    case Stop::kNearEdge:
      if (c.stopDirection_ < 0) {
        pc::printOut("No calibration: the star at X:%d, Y:%d is too near the chip's edge; put it\n"
                     "nearer the middle (S) and calibrate again.\n",
                     c.first_.px, c.first_.py);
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

// The star lost: the piece's time and the least guide rate that implies.
void sayLost(const Calibration& c) {
  pc::printWrapped("The star was lost on the move %s after a piece of %.2f s: the mount's guide rate is at "
                   "least %.1f\"/s.\n",
                   directionName(c.stopDirection_), c.lostSeconds_, c.lostRate_ * c.scale());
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

// The four moves, north and back, west and back; false when they stopped.
bool makeMoves(Calibration& c, const Reading& start, std::vector<Leg>& moves) {
  moves.clear();
  Reading at = start;
  for (int out : {kRelayNorth, kRelayWest}) {
    Leg there, back;
    if (!c.moveOut(out, at, there)) return false;
    pc::printOut("  %-5s %5.1f s: X:%.1f, Y:%.1f to X:%.1f, Y:%.1f\n", directionName(out), there.seconds,
                 there.start.x, there.start.y, there.end.x, there.end.y);
    moves.push_back(there);
    if (!c.moveBack(opposite(out), there, back)) return false;
    pc::printOut("  %-5s %5.1f s: X:%.1f, Y:%.1f to X:%.1f, Y:%.1f\n", directionName(opposite(out)), back.seconds,
                 back.start.x, back.start.y, back.end.x, back.end.y);
    moves.push_back(back);
    at = back.end;
  }
  return true;
}

// After a stop that may have left the star or the reference elsewhere (the
// camera lost, the star lost and not back): where they were last read.
void sayWhereLastRead(const Calibration& c, const guider::StarPoint& reference) {
  pc::printOut("The star and the reference may not be where they were before K:\n");
  if (c.haveLast_)
    pc::printOut("  the star last read at X:%.1f, Y:%.1f, the reference at X:%d, Y:%d.\n", c.last_.x, c.last_.y,
                 reference.x, reference.y);
  else
    pc::printOut("  the reference last read at X:%d, Y:%d.\n", reference.x, reference.y);
}

}  // namespace

namespace {

// The reference and the star where K starts from, and the moves planned
// from how long a reading took; false, said, when K cannot start.
bool readStart(guider::St4Guider& guider, Calibration& c, guider::StarPoint& reference, Reading& start) {
  const std::optional<guider::StarPoint> referenceRead = guider.readGuideStar();
  if (!referenceRead) {
    pc::printOut("No calibration: the camera did not report the guide-star reference position.\n");
    return false;
  }
  reference = *referenceRead;
  const double readingBegan = pc::processSeconds();
  if (!c.read(start)) {
    sayStop(c);
    return false;
  }
  c.first_ = start;
  if (guider::St4Guider::isNearEdge(static_cast<std::uint8_t>(start.px), static_cast<std::uint8_t>(start.py),
                                    static_cast<std::int16_t>(kEdgeMargin))) {
    c.fail(Stop::kNearEdge);
    c.stopDirection_ = -1;  // before any move
    sayStop(c);
    return false;
  }
  double about = 0, most = 0;
  c.plan(pc::processSeconds() - readingBegan + kSettleSeconds, about, most);
  pc::printOut("Star at X:%.1f, Y:%.1f, reference X:%d, Y:%d\n", start.x, start.y, reference.x, reference.y);
  char rateText[48];
  std::snprintf(rateText, sizeof rateText, "%.2f\"/s",
                guider.guideRate > 0 ? static_cast<double>(guider.guideRate) : kDefaultGuideRate);
  pc::printWrapped("Moves of up to %.0f px: about %s at %s, %s at most.\n", kGoalPixels, duration(about).c_str(),
                   rateText, duration(most).c_str());
  return true;
}

// The four moves from `start`, made once more with shorter pieces when the
// star was lost on the first try, and the reference written back either
// way; false, said with where the star and reference were last read,
// when they stopped.
bool moveAndPutBack(Calibration& c, const guider::StarPoint& reference, const Reading& start,
                    std::vector<Leg>& moves) {
  bool ok = makeMoves(c, start, moves);
  // The moves undone if they were not (a stop), and the reference written
  // back either way: the camera guides from where it guided before.
  bool putBack = c.putBack(reference);
  if (!ok && c.stop_ == Stop::kStarLost) {
    // Put back, checked, and once more with pieces short enough for a
    // mount as fast as the loss implies.
    sayLost(c);
    Reading back;
    if (!c.isBack(back) || !putBack) {
      c.stop_ = Stop::kNotBack;
      sayStop(c);
      sayWhereLastRead(c, reference);
      return false;
    }
    pc::printOut("The star is back at X:%.1f, Y:%.1f; once more with shorter pieces.\n", back.x, back.y);
    c.startOver(std::max(c.lostRate_, c.rate_));
    ok = makeMoves(c, back, moves);
    putBack = c.putBack(reference);
    if (!ok && c.stop_ == Stop::kStarLost) sayLost(c);
  }
  if (!ok) {
    if (c.stop_ == Stop::kKey) {
      const int key = pc::getKey();
      if (key == 0) pc::getKey();  // an extended key's second code
    }
    sayStop(c);
    // Where the moves may not have been undone: the camera stopped
    // answering, or the star was lost. Said unless the star reads back
    // and the reference was acknowledged; the star is read either way, so
    // that where it was last read is where it is now when the camera
    // still answers.
    Reading back;
    const bool starBack = c.isBack(back);
    if (!starBack || !putBack) sayWhereLastRead(c, reference);
    return false;
  }
  if (!c.referenceWritten_)
    pc::printOut("The camera did not acknowledge the reference X:%d, Y:%d written back.\n", reference.x,
                 reference.y);
  return true;
}

// The camera's angle, orientation and speed fitted to the moves; false,
// said, when the four do not agree.
bool fitMoves(const std::vector<Leg>& moves, CalibrationFit& fit) {
  std::vector<CalibrationMove> table;
  for (const Leg& leg : moves) table.push_back(leg.move);
  // Centroids: the error of a reading is what the readings' scatter shows.
  fit = fitCalibration(table, -1);
  if (!fit.valid || fit.residual > kMostResidualPixels) {
    pc::printOut("No calibration: the four moves do not agree (%.1f px unexplained a reading):\n"
                 "backlash, or a relay that moves the mount another way; guider.cfg unchanged.\n",
                 fit.residual);
    return false;
  }
  return true;
}

// The result beside what guider.cfg says, and, when the operator says so,
// saved there and taken by this session.
void sayAndOfferToSave(ConsoleState& state, const CalibrationFit& fit, double rate, double shortest,
                       double longest) {
  guider::St4Guider& guider = *state.guider;
  // What guider.cfg says now, to set beside the result.
  SetUpFile* setUpFile = state.services.setUpFile;
  const guider::GuiderConfig noFile;
  const guider::GuiderConfig& file = setUpFile ? setUpFile->config() : noFile;
  const bool fileRead = file.opened;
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
  pc::printOut("  camera angle %6.1f° ± %.2f°    %s\n", fit.angle, fit.angleSpread, angleColumn.c_str());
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
  bool saved = false;
  if (setUpFile)
    saved = setUpFile->save(fit.orientation, guideRate, angle, written, why);
  else
    why = "no guider.cfg was handed to the program";
  const CometSetUp before = cometSetUp(state);
  guider.orientation = static_cast<std::int16_t>(fit.orientation);
  guider.guideRate = static_cast<float>(guideRate);
  state.cameraAngle = angle;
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

}  // namespace

void commandCalibrate(ConsoleState& state) {
  guider::St4Guider& guider = *state.guider;
  if (guider.getFocalLength() <= 0) {
    pc::printOut("no focal length in guider.cfg: K cannot calibrate\n");
    return;
  }
  pc::printOut("Calibrating: the mount moves north, south, west and east; any key stops it.\n");
  Calibration c(guider);
  guider::StarPoint reference;
  Reading start;
  if (!readStart(guider, c, reference, start)) return;
  std::vector<Leg> moves;
  if (!moveAndPutBack(c, reference, start, moves)) return;
  CalibrationFit fit;
  if (!fitMoves(moves, fit)) return;
  const double rate = fit.pixelsPerSecond * c.scale();
  double shortest = 1e9, longest = 0;
  for (const Leg& m : moves) {
    const double length = distance(m.end, m.start);
    shortest = std::min(shortest, length);
    longest = std::max(longest, length);
  }
  sayAndOfferToSave(state, fit, rate, shortest, longest);
}

}  // namespace console

#include "st4sim/sim_config.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "guider/st4_wire.h"

namespace st4sim {

namespace {

// Accepts text only if the whole of it is one finite number: "2x", "inf" and an empty string fail,
// and `out` then keeps its value. errno is cleared first because strtod sets it on a range error
// such as "1e999" but never resets it.
bool parseDouble(const char* s, double& out) {
  if (!s || !*s) return false;
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(s, &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
  out = v;
  return true;
}

// Splits at the first comma, so "96,82" gives 96 and 82 while "1,2,3" fails on "2,3". `a` may
// already be changed when the second half fails, so callers pass temporaries.
bool parsePair(const char* s, double& a, double& b) {
  if (!s) return false;
  const char* comma = std::strchr(s, ',');
  if (!comma) return false;
  std::string first(s, comma);
  return parseDouble(first.c_str(), a) && parseDouble(comma + 1, b);
}

}  // namespace

// Names are held without the leading dashes. A name added here also needs its own branch in
// applySimOption, whose last branch takes whatever known name is left as the log file.
const SimOption kSimOptions[] = {
    {"sim-baud", true},  {"sim-silent", false},   {"sim-star", true},       {"sim-comet", true},
    {"sim-orientation", true}, {"sim-scale", true}, {"sim-rotation", true}, {"sim-guide-rate", true},
    {"sim-seed", true},  {"sim-log", true},
};
const int kSimOptionCount = static_cast<int>(sizeof kSimOptions / sizeof kSimOptions[0]);

// Both limits are themselves accepted; on failure `out` is untouched.
bool parseTimeScale(const char* text, double& out) {
  double v = 0;
  if (!parseDouble(text, v) || v < kMinTimeScale || v > kMaxTimeScale) return false;
  out = v;
  return true;
}

bool applySimOption(const char* opt, const char* value, SimConfig& c, std::string& error) {
  if (std::strcmp(opt, "--sim-silent") == 0) {
    c.silent = true;
    return true;
  }
  auto fail = [&](const char* what) {
    error = std::string(opt) + ": " + what;
    return false;
  };
  bool known = false;
  if (std::strncmp(opt, "--", 2) == 0)
    for (int i = 0; i < kSimOptionCount; ++i) known = known || std::strcmp(opt + 2, kSimOptions[i].name) == 0;
  if (!known) {
    error = std::string("unknown option ") + opt;
    return false;
  }
  if (!value) return fail("needs a value");
  double a = 0, b = 0;
  if (std::strcmp(opt, "--sim-baud") == 0) {
    if (std::strcmp(value, "9600") == 0) {
      c.baud = 9600;
    } else if (std::strcmp(value, "57600") == 0) {
      c.baud = 57600;
    } else {
      return fail("must be 9600 or 57600");
    }
  } else if (std::strcmp(opt, "--sim-star") == 0) {
    if (!parsePair(value, a, b) || a < 0 || a > guider::kChipColumns - 1 || b < 0 ||
        b > guider::kChipLines - 1)
      return fail("must be X,Y on the chip (0-191, 0-164)");
    c.starX = a;
    c.starY = b;
  } else if (std::strcmp(opt, "--sim-comet") == 0) {
    if (!parsePair(value, a, b) || a < 0) return fail("must be SPEED,PA (arcsec/min >= 0, degrees)");
    c.cometSpeed = a;
    c.cometAngle = b;
    c.cometGiven = true;
  } else if (std::strcmp(opt, "--sim-orientation") == 0) {
    if (!parseDouble(value, a) || a != std::floor(a) || a < 1 || a > 4) return fail("must be 1, 2, 3 or 4");
    c.orientation = static_cast<int>(a);
  } else if (std::strcmp(opt, "--sim-scale") == 0) {
    if (!parseDouble(value, a) || a <= 0) return fail("must be arcseconds per pixel above 0");
    c.scale = a;
    c.scaleGiven = true;
  } else if (std::strcmp(opt, "--sim-rotation") == 0) {
    if (!parseDouble(value, a) || std::fabs(a) > 360) return fail("must be degrees (-360 to 360)");
    c.rotation = a;
  } else if (std::strcmp(opt, "--sim-guide-rate") == 0) {
    if (!parseDouble(value, a) || a <= 0 || a > 100) return fail("must be pixels per second, above 0, at most 100");
    c.guideRate = a;
  } else if (std::strcmp(opt, "--sim-seed") == 0) {
    if (!parseDouble(value, a) || a < 0 || a > 4294967295.0 || a != std::floor(a))
      return fail("must be a whole number");
    c.seed = static_cast<std::uint32_t>(a);
  } else {  // --sim-log
    if (!*value) return fail("needs a file name");
    c.logPath = value;
  }
  return true;
}

const char* simOptionsHelp() {
  return "Simulated camera (with --com1 sim, and for st4sim):\n"
         "  --sim-baud 9600|57600     speed the camera wakes up at (default 9600)\n"
         "  --sim-silent              a camera that answers nothing\n"
         "  --sim-star X,Y            guide star's chip position (default 96,82)\n"
         "  --sim-comet SPEED,PA      comet motion, arcsec/min and degrees\n"
         "                            (default 6.5,235)\n"
         "  --sim-orientation 1-4     camera orientation code (default 1)\n"
         "  --sim-scale ARCSEC        image scale, arcsec per pixel (zorvath: 3034 /\n"
         "                            guider.cfg's focal length; 6.068 without one)\n"
         "  --sim-rotation DEG        camera turned on the telescope, degrees (default 0);\n"
         "                            positive = Counter CW: a declination (\"up\") move\n"
         "                            then also shifts stars toward larger x; turning\n"
         "                            the camera CW (to a smaller angle) undoes it\n"
         "  --sim-guide-rate PX       relay move rate, pixels per second (default 2)\n"
         "  --sim-seed N              seeing and image noise seed (default 1)\n"
         "  --sim-log FILE            CSV of reference, star and comet positions,\n"
         "                            one row a second\n";
}

}  // namespace st4sim

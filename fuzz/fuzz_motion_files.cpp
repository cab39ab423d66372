// The two files the comet's motion is read from, with any contents at all:
// a CometEls.txt (then the pick among its comets and, for a comet found,
// one motion from its orbit) and a Horizons table (then the motion at its
// first row and beside it). A file is refused with a message or read; it
// never crashes the program or gives a motion without a direction.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "motion/horizons.h"
#include "motion/mpc_elements.h"
#include "motion/orbit.h"
#include "host/process/place_worker.h"

namespace {

// Rates a table may hold up to the largest double, so their hypot may be
// infinite; the angle is a direction all the same.
void mustBeFinite(const motion::Motion& m) {
  if (std::isnan(m.speed) || !std::isfinite(m.positionAngle) || m.positionAngle < 0 || m.positionAngle >= 360)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string why;
  motion::Motion m;
  if (data[0] & 1) {
    std::vector<motion::CometElements> comets;
    if (!motion::parseCometElements(text, comets, why)) return 0;
    const int i = motion::selectComet(comets, comets.size() > 1 ? "12P" : "", why);
    if (i < 0) return 0;
    // A quarter of a second a place: an element set PAL spins on costs an
    // input three of them, not the program's generous bound.
    const motion::OrbitSource orbit(comets[static_cast<std::size_t>(i)], {50, 10, 0}, {},
                                    &host::processWorker(), 0.25);
    if (orbit.motionAt(1728691200.0, m, why)) mustBeFinite(m);
  } else {
    motion::HorizonsTable table;
    if (!motion::parseHorizonsTable(text, table, why)) return 0;
    const motion::TableSource source(table, "fuzz");
    if (source.motionAt(source.firstTime(), m, why)) mustBeFinite(m);
    source.motionAt(source.firstTime() - 1, m, why);
  }
  return 0;
}

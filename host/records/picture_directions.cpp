#include "host/records/picture_directions.h"

#include <string>

#include "console/orientation.h"

namespace host {

namespace {

// "north down (larger y), east right (larger x)" from the one table of
// where north and east lie for each code; `withAxes` adds the parentheses.
std::string directions(int code, bool withAxes) {
  if (!console::orientation::isKnown(code)) return "";
  const console::orientation::ChipDirections d = console::orientation::chipDirections(code);
  std::string north = d.northY > 0 ? "down" : "up";
  std::string east = d.eastX > 0 ? "right" : "left";
  if (withAxes) {
    north += d.northY > 0 ? " (larger y)" : " (smaller y)";
    east += d.eastX > 0 ? " (larger x)" : " (smaller x)";
  }
  return "north " + north + ", east " + east;
}

}  // namespace

std::string pictureDirections(int code) { return directions(code, false); }

std::string pictureDirectionsWithAxes(int code) { return directions(code, true); }

}  // namespace host

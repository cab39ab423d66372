#include "host/program/help.h"

#include <string>

#include "console/command_keys.h"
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

const char* toward(int sign, char axis) {
  if (axis == 'x') return sign > 0 ? "toward larger x" : "toward smaller x";
  return sign > 0 ? "toward larger y" : "toward smaller y";
}

// The orientation codes, from the one table of where north and east lie.
std::string orientationHelp() {
  std::string text =
      "Orientation (guider.cfg's second number): where north and east lie on the\n"
      "chip, as a --snap picture shows it (x along the columns to the right, y down\n"
      "the lines, line 0 on top):\n";
  for (int code = 1; code <= 4; ++code) text += "  " + std::to_string(code) + "  " + directions(code, true) + "\n";
  text += "A comet moves across the picture that way; while Z tracks it, the stars and\n"
          "the guide star's reference move the other way (with 1: position angle 0\n";
  text += std::string(toward(console::orientation::stepSignY(1), 'y')) + ", 90 " +
          toward(console::orientation::stepSignX(1), 'x') + "). Z does not track with any other code.\n";
  return text;
}

}  // namespace

std::string pictureDirections(int code) { return directions(code, false); }

const char* commandHelp() {
  static const std::string help = console::commandKeysHelp() + "\n" + orientationHelp();
  return help.c_str();
}

}  // namespace host

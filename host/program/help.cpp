/*
 * Builds the end of the help text at run time: the console's key list, then what orientation codes
 * 1 to 4 mean. The directions are asked of the picture and orientation functions instead of being
 * written out, so the text follows them.
 */
#include "host/program/help.h"

#include <string>

#include "console/command_keys.h"
#include "console/orientation.h"
#include "host/records/picture_directions.h"

namespace host {

namespace {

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
  for (int code = 1; code <= 4; ++code) {
    text += "  " + std::to_string(code) + "  " + pictureDirectionsWithAxes(code) + "\n";
  }
  text += "A comet moves across the picture that way; while Z tracks it, the stars and\n"
          "the guide star's reference move the other way (with 1: position angle 0\n";
  // Only code 1 is asked for its step signs, since the sentence describes tracking under that
  // code.
  text += std::string(toward(console::orientation::stepSignY(1), 'y')) + ", 90 " +
          toward(console::orientation::stepSignX(1), 'x') + "). Z does not track with any other code.\n";
  return text;
}

}  // namespace

const char* commandHelp() {
  // Static, so the text is built at the first call and the returned pointer stays valid
  // afterwards.
  static const std::string help = console::commandKeysHelp() + "\n" + orientationHelp();
  return help.c_str();
}

}  // namespace host

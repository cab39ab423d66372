#include "host/help.h"

#include <string>

namespace host {

namespace {

constexpr const char kKeys[] =
    "Commands at the command line (one key, upper or lower case):\n"
    "  A  check the camera's alignment with the declination axis\n"
    "  F  show the control (\"format\") byte and the two bytes after it\n"
    "  G  read and show the guide-star reference position\n"
    "  H  list these keys (also ?)\n"
    "  I  set control bit 5\n"
    "  L  enter the comet's speed (arcsec/min) and position angle (degrees)\n"
    "  M  show the mode byte\n"
    "  O  set control bit 7\n"
    "  P  read and show the brightest pixel\n"
    "  Q  quit\n"
    "  R  put the guide-star reference back to the home position\n"
    "  S  set a new guide-star reference position (x 0-191, y 0-164)\n"
    "  T  set control bit 4\n"
    "  V  look at the field: expose (--exposure), download and draw the chip with\n"
    "     the guide-star reference (+), the brightest pixel (*), N and E; any key\n"
    "     during the download stops it, any key after returns\n"
    "  Z  start tracking; any key stops it and is then carried out as a command\n";

// The chip's x runs along its 192 columns, y down its 165 lines, as in a
// --snap picture. A tracking step moves the reference (and so the
// telescope) the way the comet goes; the orientation code says which way
// on the chip that is for north (position angle 0) and east (90).
constexpr const char kOrientation[] =
    "Orientation (guider.cfg's second number): how the chip sits against north\n"
    "and east, x along the chip's columns, y down its lines:\n"
    "  1  position angle 0 (north) moves toward smaller y, 90 (east) toward\n"
    "     smaller x, 180 toward larger y, 270 toward larger x\n"
    "  2  as 1 with x reversed: east toward larger x\n"
    "  3  as 1 with y reversed: north toward larger y\n"
    "  4  both reversed: north toward larger y, east toward larger x\n"
    "  Any other code tracks every position angle as 1 tracks 0 to 45.\n";

}  // namespace

const char* commandKeysHelp() { return kKeys; }

const char* commandHelp() {
  static const std::string text = std::string(kKeys) + "\n" + kOrientation;
  return text.c_str();
}

}  // namespace host

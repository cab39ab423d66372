// The command table and the help made from it.
#include "console/command_keys.h"

#include "console/console.h"
#include "pc/text_console.h"

namespace console {

namespace {

void commandQuit(ConsoleState& s) { s.quitFlag = 1; }
void commandAlign(ConsoleState& s) { checkAlignment(*s.guider); }
// ? and H: the keys and what each does; the command line follows as after
// every command.
void commandListKeys(ConsoleState&) { pc::printOut("%s", commandKeysHelp().c_str()); }

const CommandKey kCommandKeys[] = {
    {'A', 0, commandAlign, "check the camera's alignment with the declination axis"},
    {'F', 0, commandShowFormat, "show the control (\"format\") byte and the two bytes after it"},
    {'G', 0, commandGetGuideStar, "read and show the guide-star reference position"},
    {'H', '?', commandListKeys, "list these keys (also ?)"},
    {'I', 0, commandSetBit5, "set control bit 5"},
    {'K', 0, commandCalibrate,
     "calibrate the camera from the mount's moves north, south, west and east:\n"
     "its angle, orientation and the guide rate, then save them in guider.cfg\n"
     "(y/n); any key stops it and the star is put back"},
    {'L', 0, commandLoadComet, "enter the comet's speed (arcsec/min) and position angle (degrees)"},
    {'M', 0, commandShowMode, "show the mode byte"},
    {'O', 0, commandSetBit7, "set control bit 7"},
    {'P', 0, commandMaxPixel, "read and show the brightest pixel"},
    {'Q', 0, commandQuit, "quit"},
    {'R', 0, commandRestoreHome, "put the guide-star reference back to the home position"},
    {'S', 0, commandSetGuideStar, "set a new guide-star reference position (x 0-191, y 0-164)"},
    {'T', 0, commandSetBit4, "set control bit 4"},
    {'V', 0, commandViewField,
     "look at the field: expose (--exposure), download and draw the chip with\n"
     "the guide-star reference (+), the brightest pixel (*), N and E; any key\n"
     "during the download stops it, any key after returns"},
    {'Z', 0, commandTrack, "start tracking; any key stops it and is then carried out as a command"},
};

std::string helpOf(std::span<const CommandKey> keys) {
  std::string text = "Commands at the command line (one key, upper or lower case):\n";
  for (const CommandKey& k : keys) {
    text += "  ";
    text += k.key;
    text += "  ";
    for (const char* c = k.help; *c; ++c) {
      text += *c;
      if (*c == '\n') text += "     ";
    }
    text += '\n';
  }
  return text;
}

}  // namespace

std::span<const CommandKey> commandKeys() { return kCommandKeys; }

// Made at each asking (? and H, --help), a few hundred bytes: the console
// keeps no copy of its own between runs.
std::string commandKeysHelp() { return helpOf(kCommandKeys); }

namespace {

// The entry a key (upper case) runs; nullptr for a key that is no command.
const CommandKey* commandFor(std::int8_t key) {
  for (const CommandKey& c : kCommandKeys)
    if (c.key == key || (c.alsoKey != 0 && c.alsoKey == key)) return &c;
  return nullptr;
}

}  // namespace

bool dispatchCommand(ConsoleState& state, std::int8_t key) {
  const CommandKey* c = commandFor(key);
  if (!c) return false;
  c->run(state);
  return true;
}

void dropKeyWithoutCommand() {
  const int code = pc::peekKey();
  if (code < 0 || code == pc::kEndOfInput) return;
  if (code == 0) {
    pc::getKey();
    if (pc::keyHit()) pc::getKey();  // an extended key's second code
    return;
  }
  auto key = static_cast<std::int8_t>(code);
  if (key >= 0x61) key = static_cast<std::int8_t>(key - 32);
  if (!commandFor(key)) pc::getKey();
}

}  // namespace console

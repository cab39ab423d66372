#include "console/console.h"

void commandShowFormat(ConsoleState&) {}
void commandGetGuideStar(ConsoleState&) {}
void commandSetBit5(ConsoleState&) {}
void commandShowMode(ConsoleState&) {}
void commandSetBit7(ConsoleState&) {}
void commandMaxPixel(ConsoleState&) {}
void commandRestoreHome(ConsoleState&) {}
void commandSetGuideStar(ConsoleState&) {}
void commandSetBit4(ConsoleState&) {}

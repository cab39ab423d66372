#include "console/console.h"

void commandTrack(ConsoleState&) {}

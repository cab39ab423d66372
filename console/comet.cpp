#include "console/console.h"

void commandLoadComet(ConsoleState&) {}
std::int16_t octantFor(std::int16_t, std::int16_t) { return 0; }
std::int16_t foldAngle(std::int16_t a) { return a; }

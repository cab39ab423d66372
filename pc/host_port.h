// A host serial port as the far end of COM1: the UART model's settings
// become the port's termios settings, and bytes go both ways.
#pragma once

#include <memory>
#include <string>

#include "pc/machine.h"

namespace pc {

// Opens `path` exclusively for `machine`'s COM1. nullptr with `error` set
// (naming the port) when it cannot be had.
std::unique_ptr<FarEnd> openHostPort(const std::string& path, Machine& machine, std::string& error);

// Prints the serial ports a user would pick from, one a line; opens none.
int listPorts();

}  // namespace pc

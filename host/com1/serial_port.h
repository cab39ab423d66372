// A host serial port as the far end of COM1: a real ST-4 on a USB serial
// adapter (/dev/ttyUSB0, /dev/ttyACM0), or the simulated camera that
// st4sim serves on a pseudo-terminal.
//
// The UART model's divisor and line control become the port's termios
// settings (raw, CLOCAL | CREAD, no flow control), DTR and RTS follow the
// modem control register, bytes the program writes to THR go out on the
// port, and bytes from the port come in through the UART, one at a time, so
// the serial interrupt handler sees each of them as it would on the PC.
//
//   std::string error;
//   auto port = host::openSerialPort("/dev/ttyUSB0", machine, error);
//   if (!port) { report error; exit 1 }
//   machine.attachCom1(port.get());
//
// The port is held exclusively (flock and TIOCEXCL) until the far end is
// detached or the program ends; its original settings are put back then.
// Bytes arrive only during the clock's real or scaled waits.
#pragma once

#include <termios.h>

#include <memory>
#include <string>

#include "pc/machine.h"

namespace host {

// The termios speed constant for a line speed in baud, or B0 when termios
// has none (B0 itself means "hang up", so it is never a speed here).
speed_t termiosSpeed(std::int32_t baud);

// The line speed a termios speed constant stands for; 0 for B0 and for
// speeds no 8250 divisor gives.
std::int32_t baudForSpeed(speed_t speed);

// Puts the line settings into `t`: speed, character size, parity, stop bits,
// raw mode, CLOCAL | CREAD, no hardware or software flow control. Returns
// false and leaves `t` as it was when the speed has no termios equivalent.
bool termiosForLine(const pc::LineSettings& line, termios& t);

// Opens `path` exclusively for `machine`'s COM1. nullptr with `error` set
// (a one-line message naming the port) when it cannot be had: missing,
// without permission, in use, or not a serial port at all.
std::unique_ptr<pc::FarEnd> openSerialPort(const std::string& path, pc::Machine& machine, std::string& error);

// The serial ports a user would pick from, one a line: the stable names in
// DEV/serial/by-id with their targets, then DEV/ttyUSB* and DEV/ttyACM*,
// then the DEV/ttyS* that TTYCLASS/ttySN/type says have a UART; a port that
// TTYCLASS/console/active names comes last, marked "(the system console)".
// Opens none of them. A line saying so when there are none.
std::string describePorts(const std::string& devDir = "/dev", const std::string& ttyClassDir = "/sys/class/tty");

// Prints describePorts() on standard output; the exit status (0).
int listPorts();

}  // namespace host

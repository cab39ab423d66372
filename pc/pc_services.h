// The PC services the serial line and the driver use: what the processor,
// the BIOS data area and MS-DOS offered the original program. Each acts on
// the current pc::Machine.
#pragma once

#include <cstdint>
#include <string>

namespace pc {

using InterruptHandler = void (*)();
using BreakHandler = int (*)();

// One-byte port input and output.
std::uint8_t inPort(std::uint16_t port);
void outPort(std::uint16_t port, std::uint8_t value);

// The processor's interrupt flag: while it is clear no handler runs.
void cli();
void sti();

// A word of the BIOS data area at segment 0x40.
std::uint16_t biosWord(std::uint16_t offset);

// MS-DOS get and set interrupt vector (int 21h, functions 35h and 25h).
InterruptHandler getVector(std::uint8_t number);
void setVector(std::uint8_t number, InterruptHandler handler);

// The run time's Ctrl-Break hook: a handler answering 0 ends the program
// with exit status 0.
void setBreakHook(BreakHandler handler);

// The process clock, in seconds.
double processSeconds();
// How many seconds of the process clock pass in one real second: 1, or
// --time-scale's N; 1 on the virtual clock, whose seconds pass in waits.
double clockScale();
// Sleeps on the process clock; no CPU is spent, and events fall due meanwhile.
void sleepSeconds(double seconds);
// Waits until an interrupt has been served or `deadline` (process seconds)
// has passed. Returns true when an interrupt ended it.
bool waitForInterrupt(double deadline);
// The calendar clock in whole seconds.
long calendarSeconds();
// UTC now on the program's clock: seconds since 1970-01-01 UTC, fraction
// kept (zorvath --at moves its origin; see Machine::utcSeconds).
double utcSeconds();

// The calendar second at which the far end of COM1 lost its line for good
// (a port that hung up, a connection closed), or -1 while it has not.
long lineLostAt();
// What COM1 is, for a message about a camera that does not answer
// ("/dev/ttyUSB0"); empty when the host has not said.
std::string com1Description();

// While held, the far end's one message about a lost line waits; it is
// written when the hold ends (a tracking run holds it, and shows the loss
// on a row of its own meanwhile).
void holdLineNotices(bool hold);
// A comment line in COM1's byte trace (--trace), after the bytes before it;
// nothing when there is no trace.
void traceComment(const std::string& text);

}  // namespace pc

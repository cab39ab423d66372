// The serial line: COM1's 8250 UART, driven at register level, receiving by
// interrupt into the ReceiveQueue and sending one byte at a time with a
// bounded wait. One instance, module-level state, free functions.
//
// The driver opens the line once (COM1, 9600 baud, 8 data bits, even parity,
// 1 stop bit), switches speed with serialReopen, sends with serialPutByte,
// polls with serialGetByte, and closes it. The hardware is reached only
// through pc/pc_services.h.
#pragma once

#include <cstdint>

#include "serial/receive_queue.h"

namespace serial {

// What serialGetByte answers when nothing has been received.
constexpr std::int16_t kNoByte = 0x101;

// Line control value of the system's format: 8 data bits, even parity, 1 stop bit.
constexpr std::uint8_t kLineFormat8E1 = 0x1B;
constexpr std::int16_t kParityNone = 0x00;
constexpr std::int16_t kParityOdd = 0x08;
constexpr std::int16_t kParityEven = 0x18;

// What opening the line came to: the port configured and receiving, or a
// set-up the UART or the BIOS refused (no COM1, a speed it cannot run at).
// The driver tells the operator; the line prints nothing.
enum class LineSetup { kReceiving, kSetupFailed };
// What became of a byte sent: on the wire, lost for want of a port, or
// lost after 65535 reads of a transmitter that never emptied.
enum class ByteSent { kSent, kNoPort, kTimedOut };

// Used by the driver.
LineSetup serialOpen();
LineSetup serialReopen(std::int32_t speed);
void serialClose();
ByteSent serialPutByte(std::uint8_t byte);
std::int16_t serialGetByte();
void serialPutString(const char* text);

// Inside the module, offered for tests: each true when the UART was set.
bool serialSelectPort(std::int16_t port);
bool serialSetBaud(std::int32_t speed);
bool serialSetFormat(std::int16_t parity, std::int16_t dataBits, std::int16_t stopBits);
bool serialConfigure(std::int16_t port, std::int32_t speed, std::int16_t parity, std::int16_t dataBits,
                     std::int16_t stopBits);
void serialEnableInterrupt(std::int16_t line);
void serialDisableInterrupt();
void serialStartReception();
void serialInterruptHandler();
// Ctrl-Break's handler, which serialOpen installs: the line masked and the
// vectors handed back, silently (the driver's own handler says "Still
// online." after it).
int serialBreakHandler();

// Module state, observed by tests.
std::uint16_t serialBasePort();
ReceiveQueue& serialReceiveQueue();
std::uint16_t serialOverflowFlag();
// Back to the program-start state (all zero): a fresh line for each test.
void serialResetModule();

}  // namespace serial

// The serial line: COM1's 8250 UART, driven at register level, receiving by
// interrupt into the ReceiveQueue and sending one byte at a time with a
// bounded wait. One instance, module-level state, free functions.
//
// The driver opens the line once (COM1, 9600 baud, 8 data bits, even parity,
// 1 stop bit), switches speed with serialReopen, sends with serialPutByte,
// polls with serialGetByte, and closes it. The hardware is reached only
// through pc/services.h.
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
constexpr std::int16_t kSerialSetupFailed = 99;

// Used by the driver.
std::int16_t serialOpen();
std::int16_t serialReopen(std::int32_t speed);
void serialClose();
std::int16_t serialPutByte(std::uint8_t byte);
std::int16_t serialGetByte();
void serialPutString(const char* text);

// Inside the module, offered for tests.
std::int16_t serialSelectPort(std::int16_t port);
std::int16_t serialSetBaud(std::int32_t speed);
std::int16_t serialSetFormat(std::int16_t parity, std::int16_t dataBits, std::int16_t stopBits);
std::int16_t serialConfigure(std::int16_t port, std::int32_t speed, std::int16_t parity,
                             std::int16_t dataBits, std::int16_t stopBits);
void serialEnableInterrupt(std::int16_t line);
void serialDisableInterrupt();
void serialStartReception();
void serialInterruptHandler();
int serialBreakHandler();

// Module state, observed by tests.
std::uint16_t serialBasePort();
ReceiveQueue& serialReceiveQueue();
std::uint16_t serialOverflowFlag();
// Back to the program-start state (all zero): a fresh line for each test.
void serialResetModule();

}  // namespace serial

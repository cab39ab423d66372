#include "serial/serial_line.h"

#include "pc/pc_services.h"

namespace serial {

namespace {

constexpr std::uint16_t kRbrThr = 0;  // receive buffer / transmit holding (divisor low with DLAB)
constexpr std::uint16_t kIer = 1;     // interrupt enable (divisor high with DLAB)
constexpr std::uint16_t kIir = 2;     // interrupt identification
constexpr std::uint16_t kLcr = 3;     // line control
constexpr std::uint16_t kMcr = 4;     // modem control
constexpr std::uint16_t kLsr = 5;     // line status

constexpr std::uint8_t kIerReceivedData = 0x01;
constexpr std::uint8_t kIirReceivedData = 4;
constexpr std::uint8_t kLcrDlab = 0x80;
constexpr std::uint8_t kMcrDtrRts = 0x03;
constexpr std::uint8_t kMcrOut2 = 0x08;
constexpr std::uint8_t kMcrDtrRtsOut2 = 0x0B;
constexpr std::uint8_t kLsrThrEmpty = 0x20;

constexpr std::uint16_t kPicCommand = 0x20;
constexpr std::uint16_t kPicMask = 0x21;
constexpr std::uint8_t kEndOfInterrupt = 0x20;
// A set bit in the 8259 mask blocks its IRQ, so ANDing with 0xEF clears bit 4 and lets IRQ4
// through.
constexpr std::uint8_t kUnmaskIrq4 = 0xEF;
constexpr std::uint8_t kUnmaskIrq3 = 0xF7;
constexpr std::uint8_t kMaskIrq3And4 = 0x18;
// On the PC, IRQ n of the first 8259 arrives at vector 8 + n, so IRQ3 is 0x0B.
constexpr std::uint8_t kIrq3Vector = 0x0B;
constexpr std::uint8_t kIrq4Vector = 0x0C;
constexpr std::uint16_t kCom1Address = 0x3F8;

// 65535 reads of the line status register before giving up on the transmitter.
constexpr std::uint32_t kTransmitPolls = 65535;

// A basePort of 0 means that no port has been selected; several functions test for it before they
// touch a register.
struct SerialState {
  std::uint16_t basePort = 0;
  pc::InterruptHandler savedIrq3Vector = nullptr;
  pc::InterruptHandler savedIrq4Vector = nullptr;
  bool vectorsSaved = false;  // whether the two saved vectors hold anything yet
};

SerialState gLine;
ReceiveQueue gQueue;

std::uint16_t reg(std::uint16_t offset) { return static_cast<std::uint16_t>(gLine.basePort + offset); }

void restoreVectors() {
  if (!gLine.vectorsSaved) return;  // nothing was taken over: nothing to put back
  pc::setVector(kIrq3Vector, gLine.savedIrq3Vector);
  pc::setVector(kIrq4Vector, gLine.savedIrq4Vector);
}

}  // namespace

std::uint16_t serialBasePort() { return gLine.basePort; }
ReceiveQueue& serialReceiveQueue() { return gQueue; }
std::uint16_t serialOverflowFlag() { return gQueue.overflowFlag(); }

void serialResetModule() {
  gLine = SerialState{};
  gQueue.reset();
  // reset() empties the ring but leaves the overflow flag set, so it is cleared separately.
  gQueue.clearOverflowForTest();
}

void serialInterruptHandler() {
  pc::cli();
  std::uint8_t id = pc::inPort(reg(kIir));
  if ((id & 0x07) == kIirReceivedData) {
    std::uint8_t byte = pc::inPort(reg(kRbrThr));
    gQueue.store(byte);  // a full ring drops the byte and sets the overflow flag
  }
  // Sent even when no byte was waiting; without it the 8259 would hold back further interrupts of
  // this and lower priority.
  pc::outPort(kPicCommand, kEndOfInterrupt);
  pc::sti();
}

std::int16_t serialGetByte() {
  std::uint8_t byte = 0;
  if (!gQueue.take(byte)) return kNoByte;
  // The byte is sign-extended: 0x41 gives 65, but 0x90 gives -112. Once kNoByte is ruled out,
  // masking with 0xFF gives the byte back.
  return static_cast<std::int16_t>(static_cast<std::int8_t>(byte));
}

ByteSent serialPutByte(std::uint8_t byte) {
  // A line without a port has no transmitter to wait for; the byte is lost.
  if (gLine.basePort == 0) return ByteSent::kNoPort;
  pc::outPort(reg(kMcr), kMcrDtrRtsOut2);
  std::uint32_t budget = kTransmitPolls;
  for (;;) {
    if (pc::inPort(reg(kLsr)) & kLsrThrEmpty) {
      pc::cli();
      pc::outPort(reg(kRbrThr), byte);
      pc::sti();
      return ByteSent::kSent;
    }
    --budget;
    if (budget == 0) return ByteSent::kTimedOut;
  }
}

void serialPutString(const char* text) {
  // Each character gets its own wait, so those after a time-out are still tried. The closing zero
  // is not sent.
  for (const char* p = text; *p; ++p) serialPutByte(static_cast<std::uint8_t>(*p));
}

bool serialSelectPort(std::int16_t port) {
  std::uint16_t word;
  if (port == 1) {
    word = pc::biosWord(0);
  } else if (port == 2) {
    word = pc::biosWord(2);
  } else {
    return false;
  }
  if (word == 0) return false;
  gLine.basePort = word;
  return true;
}

bool serialSetBaud(std::int32_t speed) {
  // A negative speed or one above 115200 would give a divisor of 0 or a
  // negative one; the UART cannot run at either, so both are refused.
  if (speed <= 0 || speed > 115200) return false;
  std::uint16_t divisor = static_cast<std::uint16_t>((115200 / speed) & 0xFFFF);
  if (gLine.basePort == 0) return false;
  pc::cli();
  std::uint8_t lcr = pc::inPort(reg(kLcr));
  pc::outPort(reg(kLcr), static_cast<std::uint8_t>(lcr | kLcrDlab));
  pc::outPort(reg(kRbrThr), static_cast<std::uint8_t>(divisor & 0xFF));
  pc::outPort(reg(kIer), static_cast<std::uint8_t>((divisor >> 8) & 0xFF));
  pc::outPort(reg(kLcr), lcr);
  pc::sti();
  return true;
}

bool serialSetFormat(std::int16_t parity, std::int16_t dataBits, std::int16_t stopBits) {
  if (gLine.basePort == 0) return false;
  if (dataBits < 5 || dataBits > 8) return false;
  if (stopBits != 1 && stopBits != 2) return false;
  if (parity != kParityNone && parity != kParityOdd && parity != kParityEven) return false;
  std::uint8_t value = static_cast<std::uint8_t>((dataBits - 5) | (stopBits == 2 ? 0x04 : 0) | parity);
  pc::cli();
  pc::outPort(reg(kLcr), value);
  pc::sti();
  return true;
}

bool serialConfigure(std::int16_t port, std::int32_t speed, std::int16_t parity, std::int16_t dataBits,
                     std::int16_t stopBits) {
  return serialSelectPort(port) && serialSetBaud(speed) && serialSetFormat(parity, dataBits, stopBits);
}

// A received byte must pass three gates to reach the handler: the UART's enable bit, OUT2, and the
// 8259 mask. A `line` of 1 opens IRQ4, other values IRQ3. A port must already be selected.
void serialEnableInterrupt(std::int16_t line) {
  pc::cli();
  pc::outPort(reg(kMcr), static_cast<std::uint8_t>(pc::inPort(reg(kMcr)) | kMcrOut2));
  pc::outPort(reg(kIer), kIerReceivedData);
  std::uint8_t unmask = line == 1 ? kUnmaskIrq4 : kUnmaskIrq3;
  pc::outPort(kPicMask, static_cast<std::uint8_t>(pc::inPort(kPicMask) & unmask));
  pc::sti();
}

void serialDisableInterrupt() {
  pc::cli();
  pc::outPort(kPicMask, static_cast<std::uint8_t>(pc::inPort(kPicMask) | kMaskIrq3And4));
  // Without a port only the 8259 is touched, so closing a line that was never opened writes to no
  // UART register.
  if (gLine.basePort != 0) {
    pc::outPort(reg(kIer), 0);
    pc::outPort(reg(kMcr), static_cast<std::uint8_t>(pc::inPort(reg(kMcr)) & ~kMcrOut2));
  }
  pc::sti();
}

void serialStartReception() {
  // Emptied before the handler is installed, because reset() must not run alongside store().
  gQueue.reset();
  // Close the line before starting again; otherwise the handler itself would be saved here as the
  // vector to put back.
  gLine.savedIrq3Vector = pc::getVector(kIrq3Vector);
  gLine.savedIrq4Vector = pc::getVector(kIrq4Vector);
  gLine.vectorsSaved = true;
  pc::setVector(kIrq3Vector, serialInterruptHandler);
  pc::setVector(kIrq4Vector, serialInterruptHandler);
  serialEnableInterrupt(gLine.basePort == kCom1Address ? 1 : 2);
  pc::outPort(reg(kMcr), static_cast<std::uint8_t>(pc::inPort(reg(kMcr)) | kMcrDtrRts));
}

void serialClose() {
  // Interrupts stop before the vectors go back, so no character from this port is sent to the
  // previous handler.
  serialDisableInterrupt();
  if (gLine.basePort != 0) pc::outPort(reg(kMcr), 0);
  restoreVectors();
}

LineSetup serialOpen() {
  if (!serialConfigure(1, 9600, kParityEven, 8, 1)) return LineSetup::kSetupFailed;
  serialStartReception();
  pc::setBreakHook(serialBreakHandler);
  return LineSetup::kReceiving;
}

LineSetup serialReopen(std::int32_t speed) {
  serialClose();
  if (!serialConfigure(1, speed, kParityEven, 8, 1)) return LineSetup::kSetupFailed;
  serialStartReception();
  return LineSetup::kReceiving;
}

int serialBreakHandler() {
  serialDisableInterrupt();
  // The program ends without its shut-down; the two vectors taken over are
  // handed back all the same, as serialClose would.
  restoreVectors();
  return 0;
}

}  // namespace serial

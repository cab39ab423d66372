// The serial line's register work: port selection, speed and format, the
// interrupt wiring and its undoing, the interrupt handler, transmission with
// its bounded wait, and what opening, reopening and closing do to the queue.
// Port accesses are watched on the machine's bus.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/pc_services.h"
#include "serial/serial_line.h"
#include "tests/support/rig.h"

using testing_support::Rig;

namespace pc {
// For comparing and printing logged port accesses.
inline bool operator==(const PortAccess& a, const PortAccess& b) {
  return a.write == b.write && a.port == b.port && a.value == b.value;
}
inline std::ostream& operator<<(std::ostream& os, const PortAccess& a) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s %03X %02X", a.write ? "out" : "in", a.port, a.value);
  return os << buf;
}
}  // namespace pc

namespace {

constexpr std::uint16_t kBase = 0x3F8;
constexpr std::uint16_t kThr = kBase + 0, kIer = kBase + 1, kIir = kBase + 2, kLcr = kBase + 3,
                        kMcr = kBase + 4, kLsr = kBase + 5;

pc::PortAccess in(std::uint16_t port, std::uint8_t value) { return {false, port, value}; }
pc::PortAccess out(std::uint16_t port, std::uint8_t value) { return {true, port, value}; }

int gSentinelCalls = 0;
void sentinelIrq3() { ++gSentinelCalls; }
void sentinelIrq4() { ++gSentinelCalls; }

class SerialLineTest : public ::testing::Test {
 protected:
  pc::Machine& machine() { return rig.machine(); }
  pc::Uart8250& uart() { return rig.machine().uart(); }
  void watchPorts() {
    log.clear();
    machine().setPortLog(&log);
  }
  void stopWatching() { machine().setPortLog(nullptr); }
  int reads(std::uint16_t port) const {
    int n = 0;
    for (const auto& a : log) n += !a.write && a.port == port;
    return n;
  }
  Rig rig;
  std::vector<pc::PortAccess> log;
};

// ---- serialSetFormat ----------------------------------------------------------

struct FormatCase {
  std::int16_t parity, dataBits, stopBits;
  int lcr;  // -1: refused, nothing written
};

class SetFormat : public SerialLineTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(SetFormat, WritesTheLineControlOrRefusesUntouched) {
  const FormatCase& c = GetParam();
  ASSERT_TRUE(serial::serialSelectPort(1));
  watchPorts();
  const bool set = serial::serialSetFormat(c.parity, c.dataBits, c.stopBits);
  if (c.lcr < 0) {
    EXPECT_FALSE(set);
    EXPECT_TRUE(log.empty());
  } else {
    EXPECT_TRUE(set);
    EXPECT_EQ(log, (std::vector<pc::PortAccess>{out(kLcr, static_cast<std::uint8_t>(c.lcr))}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SetFormat,
    ::testing::Values(FormatCase{serial::kParityEven, 8, 1, 0x1B},
                      FormatCase{serial::kParityNone, 5, 2, 0x04},
                      FormatCase{serial::kParityOdd, 7, 2, 0x0E}, FormatCase{serial::kParityNone, 4, 1, -1},
                      FormatCase{serial::kParityNone, 9, 1, -1}, FormatCase{serial::kParityNone, 8, 0, -1},
                      FormatCase{serial::kParityNone, 8, 3, -1}, FormatCase{0x10, 8, 1, -1}),
    [](const ::testing::TestParamInfo<FormatCase>& i) {
      return "parity" + std::to_string(i.param.parity) + "_data" + std::to_string(i.param.dataBits) +
             "_stop" + std::to_string(i.param.stopBits);
    });

// ---- serialSetBaud ----------------------------------------------------------------

struct BaudCase {
  std::int32_t speed;
  std::uint8_t dll, dlm;
};

class SetBaud : public SerialLineTest, public ::testing::WithParamInterface<BaudCase> {};

TEST_P(SetBaud, ProgramsTheDivisorAndKeepsTheLineControl) {
  const BaudCase& c = GetParam();
  ASSERT_TRUE(serial::serialSelectPort(1));
  ASSERT_TRUE(serial::serialSetFormat(serial::kParityEven, 8, 1));
  watchPorts();
  EXPECT_TRUE(serial::serialSetBaud(c.speed));
  EXPECT_EQ(log, (std::vector<pc::PortAccess>{in(kLcr, 0x1B), out(kLcr, 0x9B), out(kThr, c.dll),
                                              out(kIer, c.dlm), out(kLcr, 0x1B)}));
  EXPECT_EQ(uart().divisor(), c.dll | (c.dlm << 8));
  EXPECT_EQ(uart().lcr(), 0x1B);
  EXPECT_TRUE(machine().interruptFlag());
}

INSTANTIATE_TEST_SUITE_P(Speeds, SetBaud,
                         ::testing::Values(BaudCase{9600, 12, 0}, BaudCase{57600, 2, 0},
                                           BaudCase{115200, 1, 0}, BaudCase{50, 0x00, 0x09},
                                           BaudCase{100000, 1, 0}),
                         [](const ::testing::TestParamInfo<BaudCase>& i) {
                           return "baud" + std::to_string(i.param.speed);
                         });

TEST_F(SerialLineTest, SetBaudRefusesSpeedsTheUartCannotRun) {
  ASSERT_TRUE(serial::serialSelectPort(1));
  watchPorts();
  // 0 is refused outright; a negative speed or one above 115200 would give a
  // divisor of 0 or below, refused the same way.
  for (std::int32_t speed : {0, -9600, 115201, 1000000}) {
    EXPECT_FALSE(serial::serialSetBaud(speed)) << speed;
  }
  EXPECT_TRUE(log.empty());
}

TEST_F(SerialLineTest, NothingIsProgrammedWithoutAPort) {
  watchPorts();
  EXPECT_EQ(serial::serialBasePort(), 0);
  EXPECT_FALSE(serial::serialSetBaud(9600));
  EXPECT_FALSE(serial::serialSetFormat(serial::kParityEven, 8, 1));
  EXPECT_TRUE(log.empty());
}

// ---- serialSelectPort and serialConfigure ------------------------------------------------

TEST_F(SerialLineTest, SelectPortRefusesOtherNumbersAndAbsentPorts) {
  ASSERT_TRUE(serial::serialSelectPort(1));
  EXPECT_EQ(serial::serialBasePort(), kBase);
  for (std::int16_t port : {0, 3, -1, 2}) {  // COM2's BIOS word is 0
    EXPECT_FALSE(serial::serialSelectPort(port)) << port;
    EXPECT_EQ(serial::serialBasePort(), kBase) << port;
  }
}

TEST(SerialLineNoPort, AbsentCom1IsRefusedAndOpenSaysSo) {
  Rig rig(static_cast<pc::FarEnd*>(nullptr));
  pc::setVector(pc::kIrq4Vector, sentinelIrq4);
  EXPECT_FALSE(serial::serialSelectPort(1));
  EXPECT_EQ(serial::serialBasePort(), 0);
  EXPECT_EQ(serial::serialOpen(), serial::LineSetup::kSetupFailed);
  EXPECT_EQ(rig.err(), "");  // the driver says "Serial Port setup error."
  // Neither reception nor the break handler was set up.
  EXPECT_EQ(pc::getVector(pc::kIrq4Vector), &sentinelIrq4);
  EXPECT_EQ(rig.machine().breakHook(), nullptr);
  // A line without a port sends nothing and closes without harm.
  EXPECT_EQ(serial::serialPutByte(0x55), serial::ByteSent::kNoPort);
  serial::serialClose();
  EXPECT_EQ(pc::getVector(pc::kIrq4Vector), &sentinelIrq4);
}

TEST_F(SerialLineTest, ConfigureStopsAtTheFirstRefusalKeepingEarlierEffects) {
  watchPorts();
  EXPECT_FALSE(serial::serialConfigure(1, 0, serial::kParityEven, 8, 1));
  EXPECT_EQ(serial::serialBasePort(), kBase);  // the port was selected
  EXPECT_TRUE(log.empty());                    // divisor and format untouched
  EXPECT_FALSE(serial::serialConfigure(1, 9600, serial::kParityEven, 9, 1));
  EXPECT_EQ(uart().divisor(), 12);  // the speed step ran
  EXPECT_EQ(uart().lcr(), 0x00);    // the format step refused
  EXPECT_TRUE(serial::serialConfigure(1, 57600, serial::kParityEven, 8, 1));
  EXPECT_EQ(uart().divisor(), 2);
  EXPECT_EQ(uart().lcr(), serial::kLineFormat8E1);
}

// ---- interrupt wiring ----------------------------------------------------------------------

struct IrqCase {
  std::uint16_t biosCom1;
  std::uint8_t unmasked;  // the 8259 bit the line opens
};

class IrqLine : public SerialLineTest, public ::testing::WithParamInterface<IrqCase> {};

TEST_P(IrqLine, FollowsThePortAddressNotThePortNumber) {
  const IrqCase& c = GetParam();
  machine().setBiosWord(0, c.biosCom1);
  machine().pic().mask = 0xFF;
  ASSERT_EQ(serial::serialOpen(), serial::LineSetup::kReceiving);
  EXPECT_EQ(serial::serialBasePort(), c.biosCom1);
  EXPECT_EQ(machine().pic().mask, static_cast<std::uint8_t>(0xFF & ~c.unmasked));
  // Both vectors are taken over whichever line is used.
  EXPECT_EQ(pc::getVector(pc::kIrq3Vector), &serial::serialInterruptHandler);
  EXPECT_EQ(pc::getVector(pc::kIrq4Vector), &serial::serialInterruptHandler);
}

INSTANTIATE_TEST_SUITE_P(Addresses, IrqLine,
                         ::testing::Values(IrqCase{0x3F8, 0x10}, IrqCase{0x2F8, 0x08},
                                           IrqCase{0x3E8, 0x08}),
                         [](const ::testing::TestParamInfo<IrqCase>& i) {
                           char name[16];
                           std::snprintf(name, sizeof name, "base%X", i.param.biosCom1);
                           return std::string(name);
                         });

TEST_F(SerialLineTest, OpenLeavesTheLineReceiving) {
  ASSERT_EQ(serial::serialOpen(), serial::LineSetup::kReceiving);
  EXPECT_EQ(uart().divisor(), 12);
  EXPECT_EQ(uart().lcr(), serial::kLineFormat8E1);
  EXPECT_EQ(uart().ier(), 0x01);
  EXPECT_EQ(uart().mcr(), 0x0B);  // DTR, RTS, OUT2
  EXPECT_EQ(machine().breakHook(), &serial::serialBreakHandler);
  uart().deliver(0x42);  // through IRQ4, vector 0x0C, into the queue
  EXPECT_EQ(serial::serialGetByte(), 0x42);
}

TEST_F(SerialLineTest, CloseAndBreakMaskBothLinesAndHandTheVectorsBack) {
  for (bool viaBreak : {false, true}) {
    SCOPED_TRACE(viaBreak ? "break handler" : "serialClose");
    serial::serialResetModule();
    rig.clearOutput();
    pc::setVector(pc::kIrq3Vector, sentinelIrq3);
    pc::setVector(pc::kIrq4Vector, sentinelIrq4);
    machine().pic().mask = 0xA0;  // IRQ3 and IRQ4 both open before the line is
    ASSERT_EQ(serial::serialOpen(), serial::LineSetup::kReceiving);
    if (viaBreak) {
      EXPECT_EQ(serial::serialBreakHandler(), 0);
      EXPECT_EQ(rig.err(), "");  // the driver's handler says "Still online." after it
    } else {
      serial::serialClose();
      EXPECT_EQ(uart().mcr(), 0x00);
    }
    EXPECT_EQ(machine().pic().mask, 0xB8);
    EXPECT_EQ(uart().ier(), 0x00);
    EXPECT_FALSE(uart().mcr() & 0x08);  // OUT2 off
    EXPECT_EQ(pc::getVector(pc::kIrq3Vector), &sentinelIrq3);
    EXPECT_EQ(pc::getVector(pc::kIrq4Vector), &sentinelIrq4);
    EXPECT_TRUE(machine().interruptFlag());
  }
  EXPECT_EQ(gSentinelCalls, 0);
}

// ---- the interrupt handler ------------------------------------------------------------------

TEST_F(SerialLineTest, HandlerTakesOneByteOnlyForReceivedDataAndAlwaysEndsTheInterrupt) {
  ASSERT_TRUE(serial::serialSelectPort(1));
  serial::ReceiveQueue& q = serial::serialReceiveQueue();

  // Nothing pending (identification 1): nothing is read from the UART.
  watchPorts();
  std::uint64_t eois = machine().pic().eois;
  serial::serialInterruptHandler();
  EXPECT_EQ(log, (std::vector<pc::PortAccess>{in(kIir, 0x01), out(0x20, 0x20)}));
  EXPECT_TRUE(q.empty());
  EXPECT_EQ(machine().pic().eois, eois + 1);

  // Received data (identification 4), with OUT2 off so that only this call
  // serves it: one byte is taken and queued.
  pc::outPort(kIer, 0x01);
  uart().deliver(0x42);
  watchPorts();
  serial::serialInterruptHandler();
  EXPECT_EQ(log, (std::vector<pc::PortAccess>{in(kIir, 0x04), in(kThr, 0x42), out(0x20, 0x20)}));
  EXPECT_EQ(serial::serialGetByte(), 0x42);
  EXPECT_EQ(serial::serialGetByte(), serial::kNoByte);
  EXPECT_TRUE(machine().interruptFlag());
}

// ---- transmission -------------------------------------------------------------------------------

TEST_F(SerialLineTest, PutByteSendsAtOnceWhenTheTransmitterIsReady) {
  ASSERT_EQ(serial::serialOpen(), serial::LineSetup::kReceiving);
  rig.clearWire();
  watchPorts();
  EXPECT_EQ(serial::serialPutByte(0xA7), serial::ByteSent::kSent);
  EXPECT_EQ(log, (std::vector<pc::PortAccess>{out(kMcr, 0x0B), in(kLsr, 0x60), out(kThr, 0xA7)}));
  EXPECT_EQ(rig.sent(), (std::vector<std::uint8_t>{0xA7}));
  EXPECT_EQ(rig.out(), "");
}

TEST_F(SerialLineTest, PutByteGivesUpAfter65535StatusReads) {
  ASSERT_EQ(serial::serialOpen(), serial::LineSetup::kReceiving);
  rig.clearWire();
  uart().setTransmitterStuck(true);
  for (int call = 1; call <= 2; ++call) {  // each call has a fresh budget
    watchPorts();
    EXPECT_EQ(serial::serialPutByte(0x55), serial::ByteSent::kTimedOut);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), out(kMcr, 0x0B));  // before the wait, every time
    EXPECT_EQ(reads(kLsr), 65535);
    EXPECT_EQ(log.size(), 65536u);  // and no write to the transmit register
  }
  // The line says nothing itself: the driver has its own line for it.
  EXPECT_EQ(rig.out(), "");
  EXPECT_TRUE(rig.sent().empty());
  uart().setTransmitterStuck(false);
  EXPECT_EQ(serial::serialPutByte(0x56), serial::ByteSent::kSent);
  EXPECT_EQ(rig.sent(), (std::vector<std::uint8_t>{0x56}));
}

TEST_F(SerialLineTest, PutStringSendsEachByteWithoutTheTerminator) {
  ASSERT_EQ(serial::serialOpen(), serial::LineSetup::kReceiving);
  rig.clearWire();
  serial::serialPutString("A\x01\xFFz");
  EXPECT_EQ(rig.sent(), (std::vector<std::uint8_t>{'A', 0x01, 0xFF, 'z'}));
}

// ---- reopening and closing ----------------------------------------------------------------------

TEST_F(SerialLineTest, CloseKeepsQueuedBytesReopenDiscardsThem) {
  ASSERT_EQ(serial::serialOpen(), serial::LineSetup::kReceiving);
  uart().deliver(0x11);
  uart().deliver(0x22);
  serial::serialClose();
  EXPECT_EQ(serial::serialGetByte(), 0x11);  // still there after the close

  uart().deliver(0x33);  // reception is stopped: stays in the UART
  ASSERT_EQ(serial::serialReopen(57600), serial::LineSetup::kReceiving);
  // The byte left in the queue is gone; the one the UART still held comes in
  // as soon as its interrupt is enabled again, as on the hardware.
  EXPECT_EQ(serial::serialGetByte(), 0x33);
  EXPECT_EQ(serial::serialGetByte(), serial::kNoByte);

  uart().deliver(0x44);
  uart().deliver(0x55);
  ASSERT_EQ(serial::serialReopen(9600), serial::LineSetup::kReceiving);
  EXPECT_EQ(serial::serialGetByte(), serial::kNoByte);
  EXPECT_EQ(uart().divisor(), 12);
  EXPECT_EQ(machine().breakHook(), &serial::serialBreakHandler);  // installed once by open, kept
}

TEST_F(SerialLineTest, ReopenThatCannotConfigureLeavesTheLineStopped) {
  ASSERT_EQ(serial::serialOpen(), serial::LineSetup::kReceiving);
  EXPECT_EQ(serial::serialReopen(0), serial::LineSetup::kSetupFailed);
  EXPECT_EQ(rig.err(), "");  // the driver says "Serial Port setup error."
  EXPECT_EQ(uart().ier(), 0x00);
  EXPECT_EQ(machine().pic().mask & 0x18, 0x18);
  EXPECT_EQ(uart().divisor(), 12);  // the refused speed changed nothing
  uart().deliver(0x66);
  EXPECT_EQ(serial::serialGetByte(), serial::kNoByte);
  ASSERT_EQ(serial::serialReopen(9600), serial::LineSetup::kReceiving);  // and the line comes back
  EXPECT_EQ(serial::serialGetByte(), 0x66);
}

}  // namespace

// The 8259 model and the CPU's interrupt flag: edge latching, masking,
// priority while a request is in service, the end of interrupt, and a
// handler that never runs while interrupts are disabled.
#include <gtest/gtest.h>

#include <cstdint>

#include "pc/machine.h"
#include "pc/pc_services.h"
#include "tests/support/rig.h"

using testing_support::Rig;

namespace {

TEST(Pic8259, ARisingEdgeLatchesOneRequest) {
  pc::Pic8259 pic;
  pic.mask = 0x00;
  pic.line(4, true);
  EXPECT_EQ(pic.irr, 0x10);
  EXPECT_EQ(pic.pending(), 4);
  pic.irr = 0;  // taken by the CPU
  pic.line(4, true);  // still high: no new edge, no new request
  EXPECT_EQ(pic.pending(), -1);
  pic.line(4, false);
  pic.line(4, true);
  EXPECT_EQ(pic.pending(), 4);
  pic.line(4, false);  // dropped before it was taken: the request goes
  EXPECT_EQ(pic.irr, 0x00);
}

TEST(Pic8259, AMaskedRequestWaitsUntilUnmasked) {
  pc::Pic8259 pic;
  pic.mask = 0x10;
  pic.line(4, true);
  EXPECT_EQ(pic.irr, 0x10);  // latched regardless of the mask
  EXPECT_EQ(pic.pending(), -1);
  pic.mask = 0x00;
  EXPECT_EQ(pic.pending(), 4);
}

TEST(Pic8259, InServiceBlocksEqualAndLowerPriorityUntilTheEndOfInterrupt) {
  pc::Pic8259 pic;
  pic.mask = 0x00;
  pic.isr = 0x10;  // IRQ4 in service
  pic.line(5, true);
  EXPECT_EQ(pic.pending(), -1);  // IRQ5 ranks below
  pic.line(3, true);
  EXPECT_EQ(pic.pending(), 3);  // IRQ3 ranks above
  pic.irr = 0x20;
  pic.isr = 0x18;  // IRQ3 and IRQ4 in service
  pic.endOfInterrupt();  // non-specific: the highest-priority one ends
  EXPECT_EQ(pic.isr, 0x10);
  pic.endOfInterrupt();
  EXPECT_EQ(pic.isr, 0x00);
  EXPECT_EQ(pic.pending(), 5);
  EXPECT_EQ(pic.eois, 2u);
}

// A handler on vector 0x0C that does what a serial handler must: take the
// byte (dropping the UART's line) and send the end of interrupt.
int gRuns = 0;
bool gFlagInside = true;
void countingHandler() {
  ++gRuns;
  gFlagInside = pc::Machine::current().interruptFlag();
  pc::inPort(0x3F8);
  pc::outPort(0x20, 0x20);
}

class InterruptFlag : public ::testing::Test {
 protected:
  void SetUp() override {
    gRuns = 0;
    gFlagInside = true;
    pc::setVector(pc::kIrq4Vector, countingHandler);
    pc::outPort(0x3F9, 0x01);  // received-data interrupt
    pc::outPort(0x3FC, 0x08);  // OUT2: the UART's line reaches the 8259
    pc::outPort(0x21, 0xA8);   // IRQ4 open
  }
  Rig rig;
};

TEST_F(InterruptFlag, HandlerRunsAtOnceWithInterruptsDisabledInside) {
  rig.machine().uart().deliver(0x41);
  EXPECT_EQ(gRuns, 1);
  EXPECT_FALSE(gFlagInside);
  EXPECT_TRUE(rig.machine().interruptFlag());  // IRET put the flag back
  EXPECT_EQ(rig.machine().pic().isr, 0);
}

TEST_F(InterruptFlag, HandlerNeverRunsUnderCliAndRunsAtSti) {
  pc::cli();
  rig.machine().uart().deliver(0x41);
  pc::outPort(0x21, 0xA8);   // a mask write does not let it through either
  pc::sleepSeconds(0.5);     // nor does time passing
  EXPECT_EQ(gRuns, 0);
  pc::sti();
  EXPECT_EQ(gRuns, 1);
}

TEST_F(InterruptFlag, MaskedLineIsServedWhenUnmasked) {
  pc::outPort(0x21, 0xB8);
  rig.machine().uart().deliver(0x41);
  EXPECT_EQ(gRuns, 0);
  pc::outPort(0x21, 0xA8);
  EXPECT_EQ(gRuns, 1);
}

TEST_F(InterruptFlag, WithoutOut2TheLineNeverRises) {
  pc::outPort(0x3FC, 0x03);
  rig.machine().uart().deliver(0x41);
  EXPECT_EQ(gRuns, 0);
  EXPECT_FALSE(rig.machine().uart().irqLine());
  pc::outPort(0x3FC, 0x0B);  // OUT2 back on with the byte still waiting
  EXPECT_EQ(gRuns, 1);
}

}  // namespace

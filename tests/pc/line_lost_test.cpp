// The machine's note of a far end whose line has gone for good, which the
// host far ends make and the console reads.
#include <gtest/gtest.h>

#include <cstdint>

#include "pc/machine.h"
#include "pc/pc_services.h"

namespace {

// A far end that takes what the program sends and nothing more.
class DeafEnd : public pc::FarEnd {
 public:
  void fromPc(std::uint8_t, const pc::LineSettings&) override {}
};

TEST(LineLost, TheFirstLossIsKeptUntilAnotherFarEndIsAttached) {
  pc::Machine machine(pc::Clock::Kind::kVirtual);
  DeafEnd first, second;
  machine.attachCom1(&first);
  EXPECT_EQ(machine.lineLostAt(), -1);
  machine.clock().sleepFor(12.5);
  machine.noteLineLost();
  long at = machine.lineLostAt();
  EXPECT_EQ(at, machine.calendarSeconds());
  machine.clock().sleepFor(30.0);
  machine.noteLineLost();  // said once: the time stays the first loss's
  EXPECT_EQ(machine.lineLostAt(), at);
  EXPECT_EQ(pc::lineLostAt(), at);
  machine.attachCom1(&second);
  EXPECT_EQ(machine.lineLostAt(), -1);
  machine.detachCom1();
}

}  // namespace

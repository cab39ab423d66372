// The receiving side of the host far ends on the virtual clock: bytes that
// come in all at once go into the UART one character time apart, at the
// UART's speed in force, and the backlog is bounded.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/com1/line_receiver.h"
#include "pc/clock.h"
#include "pc/uart8250.h"

namespace {

struct Arrival {
  std::uint8_t byte;
  double t;
};

class LineReceiverTest : public ::testing::Test {
 protected:
  LineReceiverTest() {
    // Each byte is taken at once, as the interrupt handler would.
    uart_.setReceiveListener([this](std::uint8_t b) { arrivals_.push_back({b, clock_.now()}); });
    setLine(12, 0x1B);  // 9600 8E1
    receiver_.setUart(&uart_);
  }

  void setLine(std::uint16_t divisor, std::uint8_t lcr) {
    uart_.write(pc::kUartLcr, static_cast<std::uint8_t>(lcr | pc::kLcrDlab));
    uart_.write(pc::kUartRbrThr, static_cast<std::uint8_t>(divisor & 0xFF));
    uart_.write(pc::kUartIer, static_cast<std::uint8_t>(divisor >> 8));
    uart_.write(pc::kUartLcr, lcr);
  }

  pc::Clock clock_{pc::Clock::Kind::kVirtual};
  pc::Uart8250 uart_;
  int roomCalls_ = 0;
  host::LineReceiver receiver_{clock_, [this] { ++roomCalls_; }};
  std::vector<Arrival> arrivals_;
};

TEST_F(LineReceiverTest, ABurstGoesInAtTheUartsSpeedAfterWhatMayCatchUp) {
  struct Case {
    const char* name;
    std::uint16_t divisor;
    std::uint8_t lcr;
    double character;  // seconds
  } cases[] = {
      {"9600 8E1", 12, 0x1B, 11.0 / 9600},
      {"57600 8E1", 2, 0x1B, 11.0 / 57600},
      {"9600 8N1", 12, 0x03, 10.0 / 9600},
  };
  const double catchUp = host::LineReceiver::kCatchUpSeconds;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setLine(c.divisor, c.lcr);
    arrivals_.clear();
    clock_.sleepFor(1.0);  // the line idle for a while
    double t0 = clock_.now();
    const int n = 300;
    for (int i = 0; i < n; ++i) receiver_.push(static_cast<std::uint8_t>(i));
    clock_.waitUntil(t0 + 1.0, [&] { return arrivals_.size() == n; });
    ASSERT_EQ(arrivals_.size(), static_cast<std::size_t>(n));
    // As if the burst had been coming in over the last 20 ms: what would
    // have arrived by now goes in at once, the rest one character time
    // apart.
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(arrivals_[i].byte, static_cast<std::uint8_t>(i));
      double due = t0 - catchUp + i * c.character;
      EXPECT_NEAR(arrivals_[i].t, due > t0 ? due : t0, 1e-9) << i;
    }
    EXPECT_EQ(receiver_.pending(), 0u);
  }
}

TEST_F(LineReceiverTest, AFloodComesInAtTheLinesRate) {
  // Bytes pushed in batches, far faster than the line: over any stretch
  // no more come in than the line carries in it plus the catch-up.
  const double character = 11.0 / 9600;
  double t0 = clock_.now();
  for (int second = 0; second < 5; ++second) {
    while (receiver_.room() > 0) receiver_.push(0x55);
    clock_.sleepFor(1.0);
  }
  double span = clock_.now() - t0;
  double most = (span + host::LineReceiver::kCatchUpSeconds) / character + 1;
  EXPECT_LE(static_cast<double>(arrivals_.size()), most);
  EXPECT_GE(static_cast<double>(arrivals_.size()), span / character - 1);
}

TEST_F(LineReceiverTest, ABytePushedWhileTheLastIsStillOnTheLineWaitsItsTurn) {
  // A steady line: the previous byte went in just now at its pace.
  for (int i = 0; i < 100; ++i) receiver_.push(1);
  clock_.waitUntil(clock_.now() + 1.0, [&] { return receiver_.pending() == 0; });
  double last = arrivals_.back().t;
  receiver_.push(2);
  clock_.sleepFor(0.01);
  ASSERT_EQ(arrivals_.size(), 101u);
  EXPECT_NEAR(arrivals_.back().t - last, 11.0 / 9600, 1e-9);
}

TEST_F(LineReceiverTest, TheBacklogIsBoundedAndSaysWhenItHasRoomAgain) {
  const std::size_t hold = host::LineReceiver::kHoldBytes;
  EXPECT_EQ(receiver_.room(), hold);
  for (std::size_t i = 0; i < hold; ++i) receiver_.push(static_cast<std::uint8_t>(i));
  EXPECT_EQ(receiver_.room(), 0u);
  EXPECT_EQ(roomCalls_, 0);
  // Half of it in: the owner may read again, once.
  clock_.waitUntil(clock_.now() + 10.0, [&] { return roomCalls_ > 0; });
  EXPECT_EQ(roomCalls_, 1);
  EXPECT_EQ(receiver_.pending(), hold / 2);
  clock_.waitUntil(clock_.now() + 10.0, [&] { return receiver_.pending() == 0; });
  EXPECT_EQ(roomCalls_, 1);
  EXPECT_EQ(arrivals_.size(), hold);
}

TEST_F(LineReceiverTest, WithoutAUartNothingIsKeptAndClearDropsTheBacklog) {
  for (int i = 0; i < 10; ++i) receiver_.push(static_cast<std::uint8_t>(i));
  receiver_.clear();
  clock_.sleepFor(1.0);
  EXPECT_TRUE(arrivals_.empty());
  EXPECT_FALSE(clock_.hasPendingEvents());

  receiver_.setUart(nullptr);
  receiver_.push(7);
  EXPECT_EQ(receiver_.pending(), 0u);
  EXPECT_FALSE(clock_.hasPendingEvents());
}

TEST_F(LineReceiverTest, AByteNotTakenBeforeTheNextIsOverrunAsOnThePc) {
  // With reception stopped nobody reads RBR: pacing does not hold bytes
  // back for the program, the line goes on at its speed.
  uart_.setReceiveListener(nullptr);
  for (int i = 0; i < 3; ++i) receiver_.push(static_cast<std::uint8_t>(i));
  clock_.sleepFor(0.01);
  EXPECT_EQ(uart_.overruns(), 2u);
}

}  // namespace

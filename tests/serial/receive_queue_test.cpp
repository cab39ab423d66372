// The receive queue: what serialGetByte answers, how the ring wraps and
// fills, and that the lock-free hand-over between the interrupt side and the
// driver side holds with a real second thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "serial/serial_line.h"
#include "tests/support/rig.h"

using testing_support::Rig;

namespace {

// A line opened on the simulated camera's COM1, bytes fed through the UART
// so that every byte goes through the interrupt handler.
class ReceiveQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(serial::serialOpen(), serial::LineSetup::kReceiving); }
  void arrive(std::uint8_t byte) { rig.machine().uart().deliver(byte); }
  Rig rig;
};

TEST_F(ReceiveQueueTest, EmptyQueueGivesNoByte) {
  EXPECT_EQ(serial::serialGetByte(), serial::kNoByte);
  EXPECT_EQ(serial::kNoByte, 257);
}

TEST_F(ReceiveQueueTest, BytesComeBackSignExtended) {
  const struct {
    std::uint8_t received;
    std::int16_t read;
  } cases[] = {{0x00, 0}, {0x7F, 127}, {0x80, -128}, {0xFF, -1}};
  for (const auto& c : cases) arrive(c.received);
  for (const auto& c : cases) EXPECT_EQ(serial::serialGetByte(), c.read) << "byte " << int(c.received);
  EXPECT_EQ(serial::serialGetByte(), serial::kNoByte);  // a received 0xFF was -1, never kNoByte
}

TEST_F(ReceiveQueueTest, BothIndicesWrapAtTheLastSlot) {
  serial::ReceiveQueue& q = serial::serialReceiveQueue();
  q.resetTo(16383);
  arrive(0x5A);
  EXPECT_EQ(q.head(), 0);  // head went from 16383 to 0
  EXPECT_EQ(q.tail(), 16383);
  arrive(0x6B);
  EXPECT_EQ(serial::serialGetByte(), 0x5A);  // the byte in slot 16383
  EXPECT_EQ(q.tail(), 0);
  EXPECT_EQ(serial::serialGetByte(), 0x6B);
  EXPECT_EQ(serial::serialGetByte(), serial::kNoByte);
}

TEST_F(ReceiveQueueTest, FullQueueDropsTheNextByteAndKeepsTheRest) {
  serial::ReceiveQueue& q = serial::serialReceiveQueue();
  for (int i = 0; i < 16383; ++i) arrive(static_cast<std::uint8_t>(i * 7));
  EXPECT_TRUE(q.full());
  EXPECT_EQ(serial::serialOverflowFlag(), 0);
  arrive(0xEE);  // no slot left: read from the UART and dropped
  EXPECT_EQ(serial::serialOverflowFlag(), 1);
  EXPECT_EQ(rig.machine().uart().overruns(), 0u);  // the handler did take it from the UART
  for (int i = 0; i < 16383; ++i) {
    std::int16_t expected = static_cast<std::int8_t>(static_cast<std::uint8_t>(i * 7));
    ASSERT_EQ(serial::serialGetByte(), expected) << "slot " << i;
  }
  EXPECT_EQ(serial::serialGetByte(), serial::kNoByte);
  EXPECT_EQ(serial::serialOverflowFlag(), 1);  // never cleared
}

// One producer thread stores as the interrupt handler would, the test thread
// takes as serialGetByte does. Run under ThreadSanitizer it must be clean;
// in every build each byte must come out once, in order.
TEST(ReceiveQueueConcurrent, ProducerThreadAndConsumerAgreeOnEveryByte) {
  auto queue = std::make_unique<serial::ReceiveQueue>();
  constexpr int kBytes = 200000;  // many times the ring, so it fills and wraps
  std::thread producer([&q = *queue] {
    for (int i = 0; i < kBytes; ++i) {
      while (!q.store(static_cast<std::uint8_t>(i % 251))) std::this_thread::yield();
    }
  });
  int next = 0;
  while (next < kBytes) {
    std::uint8_t b = 0;
    if (!queue->take(b)) {
      std::this_thread::yield();
      continue;
    }
    if (b != static_cast<std::uint8_t>(next % 251)) break;
    ++next;
  }
  producer.join();
  EXPECT_EQ(next, kBytes);
  EXPECT_TRUE(queue->empty());
}

}  // namespace

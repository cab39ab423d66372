// ReceiveQueue: the 16384-byte ring that the serial interrupt handler fills
// and serialGetByte drains.
//
// One producer (the handler) and one consumer (the driver's polls), no lock:
// the handler stores the byte, then publishes `head` with release order;
// the consumer reads `head` with acquire order before it reads the byte, so
// the ring is sound under the C++ memory model on any number of cores, not
// only with one CPU and an interrupt. One slot always stays free, so at most
// 16383 bytes wait unread.
#pragma once

#include <atomic>
#include <cstdint>

namespace serial {

class ReceiveQueue {
 public:
  static constexpr std::uint16_t kSize = 16384;
  static constexpr std::uint16_t kMask = kSize - 1;  // the size is a power of two

  // Producer side. Returns false, dropping the byte and setting the
  // overflow flag, when the ring is full.
  bool store(std::uint8_t byte) {
    std::uint16_t h = head_.load(std::memory_order_relaxed);
    std::uint16_t next = static_cast<std::uint16_t>((h + 1) & kMask);
    if (next == tail_.load(std::memory_order_acquire)) {
      overflowFlag_.store(1, std::memory_order_relaxed);
      return false;
    }
    slots_[h] = byte;
    head_.store(next, std::memory_order_release);
    return true;
  }

  // Consumer side. Returns false when empty.
  bool take(std::uint8_t& byte) {
    std::uint16_t t = tail_.load(std::memory_order_relaxed);
    if (t == head_.load(std::memory_order_acquire)) return false;
    byte = slots_[t];
    tail_.store(static_cast<std::uint16_t>((t + 1) & kMask), std::memory_order_release);
    return true;
  }

  bool full() const {
    return static_cast<std::uint16_t>((head_.load(std::memory_order_relaxed) + 1) & kMask) ==
           tail_.load(std::memory_order_acquire);
  }
  bool empty() const {
    return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
  }

  // Only while the producer cannot run (reception stopped): tail first, then head.
  void reset() {
    tail_.store(0, std::memory_order_relaxed);
    head_.store(0, std::memory_order_release);
  }
  // For tests that start the ring at an arbitrary slot.
  void resetTo(std::uint16_t index) {
    tail_.store(index & kMask, std::memory_order_relaxed);
    head_.store(index & kMask, std::memory_order_release);
  }

  std::uint16_t head() const { return head_.load(std::memory_order_acquire); }
  std::uint16_t tail() const { return tail_.load(std::memory_order_acquire); }
  std::uint16_t overflowFlag() const { return overflowFlag_.load(std::memory_order_relaxed); }
  void clearOverflowForTest() { overflowFlag_.store(0); }

 private:
  std::atomic<std::uint16_t> head_{0};
  std::atomic<std::uint16_t> tail_{0};
  std::atomic<std::uint16_t> overflowFlag_{0};
  std::uint8_t slots_[kSize] = {};
};

}  // namespace serial

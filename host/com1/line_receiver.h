// The receiving side of a host far end (a real serial port, a network
// connection): bytes taken from the descriptor go into the UART one at a
// time, each a character time after the one before (one frame at the UART's
// settings in force, 11 bits for the camera's 8E1), the pace of a real line.
//
// A pseudo-terminal or a socket hands over thousands of bytes at once, and
// something that floods the line would otherwise have them all put through
// the UART and its interrupt as fast as the host can, a core's whole time;
// paced, it costs what a real UART at that speed would. Bytes that come
// late and in a batch (as a USB adapter or a serial server passes them on)
// may catch up by up to kCatchUpSeconds of the line's time. The backlog is
// bounded: once it holds kHoldBytes the owner stops reading its descriptor
// (room() is 0) until `onRoom` says half of it has gone in, so a flood waits
// in the kernel's buffer and its writer blocks there.
//
//   LineReceiver rx(clock, [this] { resumeReading(); });
//   rx.setUart(&uart);
//   n = read(fd, buf, std::min(sizeof buf, rx.room()));
//   for (i < n) rx.push(buf[i]);
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

#include "pc/clock.h"
#include "pc/uart8250.h"

namespace host {

class LineReceiver {
 public:
  static constexpr std::size_t kHoldBytes = 4096;
  // How far behind the line's own pace bytes may be let in. What a host
  // descriptor hands over has mostly been on a wire already, and comes late
  // and in batches: a USB adapter passes on what it received every 16 ms
  // (the FTDI latency timer), a serial server every few milliseconds. Those
  // go in together, as they would wait in a real UART's FIFO; anything more
  // is paced, so over any stretch of time no more than this much of the
  // line's time comes in beyond what the line carries.
  static constexpr double kCatchUpSeconds = 0.02;

  LineReceiver(pc::Clock& clock, std::function<void()> onRoom = {})
      : clock_(clock), onRoom_(std::move(onRoom)) {}
  ~LineReceiver() { clear(); }
  LineReceiver(const LineReceiver&) = delete;
  LineReceiver& operator=(const LineReceiver&) = delete;

  // The UART the bytes go into; without one (nullptr) nothing is kept.
  void setUart(pc::Uart8250* uart);
  // Queues one received byte behind those still on their way.
  void push(std::uint8_t byte);
  // How many more bytes may be pushed before the backlog is full.
  std::size_t room() const { return pending_.size() < kHoldBytes ? kHoldBytes - pending_.size() : 0; }
  std::size_t pending() const { return pending_.size(); }
  // Drops the backlog and the delivery under way; touches the clock only
  // when a delivery is pending.
  void clear();

 private:
  void schedule();
  void deliverOne();

  pc::Clock& clock_;
  std::function<void()> onRoom_;
  pc::Uart8250* uart_ = nullptr;
  std::deque<std::uint8_t> pending_;
  pc::Clock::EventId event_ = 0;
  // When the next character may go in: the last one's time plus a
  // character time, counted from when it was due, not from when the wait
  // ended, so a late wake-up does not slow the line down.
  double nextAt_ = 0;
  bool full_ = false;
};

}  // namespace host

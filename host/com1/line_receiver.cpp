#include "host/com1/line_receiver.h"

#include <algorithm>

namespace host {


void LineReceiver::setUart(pc::Uart8250* uart) {
  uart_ = uart;
  if (!uart_) clear();
}

void LineReceiver::push(std::uint8_t byte) {
  if (!uart_) return;
  pending_.push_back(byte);
  if (pending_.size() >= kHoldBytes) full_ = true;
  if (event_ != 0) return;
  // The line was idle: this character goes in at once, or when the one
  // before it has had its full time.
  nextAt_ = std::max(nextAt_, clock_.now() - kCatchUpSeconds);
  schedule();
}

void LineReceiver::clear() {
  if (event_ != 0) clock_.cancel(event_);
  event_ = 0;
  pending_.clear();
  full_ = false;
}

void LineReceiver::schedule() {
  event_ = clock_.at(nextAt_, [this] { deliverOne(); });
}

void LineReceiver::deliverOne() {
  event_ = 0;
  if (pending_.empty() || !uart_) return;
  std::uint8_t byte = pending_.front();
  pending_.pop_front();
  double character = uart_->settings().frameSeconds();  // 0 while no speed is set: no pacing
  nextAt_ = std::max(nextAt_ + character, clock_.now() - kCatchUpSeconds);
  // The interrupt handler runs inside deliver() and takes the byte before
  // the next comes; with reception stopped the next one overruns it, as on
  // the PC.
  uart_->deliver(byte);
  if (!pending_.empty()) schedule();
  if (full_ && pending_.size() <= kHoldBytes / 2) {
    full_ = false;
    if (onRoom_) onRoom_();
  }
}

}  // namespace host

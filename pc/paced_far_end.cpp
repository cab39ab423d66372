/*
 * Each character becomes an event at the end of its frame, and txFreeAt_ and rxFreeAt_ remember
 * when the last frame ends, so later characters line up behind it.
 */
#include "pc/paced_far_end.h"

namespace pc {

void PacedFarEnd::transmit(const std::vector<std::uint8_t>& bytes, double notBefore) {
  if (txFreeAt_ < notBefore) txFreeAt_ = notBefore;
  for (std::uint8_t b : bytes) {
    double start = txFreeAt_ > clock_.now() ? txFreeAt_ : clock_.now();
    // At 9600 8E1 a frame is 11 bits, so two bytes queued at time 0 leave at about 1.146 and 2.292
    // ms.
    txFreeAt_ = start + characterSeconds();
    // Copied, so a later setOwnSettings() leaves queued characters alone.
    LineSettings sentWith = own_;
    events_.at(txFreeAt_, [this, b, sentWith] { lineDelivered(b, sentWith); });
  }
}

void PacedFarEnd::receivePaced(std::uint8_t byte, const LineSettings& sentWith) {
  if (rxHeld_ >= kReceiveFifoCharacters) {
    ++rxOverruns_;
    return;
  }
  ++rxHeld_;
  double frame = sentWith.frameSeconds() > 0 ? sentWith.frameSeconds() : own_.frameSeconds();
  double start = rxFreeAt_ > clock_.now() ? rxFreeAt_ : clock_.now();
  rxFreeAt_ = start + frame;
  events_.at(rxFreeAt_, [this, byte, sentWith] {
    --rxHeld_;
    lineReceived(byte, sentWith);
  });
}

void PacedFarEnd::lineDelivered(std::uint8_t byte, const LineSettings&) {
  if (uart_) uart_->deliver(byte);
}

}  // namespace pc

#include "pc/paced_far_end.h"

namespace pc {

void PacedFarEnd::transmit(const std::vector<std::uint8_t>& bytes, double notBefore) {
  if (txFreeAt_ < notBefore) txFreeAt_ = notBefore;
  for (std::uint8_t b : bytes) {
    double start = txFreeAt_ > clock_.now() ? txFreeAt_ : clock_.now();
    txFreeAt_ = start + characterSeconds();
    LineSettings sentWith = own_;
    events_.at(txFreeAt_, [this, b, sentWith] { lineDelivered(b, sentWith); });
  }
}

void PacedFarEnd::lineDelivered(std::uint8_t byte, const LineSettings&) {
  if (uart_) uart_->deliver(byte);
}

}  // namespace pc

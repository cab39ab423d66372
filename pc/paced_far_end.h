// A far end that puts its characters on the line as a UART does: one after
// the other, each a whole frame long at the far end's own line settings
// (11 bits for 8E1), each handed over when its frame has ended. Pacing is on
// the process clock; what is still on its way when the far end goes is
// dropped.
#pragma once

#include <cstdint>
#include <vector>

#include "pc/clock.h"
#include "pc/uart8250.h"

namespace pc {

class PacedFarEnd : public FarEnd {
 public:
  PacedFarEnd(Clock& clock, const LineSettings& own) : clock_(clock), events_(clock), own_(own) {}

  Clock& clock() { return clock_; }
  // The speed and format this end sends with.
  const LineSettings& ownSettings() const { return own_; }
  // How long one character takes on the line: a frame at the own settings.
  virtual double characterSeconds() const { return own_.frameSeconds(); }

 protected:
  // Queues `bytes` behind those already going out; none starts before
  // `notBefore` (a turnaround) or before now. Even with no bytes the
  // transmitter stays busy until `notBefore`.
  void transmit(const std::vector<std::uint8_t>& bytes, double notBefore = 0);
  // When the last character queued has fully left.
  double transmitterFreeAt() const { return txFreeAt_; }
  // Characters queued later go with these settings.
  void setOwnSettings(const LineSettings& own) { own_ = own; }
  // A character whose frame has ended, with the settings it was sent with.
  // By default it reaches the UART while one is attached.
  virtual void lineDelivered(std::uint8_t byte, const LineSettings& sentWith);

  Clock& clock_;
  EventOwner events_;

 private:
  LineSettings own_;
  double txFreeAt_ = 0;
};

}  // namespace pc

// A far end that puts its characters on the line as a UART does: one after
// the other, each a whole frame long at the far end's own line settings
// (11 bits for 8E1), each handed over when its frame has ended. Pacing is on
// the process clock; what is still on its way when the far end goes is
// dropped.
//
// It may receive the same way: characters from the PC side arrive one frame
// after the other at the PC side's settings. Its receiver holds
// kReceiveFifoCharacters of them on their way, as a UART's FIFO does; one
// that comes while all are held is dropped and counted, an overrun. A
// writer faster than the line (a program flooding a pseudo-terminal) then
// costs no more than that, in memory and in time to answer once it stops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/clock.h"
#include "pc/uart8250.h"

namespace pc {

// The receive FIFO of a 16750, the largest of the 8250 family's.
constexpr std::size_t kReceiveFifoCharacters = 64;

class PacedFarEnd : public FarEnd {
 public:
  PacedFarEnd(Clock& clock, const LineSettings& own) : clock_(clock), events_(clock), own_(own) {}

  Clock& clock() { return clock_; }
  // The speed and format this end sends with.
  const LineSettings& ownSettings() const { return own_; }
  // How long one character takes on the line: a frame at the own settings.
  virtual double characterSeconds() const { return own_.frameSeconds(); }

  // Characters received and not yet handed to lineReceived(), and those
  // dropped because the receiver held kReceiveFifoCharacters already.
  std::size_t receiveBacklog() const { return rxHeld_; }
  std::uint64_t receiveOverruns() const { return rxOverruns_; }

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

  // A character from the PC side that has begun to arrive, sent with
  // `sentWith` (a frame at those settings, at the own settings when they
  // give none): lineReceived() gets it once its frame has ended, after
  // those before it, or it is dropped when the receiver is full.
  void receivePaced(std::uint8_t byte, const LineSettings& sentWith);
  virtual void lineReceived(std::uint8_t byte, const LineSettings& sentWith) {
    (void)byte;
    (void)sentWith;
  }

  Clock& clock_;
  EventOwner events_;

 private:
  LineSettings own_;
  double txFreeAt_ = 0;
  double rxFreeAt_ = 0;  // when the character last received has fully arrived
  std::size_t rxHeld_ = 0;
  std::uint64_t rxOverruns_ = 0;
};

}  // namespace pc

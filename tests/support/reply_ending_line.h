// The simulated camera behind a line that makes it another camera model:
// its read replies end with the data bytes' sum, with 0, with junk, or as
// the simulated camera sends them (the request's rule). On the way the line
// can also spoil one byte of a reply (after the camera made its check
// byte), or hold a whole reply back until past the driver's time-out, as a
// loaded serial server does. Write acknowledgements pass as they are.
//
// Only packets are followed: a line download's bytes are not told apart,
// so tests through this line make none.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "pc/clock.h"
#include "pc/uart8250.h"
#include "st4sim/packet_parser.h"
#include "st4sim/sim_config.h"
#include "st4sim/simulator.h"

namespace testing_support {

class ReplyEndingLine : public pc::FarEnd {
 public:
  enum class Ending {
    asSent,   // the low byte of the sum of every byte before it
    dataSum,  // the low byte of the sum of the data bytes alone
    zero,     // always 0
    junk,     // a byte that follows neither sum
  };

  ReplyEndingLine(pc::Clock& clock, Ending ending, const st4sim::SimConfig& config = {});

  void fromPc(std::uint8_t byte, const pc::LineSettings& pcSide) override;
  void settingsChanged(const pc::LineSettings& pcSide) override { sim_.settingsChanged(pcSide); }
  void disconnect() override;

  st4sim::Simulator& sim() { return sim_; }
  st4sim::Camera& camera() { return sim_.camera(); }

  // The next read reply has its first data byte spoilt (bit 2 turned
  // over) on the line, after the camera made its check byte.
  void spoilNextReply() { spoilNext_ = true; }
  // The next read reply comes whole this many seconds after its last byte
  // would have.
  void delayNextReply(double seconds) { delayNext_ = seconds; }

  int readReplies = 0;  // read replies the camera sent
  // While set the camera hears nothing (switched off, unplugged).
  bool silent = false;

 private:
  struct Answer {
    bool read = false;
    int length = 0;  // bytes of the answer
    int at = 0;      // bytes of it passed so far
    std::uint8_t requestSum = 0, dataSum = 0;
    bool spoil = false;
    double delay = 0;
    std::vector<std::uint8_t> held;
  };
  void toPc(std::uint8_t byte);
  void deliver(std::uint8_t byte) {
    if (uart_) uart_->deliver(byte);
  }

  pc::Clock& clock_;
  Ending ending_;
  st4sim::Simulator sim_;
  st4sim::PacketParser parser_;
  pc::EventOwner events_;
  std::deque<Answer> answers_;
  bool spoilNext_ = false;
  double delayNext_ = 0;
};

}  // namespace testing_support

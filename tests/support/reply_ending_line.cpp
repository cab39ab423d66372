/*
 * Follows the PC's packets alongside the simulated camera, so that reply bytes can be changed on
 * their way back. Each completed read or write queues an Answer with its expected length; toPc
 * counts the camera's bytes against the front one, in request order, and drops it after its last
 * byte.
 */
#include "tests/support/reply_ending_line.h"

namespace testing_support {

ReplyEndingLine::ReplyEndingLine(pc::Clock& clock, Ending ending, const st4sim::SimConfig& config)
    : clock_(clock),
      ending_(ending),
      sim_(clock, config),
      parser_([this](const st4sim::Packet& p) {
        Answer a;
        if (p.kind == st4sim::Packet::Kind::kWrite) {
          a.length = 1;
        } else if (p.kind == st4sim::Packet::Kind::kRead) {
          a.read = true;
          // Two bytes precede the data and a check byte follows: a count of 4 makes 7, with data
          // at 2 to 5 and the check at 6.
          a.length = p.count + 3;
          a.spoil = spoilNext_;
          a.delay = delayNext_;
          spoilNext_ = false;
          delayNext_ = 0;
        } else {
          return;
        }
        answers_.push_back(a);
      }),
      events_(clock) {
  sim_.setOutput([this](std::uint8_t b) { toPc(b); });
}

void ReplyEndingLine::fromPc(std::uint8_t byte, const pc::LineSettings& pcSide) {
  if (silent) return;
  // Only what the camera can make out gets an answer.
  if (pcSide.sameFraming(sim_.ownSettings())) {
    // Parsed before the simulator hears the byte, so the Answer is queued before its first byte
    // can come back.
    parser_.feed(byte, clock_.now());
  } else {
    parser_.reset();
  }
  sim_.fromPc(byte, pcSide);
}

void ReplyEndingLine::disconnect() {
  events_.stop();
  sim_.disconnect();
  pc::FarEnd::disconnect();
}

void ReplyEndingLine::toPc(std::uint8_t byte) {
  if (answers_.empty()) {
    deliver(byte);
    return;
  }
  Answer& a = answers_.front();
  const int at = a.at++;
  const bool last = a.at == a.length;
  if (a.read) {
    if (last) {
      switch (ending_) {
        case Ending::asSent:
          break;
        case Ending::dataSum:
          byte = a.dataSum;
          break;
        case Ending::zero:
          byte = 0;
          break;
        case Ending::junk:
          byte = static_cast<std::uint8_t>(a.requestSum + 0x55);
          break;
      }
      ++readReplies;
    } else {
      a.requestSum = static_cast<std::uint8_t>(a.requestSum + byte);
      if (at >= 2) {
        a.dataSum = static_cast<std::uint8_t>(a.dataSum + byte);
        // Turned over after both sums took the byte, so they stay those of the unspoilt data.
        if (at == 2 && a.spoil) byte ^= 0x04;
      }
    }
  }
  if (a.delay > 0) {
    a.held.push_back(byte);
    if (last) {
      // Copied, because the Answer is popped below before the event runs.
      std::vector<std::uint8_t> held = a.held;
      events_.after(a.delay, [this, held] {
        for (std::uint8_t b : held) deliver(b);
      });
    }
  } else {
    deliver(byte);
  }
  if (last) answers_.pop_front();
}

}  // namespace testing_support

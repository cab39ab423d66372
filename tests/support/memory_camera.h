// A far end that behaves like the camera's memory and nothing more: writes
// are stored and acknowledged, reads answer what is stored, and a relay
// move (bit 2 of the control byte, written with its duration) ends by
// itself after that duration. Tests set exact device states with poke(),
// look at every packet with its time in `log`, and add the device's side of
// an action in `afterPacket`. `silent` and `answerInstead` show how the
// driver copes when the camera does not answer as its memory would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "guider/st4_wire.h"
#include "pc/clock.h"
#include "st4sim/packet_parser.h"
#include "tests/support/scripted_camera.h"

namespace testing_support {

struct LoggedPacket {
  st4sim::Packet packet;
  double t;  // process time the packet was complete
};

class MemoryCamera : public ScriptedCamera {
 public:
  explicit MemoryCamera(pc::Clock& clock);

  // Bank 0, or bank 1 for any other number.
  std::vector<std::uint8_t>& bank(std::uint8_t b) { return b ? bank1_ : bank0_; }
  void poke(std::uint8_t b, std::uint16_t address, std::uint8_t value) { bank(b)[address] = value; }
  std::uint8_t peek(std::uint8_t b, std::uint16_t address) const { return (b ? bank1_ : bank0_)[address]; }
  // The guide-star reference position: y at 0x7E7C, x at 0x7E7D.
  void setGuideStar(std::uint8_t x, std::uint8_t y);
  void setMaxPixel(std::uint8_t value, std::uint8_t x, std::uint8_t y);

  // The guide-star positions written, in order, as {x, y}.
  std::vector<std::pair<int, int>> guideStarWrites() const;
  std::size_t writeCount() const;

  std::vector<LoggedPacket> log;
  // Hears and logs everything; stores, answers and runs nothing.
  bool silent = false;
  // Whether a relay move ends by itself (off: bit 2 stays set for ever).
  bool endsRelayMoves = true;
  // When set, answers every packet in place of the memory, which is left alone.
  Responder answerInstead;
  // Runs after each packet's answer has been made, before it goes out.
  std::function<void(const st4sim::Packet&)> afterPacket;

 private:
  std::vector<std::uint8_t> answer(const st4sim::Packet& p);

  std::vector<std::uint8_t> bank0_, bank1_;
};

}  // namespace testing_support

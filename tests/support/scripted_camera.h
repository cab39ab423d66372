// A far end of the test's making: it parses the PC's packets as the camera
// would and answers with whatever the test's responder returns, paced as
// the camera's 9600-baud line after the camera's turnaround. It records
// every packet. For showing faults the simulator would never make. Its
// responders build their answers with the camera's own encoder
// (guider/st4_wire.h).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "guider/st4_wire.h"
#include "pc/clock.h"
#include "pc/paced_far_end.h"
#include "st4sim/packet_parser.h"

namespace testing_support {

class ScriptedCamera : public pc::PacedFarEnd {
 public:
  using Responder = std::function<std::vector<std::uint8_t>(const st4sim::Packet&)>;

  explicit ScriptedCamera(pc::Clock& clock, Responder responder = {});
  void setResponder(Responder r) { responder_ = std::move(r); }

  void fromPc(std::uint8_t byte, const pc::LineSettings& pcSide) override;
  // Sends bytes after the turnaround (paced), whether or not anything was asked.
  void send(const std::vector<std::uint8_t>& bytes);

  // From now on an answer arrives whole, all its bytes at once.
  void sendWhole() { whole_ = true; }
  double characterSeconds() const override { return whole_ ? 0.0 : PacedFarEnd::characterSeconds(); }

  std::vector<st4sim::Packet> packets;
  std::vector<std::uint8_t> bytesFromPc;

 private:
  Responder responder_;
  st4sim::PacketParser parser_;
  bool whole_ = false;
};

}  // namespace testing_support

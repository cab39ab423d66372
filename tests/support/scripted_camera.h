// A far end of the test's making: it parses the PC's packets as the camera
// would and answers with whatever the test's responder returns, a byte every
// `byteSeconds` after a short turnaround. It records every packet. For
// showing faults the simulator would never make. Its responders build their
// answers with the camera's own encoder (guider/st4_wire.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "guider/st4_wire.h"
#include "pc/clock.h"
#include "pc/uart8250.h"
#include "st4sim/packet_parser.h"

namespace testing_support {

class ScriptedCamera : public pc::FarEnd {
 public:
  using Responder = std::function<std::vector<std::uint8_t>(const st4sim::Packet&)>;

  explicit ScriptedCamera(pc::Clock& clock, Responder responder = {});
  void setResponder(Responder r) { responder_ = std::move(r); }

  void fromPc(std::uint8_t byte, const pc::LineSettings& pcSide) override;
  // Sends bytes at once (paced), whether or not anything was asked.
  void send(const std::vector<std::uint8_t>& bytes);

  std::vector<st4sim::Packet> packets;
  std::vector<std::uint8_t> bytesFromPc;
  double byteSeconds = 11.0 / 9600.0;

 private:
  pc::Clock& clock_;
  Responder responder_;
  st4sim::PacketParser parser_;
  double freeAt_ = 0;
};

}  // namespace testing_support

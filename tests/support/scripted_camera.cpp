/*
 * Feeds each byte from the PC to a packet parser, whose callback records the packet and sends the
 * responder's answer.
 */
#include "tests/support/scripted_camera.h"

#include "st4sim/simulator.h"

namespace testing_support {

ScriptedCamera::ScriptedCamera(pc::Clock& clock, Responder responder)
    : PacedFarEnd(clock, st4sim::cameraLineSettings(9600)),
      responder_(std::move(responder)),
      parser_([this](const st4sim::Packet& p) {
        // Recorded first, so the responder already finds this packet last in the list.
        packets.push_back(p);
        if (responder_) send(responder_(p));
      }) {}

void ScriptedCamera::fromPc(std::uint8_t byte, const pc::LineSettings&) {
  bytesFromPc.push_back(byte);
  parser_.feed(byte, clock_.now());
}

void ScriptedCamera::send(const std::vector<std::uint8_t>& bytes) {
  transmit(bytes, clock_.now() + st4sim::kTurnaroundSeconds);
}

}  // namespace testing_support

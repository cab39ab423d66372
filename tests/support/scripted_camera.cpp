#include "tests/support/scripted_camera.h"

namespace testing_support {

ScriptedCamera::ScriptedCamera(pc::Clock& clock, Responder responder)
    : clock_(clock), responder_(std::move(responder)), parser_([this](const st4sim::Packet& p) {
        packets.push_back(p);
        if (responder_) send(responder_(p));
      }) {}

void ScriptedCamera::fromPc(std::uint8_t byte, const pc::LineSettings&) {
  bytesFromPc.push_back(byte);
  parser_.feed(byte, clock_.now());
}

void ScriptedCamera::send(const std::vector<std::uint8_t>& bytes) {
  double t = clock_.now() + 0.0005;
  if (freeAt_ > t) t = freeAt_;
  for (std::uint8_t b : bytes) {
    t += byteSeconds;
    clock_.at(t, [this, b] {
      if (uart_) uart_->deliver(b);
    });
  }
  freeAt_ = t;
}

}  // namespace testing_support

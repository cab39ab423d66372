#include "st4sim/simulator.h"

#include <algorithm>

#include "guider/st4_wire.h"

namespace st4sim {

std::uint8_t garble(std::uint8_t byte) {
  // A fixed scramble: no character survives a mismatched line unchanged, and
  // the same character always turns into the same wrong one.
  std::uint8_t v = static_cast<std::uint8_t>(byte ^ 0xA5);
  v = static_cast<std::uint8_t>((v << 3) | (v >> 5));
  return static_cast<std::uint8_t>(v + 0x3D);
}

pc::LineSettings cameraLineSettings(std::int32_t baud) {
  pc::LineSettings s;
  s.baud = baud;
  s.divisor = static_cast<std::uint16_t>(115200 / baud);
  s.dataBits = 8;
  s.parity = 'E';
  s.stopBits = 1;
  return s;
}

Simulator::Simulator(pc::Clock& clock, const SimConfig& config, ErrorSink errors)
    : Simulator(clock, config, std::make_unique<Camera>(clock, config, std::move(errors))) {}

Simulator::Simulator(pc::Clock& clock, const SimConfig& config, std::unique_ptr<Camera> camera)
    : PacedFarEnd(clock, cameraLineSettings(config.baud == 57600 ? 57600 : 9600)),
      config_(config),
      camera_(std::move(camera)),
      parser_([this](const Packet& p) { onPacket(p); }) {}

Simulator::~Simulator() = default;

void Simulator::disconnect() {
  connected_ = false;
  pc::FarEnd::disconnect();
}

void Simulator::settingsChanged(const pc::LineSettings& pcSide) { pcSide_ = pcSide; }

void Simulator::fromPc(std::uint8_t byte, const pc::LineSettings& pcSide) {
  pcSide_ = pcSide;
  // The character is on the wire for one frame at the PC's speed.
  receivePaced(byte, pcSide);
}

void Simulator::lineReceived(std::uint8_t byte, const pc::LineSettings& sentWith) {
  ++bytesIn_;
  byteBeforeAt_ = lastByteAt_;
  lastByteAt_ = clock_.now();
  const bool clean = sentWith.sameFraming(ownSettings());
  parser_.feed(clean ? byte : garble(byte), clock_.now(), clean);
}

void Simulator::onPacket(const Packet& p) {
  if (config_.silent) return;
  std::vector<std::uint8_t> reply;
  if (p.kind == Packet::Kind::kWrite) {
    if (!camera_->write(p.bank, p.address, p.data)) return;
    reply = guider::encodeAcknowledge();
  } else if (p.kind == Packet::Kind::kRead) {
    Camera::Faults& faults = camera_->faults;
    if (faults.dropReads > 0 && p.address == faults.dropReadsAt &&
        (faults.dropReadsLength <= 0 || p.count == faults.dropReadsLength)) {
      --faults.dropReads;
      return;
    }
    reply = guider::encodeReadReply(p.count, camera_->read(p.bank, p.address, p.count));
  } else {
    reply = camera_->lineReply(p.line);
  }
  double at = clock_.now() + kTurnaroundSeconds;
  // The first byte of a line command pair already names the line: the
  // camera sets to work on it then, and the second copy only confirms it.
  // (Over a whole frame at 57600 baud the full turnaround after the second
  // byte would add 1.5-2.5 % to the wire time.)
  if (p.kind == Packet::Kind::kLine) at = std::max(clock_.now(), byteBeforeAt_ + kTurnaroundSeconds);
  transmit(reply, at);
  if (std::int32_t speed = camera_->takeSpeedChange()) {
    // The new speed holds once the acknowledgement has left the transmitter.
    events_.at(transmitterFreeAt(), [this, speed] { setOwnSettings(cameraLineSettings(speed)); });
  }
}

void Simulator::lineDelivered(std::uint8_t byte, const pc::LineSettings& sentWith) {
  deliverToPc(sentWith.sameFraming(pcSide_) ? byte : garble(byte));
}

void Simulator::deliverToPc(std::uint8_t byte) {
  ++bytesOut_;
  if (output_) {
    output_(byte);
  } else if (uart_ && connected_) {
    uart_->deliver(byte);
  }
}

std::unique_ptr<Simulator> makeSimulator(pc::Clock& clock, const SimConfig& config, ErrorSink errors) {
  return std::make_unique<Simulator>(clock, config, std::move(errors));
}

}  // namespace st4sim

// The simulated ST-4 as the far end of COM1.
//
// It keeps its own line settings (it wakes at 9600 or 57600 baud, always
// 8 data bits, even parity, 1 stop bit) and paces every character as a frame
// on the wire at the sending side's speed (11 bits for 8E1) on the process
// clock. When the PC side's speed or format differs from its own, the
// characters arrive garbled in both directions, deterministically, as a
// real receiver mis-samples them. Its receiver is a UART's, with a FIFO:
// characters that come faster than the line carries them are dropped
// beyond kReceiveFifoCharacters (pc/paced_far_end.h). Valid packets go to
// the Camera; its answers start after a short turnaround.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "pc/clock.h"
#include "pc/paced_far_end.h"
#include "pc/uart8250.h"
#include "st4sim/camera.h"
#include "st4sim/packet_parser.h"
#include "st4sim/sim_config.h"

namespace st4sim {

// The camera's time between the end of a request and the start of its answer.
constexpr double kTurnaroundSeconds = 0.0005;

// What a receiver makes of a character sent at another speed or format.
std::uint8_t garble(std::uint8_t byte);

// The camera's line at `baud`: always 8 data bits, even parity, 1 stop bit.
pc::LineSettings cameraLineSettings(std::int32_t baud);

class Simulator : public pc::PacedFarEnd {
 public:
  // `errors` takes what goes wrong on the simulator's side (see sky.h).
  Simulator(pc::Clock& clock, const SimConfig& config, ErrorSink errors = {});
  // For tests: a camera of the caller's making behind the same link.
  Simulator(pc::Clock& clock, const SimConfig& config, std::unique_ptr<Camera> camera);
  ~Simulator() override;

  void fromPc(std::uint8_t byte, const pc::LineSettings& pcSide) override;
  void settingsChanged(const pc::LineSettings& pcSide) override;
  void disconnect() override;

  Camera& camera() { return *camera_; }
  // Sends bytes to the PC, paced at the camera's speed.
  void send(const std::vector<std::uint8_t>& bytes) { transmit(bytes); }
  // Where the far side's bytes go when there is no UART (st4sim on a pty).
  void setOutput(std::function<void(std::uint8_t)> out) { output_ = std::move(out); }
  // For st4sim on a pty: the PC side's settings as the terminal reports them.
  void setPcSettings(const pc::LineSettings& pcSide) { pcSide_ = pcSide; }

  std::uint64_t bytesFromPc() const { return bytesIn_; }
  std::uint64_t bytesToPc() const { return bytesOut_; }
  std::uint64_t packetsRejected() const { return parser_.rejected(); }

 private:
  void onPacket(const Packet& p);
  void lineDelivered(std::uint8_t byte, const pc::LineSettings& sentWith) override;
  void deliverToPc(std::uint8_t byte);
  void lineReceived(std::uint8_t byte, const pc::LineSettings& sentWith) override;

  SimConfig config_;
  std::unique_ptr<Camera> camera_;
  PacketParser parser_;
  pc::LineSettings pcSide_;
  double lastByteAt_ = 0, byteBeforeAt_ = 0;  // arrival of the last two characters
  std::function<void(std::uint8_t)> output_;
  std::uint64_t bytesIn_ = 0, bytesOut_ = 0;
  bool connected_ = true;
};

// The simulated camera with all its behaviour, as `--com1 sim` uses it.
std::unique_ptr<Simulator> makeSimulator(pc::Clock& clock, const SimConfig& config,
                                         ErrorSink errors = {});

}  // namespace st4sim

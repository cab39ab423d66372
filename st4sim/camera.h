// The simulated ST-4 behind the packets: its two banks of memory and the
// device actions that writes start. The link layer (simulator.h) hands it
// every valid packet and sends back what it answers.
//
// Memory it acts on (bank 1 unless said otherwise):
//   0x2E        mode byte: written with bit 5 starts an exposure; bits 4 and
//               5 then read busy until the picture has been read out
//   0x2F        control byte: bit 5 set asks for a greeting, which the camera
//               answers by clearing it; bit 2 set starts a relay move in the
//               direction of bits 0-1, cleared when the move ends
//   0x30-0x31   exposure time or relay-move duration, hundredths of a second
//   0x32-0x33   column window of the line download (image.cpp)
//   0x35-0x36   stored, nothing more
//   0x37        firmware version
//   0x38        link-speed selector: 250 = 9600 baud, 255 = 57600
//   0x3A        command byte: 1 starts a star search, 0 when it is done
//   0x49-0x4B   brightest pixel (value, x, y), as the sky has it when read
//   bank 0 0x7E7C-0x7E7D   guide-star reference (y, x): a write moves the
//               camera's guiding to it
// Each action ends by one clock event; nothing runs while the camera idles.
// A test can make it misbehave through `faults`.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pc/clock.h"
#include "st4sim/sim_config.h"
#include "st4sim/sky.h"

namespace st4sim {

// How long the camera takes over its actions, process seconds.
// Greeting: bit 5 of the control byte cleared this long after it was set.
constexpr double kGreetingSeconds = 0.03;
// Exposure: the chip's read-out into the camera's memory after the exposure
// time; the busy bits clear at its end.
constexpr double kReadOutSeconds = 0.25;
// Star search: the camera scans its last picture for the brightest star.
constexpr double kStarSearchSeconds = 0.2;

class Camera {
 public:
  // Ways to make the camera misbehave, for showing how the driver's bounded
  // polls end. All off by default.
  struct Faults {
    bool keepGreetingBit = false;    // bit 5 of 0x2F is never cleared
    bool stayBusy = false;           // an exposure never ends: 0x2E stays busy
    bool keepSearchCommand = false;  // a star search never ends: 1 stays at 0x3A
    bool keepRelayBit = false;       // a relay move never reports its end: bit 2 stays
    bool refuseWrites = false;       // writes are dropped unacknowledged
    int readFill = -1;               // 0-255: every data byte of every read reads this
    // The next dropReads reads of address dropReadsAt (either bank), of
    // dropReadsLength bytes where that is above 0, get no reply.
    int dropReadsAt = -1;
    int dropReadsLength = 0;
    int dropReads = 0;
  };

  Camera(pc::Clock& clock, const SimConfig& config, ErrorSink errors = {});
  virtual ~Camera();
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;

  // A valid write packet: store the data and start what it starts. Returns
  // true to acknowledge with 0x06.
  virtual bool write(std::uint8_t bank, std::uint16_t address, const std::vector<std::uint8_t>& data);
  // A valid read packet: the n bytes from memory.
  virtual std::vector<std::uint8_t> read(std::uint8_t bank, std::uint16_t address, std::uint8_t n);
  // A line command pair: the bytes of the line exchange (echo, count, data,
  // trailer), or nothing. (image.cpp)
  virtual std::vector<std::uint8_t> lineReply(std::uint8_t line);
  // Takes the picture an exposure of `seconds` ends with into frame(). (image.cpp)
  void captureFrame(double seconds = kReferenceExposureSeconds);
  const std::vector<std::uint8_t>& frame() const { return frame_; }

  Sky& sky() { return sky_; }

  // After a write to the link-speed selector: the speed to switch to once
  // the acknowledgement has gone out, or 0.
  std::int32_t takeSpeedChange();

  std::uint8_t peek(std::uint8_t bank, std::uint16_t address) const;
  void poke(std::uint8_t bank, std::uint16_t address, std::uint8_t value);

  // Whether an action is under way.
  bool exposing() const { return exposing_; }
  bool searching() const { return searching_; }
  bool relayMoving() const { return relayMoving_; }
  // Exposures finished so far (each ended with captureFrame()).
  int exposuresTaken() const { return exposuresTaken_; }

  Faults faults;

 protected:
  pc::Clock& clock_;
  SimConfig config_;
  std::vector<std::uint8_t> bank0_;
  std::vector<std::uint8_t> bank1_;
  std::int32_t speedChange_ = 0;
  Sky sky_;
  std::vector<std::uint8_t> frame_;  // the last exposure, 192 x 165

 private:
  void controlWritten();
  void modeWritten();
  void commandWritten();
  double storedTimeSeconds() const;
  // Runs `fn` `seconds` from now unless the camera is gone by then.
  void later(double seconds, void (Camera::*fn)());
  void endGreeting();
  void endExposure();
  void endStarSearch();
  // The sky's brightest pixel into 0x49-0x4B (value, x, y).
  void storeBrightest();
  void endRelayMove();

  bool greeting_ = false;
  bool exposing_ = false;
  bool searching_ = false;
  bool relayMoving_ = false;
  // The exposure under way, as 0x30-0x31 gave it when it started: the PC
  // may write a relay duration there before it ends.
  double exposureSeconds_ = 0;
  int exposuresTaken_ = 0;
  pc::EventOwner events_;
};

}  // namespace st4sim

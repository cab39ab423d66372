// Test support for the console's commands.
//
// MemoryCamera is a far end that behaves like the camera's memory and
// nothing more: writes are stored and acknowledged, reads answer what is
// stored, and a relay move (bit 2 of the control byte) ends by itself after
// its duration. Tests set exact device states with poke() and look at every
// packet with its time in `log`. A hook runs after each packet's answer.
//
// ConsoleRig puts one on COM1 of a fresh Rig, creates the St4Guider and
// fills a ConsoleState the way start-up does, with the optical set-up given
// directly instead of through guider.cfg.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "pc/console.h"
#include "tests/support/rig.h"
#include "tests/support/scripted_camera.h"

namespace console_testing {

using st4sim::Packet;

struct LoggedPacket {
  Packet packet;
  double t;  // process time the packet was complete
};

class MemoryCamera : public testing_support::ScriptedCamera {
 public:
  explicit MemoryCamera(pc::Clock& clock)
      : ScriptedCamera(clock), clock_(clock), bank0_(65536, 0), bank1_(65536, 0) {
    setResponder([this](const Packet& p) { return answer(p); });
  }

  void poke(std::uint8_t bank, std::uint16_t address, std::uint8_t value) {
    (bank ? bank1_ : bank0_)[address] = value;
  }
  std::uint8_t peek(std::uint8_t bank, std::uint16_t address) const {
    return (bank ? bank1_ : bank0_)[address];
  }
  // The guide-star reference position: y at 0x7E7C, x at 0x7E7D.
  void setGuideStar(std::uint8_t x, std::uint8_t y) {
    poke(0, kGuideStarBank0, y);
    poke(0, kGuideStarBank0 + 1, x);
  }
  void setMaxPixel(std::uint8_t value, std::uint8_t x, std::uint8_t y) {
    poke(1, kMaxPixel, value);
    poke(1, kMaxPixel + 1, x);
    poke(1, kMaxPixel + 2, y);
  }

  // The guide-star positions written, in order, as {x, y}.
  std::vector<std::pair<int, int>> guideStarWrites() const {
    std::vector<std::pair<int, int>> v;
    for (const LoggedPacket& l : log) {
      const Packet& p = l.packet;
      if (p.kind == Packet::Kind::kWrite && p.bank == 0 && p.address == kGuideStarBank0 &&
          p.data.size() == 2)
        v.emplace_back(p.data[1], p.data[0]);
    }
    return v;
  }
  std::size_t writeCount() const {
    std::size_t n = 0;
    for (const LoggedPacket& l : log) n += l.packet.kind == Packet::Kind::kWrite;
    return n;
  }

  std::vector<LoggedPacket> log;
  std::function<void(const Packet&)> afterPacket;

 private:
  std::vector<std::uint8_t> answer(const Packet& p) {
    log.push_back({p, clock_.now()});
    std::vector<std::uint8_t> reply;
    std::vector<std::uint8_t>& mem = p.bank ? bank1_ : bank0_;
    if (p.kind == Packet::Kind::kWrite) {
      for (std::size_t i = 0; i < p.data.size(); ++i)
        mem[static_cast<std::uint16_t>(p.address + i)] = p.data[i];
      if (p.bank == 1 && p.address == kControlByte && p.data.size() == 3 && (p.data[0] & 0x04)) {
        double seconds = (p.data[1] | (p.data[2] << 8)) / 100.0;
        clock_.after(seconds, [this] { bank1_[kControlByte] &= 0xFB; });
      }
      reply = encodeAcknowledge();
    } else if (p.kind == Packet::Kind::kRead) {
      std::vector<std::uint8_t> data;
      for (std::uint8_t i = 0; i < p.count; ++i)
        data.push_back(mem[static_cast<std::uint16_t>(p.address + i)]);
      reply = encodeReadReply(data);
    }
    if (afterPacket) afterPacket(p);
    return reply;
  }

  pc::Clock& clock_;
  std::vector<std::uint8_t> bank0_, bank1_;
};

// Keys that a test hands over while the program runs, from inside a far
// end's answer for instance. The input never ends.
class LiveKeys : public pc::InputSource {
 public:
  void press(char key) { pending_.push_back(static_cast<std::uint8_t>(key)); }
  bool pull(std::deque<std::uint8_t>& into) override {
    while (!pending_.empty()) {
      into.push_back(pending_.front());
      pending_.pop_front();
    }
    return true;
  }
  void wait(pc::Clock& clock, double deadline) override { clock.waitUntil(deadline); }

 private:
  std::deque<std::uint8_t> pending_;
};

class ConsoleRig {
 public:
  ConsoleRig() : rig(nullptr), camera(rig.clock()) {
    rig.machine().attachCom1(&camera);
    guider = St4Guider::create();
    // What start-up leaves in the record, without reading a guider.cfg.
    guider->currentStar = StarPoint{50, 50, 100};
    guider->home = guider->currentStar;
    guider->interval = 32000;
    guider->resolution = 6;
    guider->focalLength = 500;
    guider->orientation = 1;
    std::memcpy(state.stepTable, kStepTable, sizeof state.stepTable);
    state.guider = guider;
    state.homePosition = guider->homeStar();
    state.orientation = guider->getOrientation();
    forget();
  }
  ~ConsoleRig() {
    St4Guider::destroy(guider);
    rig.machine().detachCom1();
  }

  // Forgets the start-up's output and packets.
  void forget() {
    rig.clearOutput();
    rig.clearWire();
    camera.log.clear();
  }

  // Comet parameters as L would leave them.
  void setComet(std::int16_t positionAngle, std::int16_t interval) {
    state.cometPositionAngle = positionAngle;
    state.stepInterval = interval;
    state.cometParametersSet = true;
  }

  // Presses x as soon as `n` guide-star positions have been written: the
  // run then ends after the cycle that made step n. The keyboard becomes
  // a LiveKeys (rig.keys() is gone), so type what else is needed first.
  void stopAfterWrites(std::size_t n) {
    auto keys = std::make_unique<LiveKeys>();
    LiveKeys* live = keys.get();
    rig.machine().console().setInput(std::move(keys));
    camera.afterPacket = [this, n, live](const Packet&) {
      if (!typed_ && camera.guideStarWrites().size() >= n) {
        typed_ = true;
        live->press('x');
      }
    };
  }

  testing_support::Rig rig;
  MemoryCamera camera;
  St4Guider* guider = nullptr;
  ConsoleState state;

 private:
  bool typed_ = false;
};

}  // namespace console_testing

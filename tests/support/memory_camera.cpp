/*
 * Plays a camera out of two 65536-byte banks. The base class parses the PC's bytes into packets
 * and calls the responder installed by the constructor, answer(), which logs the packet, stores or
 * fetches, and returns the reply for the base class to send. The write queries read that same log,
 * not the banks, so poke() never shows up in them.
 */
#include "tests/support/memory_camera.h"

namespace testing_support {

using st4sim::Packet;

MemoryCamera::MemoryCamera(pc::Clock& clock)
    : ScriptedCamera(clock), bank0_(65536, 0), bank1_(65536, 0) {
  setResponder([this](const Packet& p) { return answer(p); });
}

void MemoryCamera::setGuideStar(std::uint8_t x, std::uint8_t y) {
  poke(guider::kBank0, guider::kGuideStarBank0, y);
  poke(guider::kBank0, guider::kGuideStarXBank0, x);
}

void MemoryCamera::setMaxPixel(std::uint8_t value, std::uint8_t x, std::uint8_t y) {
  poke(guider::kBank1, guider::kMaxPixel, value);
  poke(guider::kBank1, guider::kMaxPixelX, x);
  poke(guider::kBank1, guider::kMaxPixelY, y);
}

std::vector<std::pair<int, int>> MemoryCamera::guideStarWrites() const {
  std::vector<std::pair<int, int>> v;
  for (const LoggedPacket& l : log) {
    const Packet& p = l.packet;
    // Counts only a two-byte write starting at the y address. The data is then y, x, so bytes 50,
    // 30 come back as {30, 50}.
    if (p.kind == Packet::Kind::kWrite && p.bank == guider::kBank0 && p.address == guider::kGuideStarBank0 &&
        p.data.size() == 2)
      v.emplace_back(p.data[1], p.data[0]);
  }
  return v;
}

std::size_t MemoryCamera::writeCount() const {
  std::size_t n = 0;
  for (const LoggedPacket& l : log) n += l.packet.kind == Packet::Kind::kWrite;
  return n;
}

std::vector<std::uint8_t> MemoryCamera::answer(const Packet& p) {
  log.push_back({p, clock_.now()});
  if (silent) return {};
  std::vector<std::uint8_t> reply;
  std::vector<std::uint8_t>& mem = bank(p.bank);
  if (answerInstead) {
    reply = answerInstead(p);
  } else if (p.kind == Packet::Kind::kWrite) {
    // Addresses wrap at 16 bits: two bytes written at 0xFFFF land at 0xFFFF and 0x0000, inside the
    // bank.
    for (std::size_t i = 0; i < p.data.size(); ++i)
      mem[static_cast<std::uint16_t>(p.address + i)] = p.data[i];
    if (endsRelayMoves && p.bank == guider::kBank1 && p.address == guider::kControlByte &&
        p.data.size() == 3 && (p.data[0] & guider::kRelayBusy)) {
      // The duration follows the control byte, low byte first, in hundredths of a second: 0x2C,
      // 0x01 is 300, or 3 seconds.
      double seconds = (p.data[1] | (p.data[2] << 8)) / 100.0;
      events_.after(seconds, [this] {
        bank1_[guider::kControlByte] &= static_cast<std::uint8_t>(~guider::kRelayBusy);
      });
    }
    reply = guider::encodeAcknowledge();
  } else if (p.kind == Packet::Kind::kRead) {
    std::vector<std::uint8_t> data;
    for (std::uint8_t i = 0; i < p.count; ++i) data.push_back(mem[static_cast<std::uint16_t>(p.address + i)]);
    reply = guider::encodeReadReply(data);
  }
  // The reply already holds its bytes, so a poke() made here shows in the next read, not this one.
  if (afterPacket) afterPacket(p);
  return reply;
}

}  // namespace testing_support

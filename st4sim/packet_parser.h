// The ST-4's side of the packet protocol: turns the byte stream from the PC
// into write packets, read packets and line commands (their bytes are named
// in guider/st4_wire.h).
//
//   write  0x01, n + 3, bank, address low, address high, n data bytes, check
//   read   0x02, n, bank, address low, address high, check
//   line   0x40 + line (0-164), sent twice
//
// The check byte is the low 8 bits of the sum of the bytes before it; a
// packet whose check is wrong is dropped without an answer. Bytes that start
// nothing are dropped, and a pause of more than kResyncGap inside a packet
// starts afresh, so the parser finds its feet again after line noise.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace st4sim {

struct Packet {
  enum class Kind { kWrite, kRead, kLine } kind = Kind::kWrite;
  std::uint8_t bank = 0;
  std::uint16_t address = 0;
  std::uint8_t count = 0;            // bytes wanted (read) or carried (write)
  std::vector<std::uint8_t> data;    // write data
  std::uint8_t line = 0;             // line command: the line number
};

class PacketParser {
 public:
  // A pause longer than this inside a packet drops what was collected.
  static constexpr double kResyncGap = 0.05;

  explicit PacketParser(std::function<void(const Packet&)> onPacket) : onPacket_(std::move(onPacket)) {}

  // One byte from the PC, at process time `t`. `clean`: received with the
  // camera's own speed and format. A line command has no check byte, and
  // noise at the wrong speed repeats bytes easily, so a character that came
  // garbled never starts or completes one; packets keep their check.
  void feed(std::uint8_t byte, double t, bool clean = true);
  void reset();
  std::uint64_t rejected() const { return rejected_; }

 private:
  std::function<void(const Packet&)> onPacket_;
  std::vector<std::uint8_t> buf_;
  double lastByte_ = -1.0;
  int pendingLine_ = -1;  // the first byte of a line command pair
  std::uint64_t rejected_ = 0;
};

}  // namespace st4sim

/*
 * Collects bytes until a packet or line pair is complete, then hands it to the callback from
 * inside feed(). An empty buffer means the parser is between packets, and only then is a byte
 * taken as a start or line command; inside a packet the same value is plain data.
 */
#include "st4sim/packet_parser.h"

#include "guider/st4_wire.h"

namespace st4sim {

void PacketParser::reset() {
  buf_.clear();
  pendingLine_ = -1;
}

void PacketParser::feed(std::uint8_t byte, double t, bool clean) {
  // The late byte is not lost: with the buffer emptied, it is judged below as a possible first
  // byte.
  if (!buf_.empty() && lastByte_ >= 0 && t - lastByte_ > kResyncGap) {
    ++rejected_;
    buf_.clear();
  }
  lastByte_ = t;
  if (buf_.empty()) {
    if (byte == guider::kWritePacket || byte == guider::kReadPacket) {
      pendingLine_ = -1;
      buf_.push_back(byte);
      return;
    }
    if (byte >= guider::kLineCommand && byte <= guider::kLastLineCommand && !clean) {
      pendingLine_ = -1;
      ++rejected_;
      return;
    }
    if (byte >= guider::kLineCommand && byte <= guider::kLastLineCommand) {
      // The PC sends each line command twice; the second of a pair asks.
      if (pendingLine_ == byte) {
        pendingLine_ = -1;
        Packet p;
        p.kind = Packet::Kind::kLine;
        p.line = static_cast<std::uint8_t>(byte - guider::kLineCommand);
        onPacket_(p);
      } else {
        pendingLine_ = byte;
      }
      return;
    }
    pendingLine_ = -1;
    ++rejected_;
    return;
  }
  buf_.push_back(byte);
  std::size_t need;
  if (buf_[0] == guider::kWritePacket) {
    if (buf_.size() < 2) return;
    if (buf_[1] < guider::kWriteHeaderBytes) {  // a write carries at least bank and address
      ++rejected_;
      buf_.clear();
      return;
    }
    // Start byte, length byte, the counted bytes, check: a length of 5 makes 8 bytes, 2 of them
    // data.
    need = 2 + buf_[1] + 1;
  } else {
    need = 6;
  }
  if (buf_.size() < need) return;
  if (guider::checkByte(buf_.data(), buf_.size() - 1) != buf_.back() || buf_[2] > guider::kBank1) {
    ++rejected_;
    buf_.clear();
    return;
  }
  Packet p;
  p.bank = buf_[2];
  p.address = static_cast<std::uint16_t>(buf_[3] | (buf_[4] << 8));
  if (buf_[0] == guider::kWritePacket) {
    p.kind = Packet::Kind::kWrite;
    p.count = static_cast<std::uint8_t>(buf_[1] - guider::kWriteHeaderBytes);
    p.data.assign(buf_.begin() + 5, buf_.end() - 1);
  } else {
    p.kind = Packet::Kind::kRead;
    p.count = buf_[1];
  }
  // Emptied before the callback runs, so a nested feed() or reset() meets a parser between
  // packets.
  buf_.clear();
  onPacket_(p);
}

}  // namespace st4sim

/*
 * Builds the byte sequences that answer write and read packets, closing each read reply with the
 * same modulo-256 sum the driver checks.
 */
#include "guider/st4_wire.h"

namespace guider {

std::uint8_t checkByte(const std::uint8_t* bytes, std::size_t n) {
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
  return sum;
}

std::vector<std::uint8_t> encodeAcknowledge() { return {kAcknowledge}; }

std::vector<std::uint8_t> encodeReadReply(const std::vector<std::uint8_t>& data) {
  // The count is one byte, so data may hold at most 255 bytes.
  return encodeReadReply(static_cast<std::uint8_t>(data.size()), data);
}

std::vector<std::uint8_t> encodeReadReply(std::uint8_t count, const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> reply;
  reply.reserve(data.size() + 3);
  reply.push_back(kReadPacket);
  reply.push_back(count);
  reply.insert(reply.end(), data.begin(), data.end());
  // Summed before the append, so 02 01 FF gives 0x102, sent as 02.
  reply.push_back(checkByte(reply.data(), reply.size()));
  return reply;
}

}  // namespace guider

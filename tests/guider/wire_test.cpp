// The camera's answers as the shared encoder builds them, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "guider/st4_wire.h"
#include "tests/support/bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The expected bytes are worked out by hand, so the encoder is not checked against itself. Past
// 256: 02+03+C8+60+52 is 17F hex, sent as 7F. With data short of the count, the count byte stays 3
// and only the bytes present are summed.
TEST(WireEncoder, RepliesCarryTheirCountAndTheLowByteOfTheSum) {
  const struct {
    const char* name;
    Bytes reply, expected;
  } cases[] = {
      {"acknowledgement", guider::encodeAcknowledge(), {0x06}},
      {"firmware byte", guider::encodeReadReply({0x24}), {0x02, 0x01, 0x24, 0x27}},
      {"sum past 256", guider::encodeReadReply({0xC8, 0x60, 0x52}), {0x02, 0x03, 0xC8, 0x60, 0x52, 0x7F}},
      {"no data", guider::encodeReadReply(Bytes{}), {0x02, 0x00, 0x02}},
      {"data short of the count", guider::encodeReadReply(3, {0x11}), {0x02, 0x03, 0x11, 0x16}},
  };
  for (const auto& c : cases) EXPECT_BYTES(c.expected, c.reply) << c.name;
}

}  // namespace

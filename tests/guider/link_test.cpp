// The packet link against a camera memory (or a responder of the test's
// own): the exact bytes of write and read packets, the retries of
// unacknowledged writes and their timing on the virtual clock, and what
// reads return when the camera stays silent or stops short. Also the
// link-speed dance of creation and destruction.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "guider/st4_guider.h"
#include "pc/pc_services.h"
#include "serial/serial_line.h"
#include "tests/support/bytes.h"
#include "tests/support/rig.h"
#include "tests/support/memory_camera.h"

using guider::St4Guider;
using guider::encodeAcknowledge;
using guider::encodeReadReply;
using guider::kStatusFailed;
using st4sim::Packet;
using testing_support::Rig;
using testing_support::MemoryCamera;
using Responder = testing_support::ScriptedCamera::Responder;

namespace {

// 25,001 polls of 4 microseconds; 12,001 with the short time-out.
constexpr double kTimeout = 25001 * 4e-6;
constexpr double kShortTimeout = 12001 * 4e-6;

// Bytes the PC sent in one go: a packet (the UART model sends instantly, so
// a packet's bytes share one time stamp).
struct SentPacket {
  double t;
  std::vector<std::uint8_t> bytes;
};

class LinkTest : public ::testing::Test {
 protected:
  LinkTest() : camera(rig.clock()) { rig.machine().attachCom1(&camera); }
  ~LinkTest() override {
    camera.answerInstead = nullptr;  // the test's responder may refer to its own locals
    camera.silent = false;
    if (guider) St4Guider::destroy(guider);
    rig.machine().detachCom1();
  }

  // A guider made against a camera that acknowledges and answers everything;
  // then the test's own behaviour, and a clean history.
  void createGuider() {
    guider = St4Guider::create();
    ASSERT_NE(guider, nullptr);
    camera.packets.clear();
    rig.clearWire();
    rig.clearOutput();
  }

  void silence() { camera.silent = true; }

  std::vector<SentPacket> sentPackets() const {
    std::vector<SentPacket> out;
    for (const auto& w : rig.wire()) {
      if (w.dir != '>') continue;
      if (out.empty() || out.back().t != w.t) out.push_back({w.t, {}});
      out.back().bytes.push_back(w.byte);
    }
    return out;
  }

  Rig rig{static_cast<pc::FarEnd*>(nullptr)};
  MemoryCamera camera;
  Responder& responder = camera.answerInstead;
  St4Guider* guider = nullptr;
};

// ---- packet bytes ------------------------------------------------------------------

struct PacketCase {
  const char* name;
  std::function<std::uint8_t(St4Guider&, std::uint8_t* buffer)> op;
  std::vector<std::uint8_t> bytes;
};

TEST_F(LinkTest, PacketsCarryBankAddressLowByteFirstAndTheLowByteOfTheSum) {
  const PacketCase cases[] = {
      {"bank 1 write of 0x12 0x34 at 0x0030",
       [](St4Guider& g, std::uint8_t*) {
         const std::uint8_t d[] = {0x12, 0x34};
         return g.writeBlock(0x0030, d, 2);
       },
       {0x01, 0x05, 0x01, 0x30, 0x00, 0x12, 0x34, 0x7D}},
      {"bank 1 read of 3 bytes at 0x0049",
       [](St4Guider& g, std::uint8_t* b) { return g.readBlock(0x0049, b, 3); },
       {0x02, 0x03, 0x01, 0x49, 0x00, 0x4F}},
      {"bank 0 read of the guide star at 0x7E7C",
       [](St4Guider& g, std::uint8_t* b) { return g.readBank0(0x7E7C, b, 2); },
       {0x02, 0x02, 0x00, 0x7C, 0x7E, 0xFE}},
      {"bank 0 write of 0x40 0x50 at 0x7E7C (sum past 256)",
       [](St4Guider& g, std::uint8_t*) {
         const std::uint8_t d[] = {0x40, 0x50};
         return g.writeBank0(0x7E7C, d, 2);
       },
       {0x01, 0x05, 0x00, 0x7C, 0x7E, 0x40, 0x50, 0x90}},
      {"retrying write acknowledged at once",
       [](St4Guider& g, std::uint8_t*) {
         const std::uint8_t d[] = {0xFA};
         return g.writeBlockRetry(0x0038, d, 1);
       },
       {0x01, 0x04, 0x01, 0x38, 0x00, 0xFA, 0x38}},
      {"retrying bank 0 write acknowledged at once",
       [](St4Guider& g, std::uint8_t*) {
         const std::uint8_t d[] = {0x01};
         return g.writeBank0Retry(0x1234, d, 1);
       },
       {0x01, 0x04, 0x00, 0x34, 0x12, 0x01, 0x4C}},
  };
  createGuider();
  // What the reads find: 0xC0, 0xC1, ... from each address read.
  for (std::uint8_t i = 0; i < 3; ++i) {
    camera.poke(1, static_cast<std::uint16_t>(0x0049 + i), static_cast<std::uint8_t>(0xC0 + i));
    camera.poke(0, static_cast<std::uint16_t>(0x7E7C + i), static_cast<std::uint8_t>(0xC0 + i));
  }
  for (const PacketCase& c : cases) {
    SCOPED_TRACE(c.name);
    rig.clearWire();
    std::uint8_t buffer[4] = {};
    EXPECT_EQ(c.op(*guider, buffer), 0);
    // One packet, nothing else: an acknowledged write is not retried.
    EXPECT_BYTES(c.bytes, rig.sent());
    EXPECT_EQ(sentPackets().size(), 1u);
    if (c.bytes[0] == 0x02) {
      for (std::uint8_t i = 0; i < c.bytes[1]; ++i) EXPECT_EQ(buffer[i], 0xC0 + i);
    }
  }
}

// ---- writes and their retries ----------------------------------------------------------

struct RetryCase {
  const char* name;
  bool bank0;
  int writes;  // packets in all
};

class WriteRetry : public LinkTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(WriteRetry, UnacknowledgedWriteIsRetriedAfterATwoByteRead) {
  const RetryCase& c = GetParam();
  createGuider();
  silence();
  const std::uint8_t data[] = {0x12, 0x34};
  double start = pc::processSeconds();
  std::uint8_t status = c.bank0 ? guider->writeBank0Retry(0x7E7C, data, 2)
                                : guider->writeBlockRetry(0x0030, data, 2);
  EXPECT_EQ(status, kStatusFailed);

  const std::uint8_t bank = c.bank0 ? 0 : 1;
  const std::uint16_t address = c.bank0 ? 0x7E7C : 0x0030;
  const std::uint8_t lo = address & 0xFF, hi = address >> 8;
  const std::uint8_t writeSum = static_cast<std::uint8_t>(0x01 + 0x05 + bank + lo + hi + 0x12 + 0x34);
  const std::uint8_t readSum = static_cast<std::uint8_t>(0x02 + 0x02 + 0x01 + lo + hi);
  const std::vector<std::uint8_t> write = {0x01, 0x05, bank, lo, hi, 0x12, 0x34, writeSum};
  const std::vector<std::uint8_t> read = {0x02, 0x02, 0x01, lo, hi, readSum};  // always bank 1

  std::vector<SentPacket> sent = sentPackets();
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(2 * c.writes - 1));
  double expected = start;
  for (std::size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE("packet " + std::to_string(i));
    EXPECT_BYTES(i % 2 == 0 ? write : read, sent[i].bytes);
    EXPECT_NEAR(sent[i].t, expected, 1e-9);
    // Each packet waits out one time-out for its first reply byte; only the
    // first retry is preceded by the 0.1 s pause. The packet after one gone
    // unanswered waits for a quiet line first, so that a late answer is not
    // taken for its own.
    expected += kTimeout;
    if (i + 1 < sent.size()) expected += (i == 0 ? 0.1 : 0.0) + guider::kSettleQuietSeconds;
  }
  EXPECT_NEAR(pc::processSeconds(), expected, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Banks, WriteRetry,
                         ::testing::Values(RetryCase{"bank1", false, 4}, RetryCase{"bank0", true, 6}),
                         [](const ::testing::TestParamInfo<RetryCase>& i) { return std::string(i.param.name); });

TEST_F(LinkTest, RetriesStopAtTheFirstAcknowledgement) {
  createGuider();
  int writes = 0;
  responder = [&](const Packet& p) {
    if (p.kind != Packet::Kind::kWrite) return encodeReadReply({0, 0});
    return ++writes == 3 ? encodeAcknowledge() : std::vector<std::uint8_t>{0x15};
  };
  const std::uint8_t data[] = {0x01};
  EXPECT_EQ(guider->writeBlockRetry(0x002F, data, 1), 0);
  EXPECT_EQ(writes, 3);
  EXPECT_EQ(sentPackets().size(), 5u);  // write, read, write, read, write
}

TEST_F(LinkTest, WriteFailsOnAWrongByteAndOnSilence) {
  createGuider();
  const std::uint8_t data[] = {0x01};
  for (std::vector<std::uint8_t> reply : {std::vector<std::uint8_t>{0x15}, std::vector<std::uint8_t>{}}) {
    responder = [reply](const Packet&) { return reply; };
    EXPECT_EQ(guider->writeBlock(0x002F, data, 1), kStatusFailed) << reply.size();
    EXPECT_EQ(guider->writeBank0(0x7E7C, data, 1), kStatusFailed) << reply.size();
  }
  EXPECT_EQ(rig.out(), "");  // the primitives print nothing
}

// A transmitter that never empties: each byte of the packet is lost after
// the line's wait, and the driver says "timeout2" for each on its own
// lines (the line itself prints nothing); the camera, given nothing, does
// not acknowledge. Once the transmitter empties again, packets go out.
TEST_F(LinkTest, AStuckTransmitterIsSaidForEachByteLost) {
  createGuider();
  const std::uint8_t data[] = {0x01};
  responder = [](const Packet&) { return encodeAcknowledge(); };
  ASSERT_EQ(guider->writeBlock(0x002F, data, 1), 0);
  ASSERT_EQ(sentPackets().size(), 1u);
  const std::size_t packetBytes = sentPackets()[0].bytes.size();
  rig.clearWire();
  rig.clearOutput();
  camera.packets.clear();

  rig.machine().uart().setTransmitterStuck(true);
  EXPECT_EQ(guider->writeBlock(0x002F, data, 1), kStatusFailed);
  std::string said;
  for (std::size_t i = 0; i < packetBytes; ++i) said += "timeout2\n";
  EXPECT_EQ(rig.out(), said);
  EXPECT_TRUE(rig.sent().empty());
  EXPECT_TRUE(camera.packets.empty());

  rig.machine().uart().setTransmitterStuck(false);
  rig.clearOutput();
  EXPECT_EQ(guider->writeBlock(0x002F, data, 1), 0);
  EXPECT_EQ(rig.out(), "");
}

TEST_F(LinkTest, ALateReplyNeverSatisfiesTheNextPacket) {
  createGuider();
  silence();
  camera.send(encodeAcknowledge());  // unasked for, queued before the packet
  pc::sleepSeconds(0.01);
  ASSERT_EQ(serial::serialReceiveQueue().empty(), false);
  const std::uint8_t data[] = {0x01};
  EXPECT_EQ(guider->writeBlock(0x002F, data, 1), kStatusFailed);
}

// ---- reads --------------------------------------------------------------------------------

TEST_F(LinkTest, ReadWithoutAProperOrSoundReplyReturnsFFAndLeavesTheBuffer) {
  createGuider();
  const struct {
    const char* name;
    std::vector<std::uint8_t> reply;
    double waited;
    bool echo;
  } cases[] = {
      {"silent", {}, kTimeout, false},
      {"wrong first byte", {0x06, 0x03, 0x11, 0x22, 0x33, 0x00}, -1, false},
      {"wrong check byte", {0x02, 0x03, 0x11, 0x22, 0x33, 0x6A}, -1, false},
      // The read packet itself (02 03 01 49 00 4F) coming back, as a
      // loop-back plug sends it: its last byte is even the right sum of the
      // five before it.
      {"the request coming back", {0x02, 0x03, 0x01, 0x49, 0x00, 0x4F}, -1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    responder = [&c](const Packet&) { return c.reply; };
    std::uint8_t buffer[3] = {0xAA, 0xBB, 0xCC};
    double start = pc::processSeconds();
    EXPECT_EQ(guider->readBlock(0x0049, buffer, 3), kStatusFailed);
    EXPECT_EQ(guider->lastReplyWasEcho, c.echo);
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_EQ(buffer[1], 0xBB);
    EXPECT_EQ(buffer[2], 0xCC);
    if (c.waited > 0) {
      EXPECT_NEAR(pc::processSeconds() - start, c.waited, 1e-9);
    }
    pc::sleepSeconds(0.1);  // the rest of a reply given up on arrives before the next case
  }
}

TEST_F(LinkTest, AReplyCutShortCostsOneTimeoutPerMissingByte) {
  createGuider();
  const std::vector<std::uint8_t> data = {0x11, 0x22, 0x33, 0x44};
  const int n = static_cast<int>(data.size());
  const std::vector<std::uint8_t> full = encodeReadReply(data);
  // k data bytes arrive, then nothing: n - k data bytes and the trailing
  // byte time out. The whole reply: no time-out.
  for (int k = 0; k <= n + 1; ++k) {
    SCOPED_TRACE("data bytes delivered: " + std::to_string(k));
    const std::size_t delivered = k <= n ? static_cast<std::size_t>(2 + k) : full.size();
    responder = [&](const Packet&) {
      return std::vector<std::uint8_t>(full.begin(), full.begin() + static_cast<long>(delivered));
    };
    std::uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    const int expected = k <= n ? n - k + 1 : 0;
    guider->awaitQuietLine();  // the quiet the last case's short reply asks for, had apart
    double start = pc::processSeconds();
    EXPECT_EQ(guider->readBlock(0x0030, buffer, static_cast<std::uint8_t>(n)), expected);
    EXPECT_EQ(guider->timeoutCount, expected);
    for (int i = 0; i < n; ++i) EXPECT_EQ(buffer[i], i < k ? data[i] : 0) << "byte " << i;
    EXPECT_GE(pc::processSeconds() - start, expected * kTimeout);
    EXPECT_LT(pc::processSeconds() - start, expected * kTimeout + 0.02);
  }
}

TEST_F(LinkTest, ShortTimeoutWaitsFewerPolls) {
  createGuider();
  silence();
  for (std::uint8_t flag : {0, 1}) {
    guider->shortTimeout = flag;
    std::uint8_t buffer[1] = {};
    guider->awaitQuietLine();  // the quiet the last read gone unanswered asks for, had apart
    double start = pc::processSeconds();
    EXPECT_EQ(guider->readBlock(0x002E, buffer, 1), kStatusFailed);
    EXPECT_NEAR(pc::processSeconds() - start, flag ? kShortTimeout : kTimeout, 1e-9);
  }
}

TEST_F(LinkTest, ReceiveEndsAsSoonAsTheByteArrives) {
  createGuider();
  responder = [](const Packet&) { return encodeAcknowledge(); };
  double start = pc::processSeconds();
  const std::uint8_t data[] = {0x01};
  EXPECT_EQ(guider->writeBlock(0x002F, data, 1), 0);
  // Turnaround and one character, nowhere near the time-out.
  EXPECT_NEAR(pc::processSeconds() - start, 0.0005 + camera.characterSeconds(), 1e-9);
}

// ---- delays ----------------------------------------------------------------------------------

TEST_F(LinkTest, DelaySecondsWaitsTheGivenTimeOnTheProcessClock) {
  createGuider();
  EXPECT_GT(guider->loopsPerSecond, 0.0f);
  const struct {
    float seconds;
    double waited;
  } cases[] = {{0.1f, 0.1}, {0.01f, 0.01}, {5.0f, 5.0}, {0.0f, 0.0}, {-1.0f, 0.0}};
  for (const auto& c : cases) {
    double start = pc::processSeconds();
    guider->delaySeconds(c.seconds);
    // The count is truncated: at most one tick (a microsecond) short.
    EXPECT_LE(pc::processSeconds() - start, c.waited + 1e-12) << c.seconds;
    EXPECT_GE(pc::processSeconds() - start, c.waited - 1.000001e-6) << c.seconds;
  }
}

// ---- link speed through creation and destruction ------------------------------------------------

TEST_F(LinkTest, CreationAndDestructionSetTheCameraTo9600FirstAtTheOldSpeed) {
  // Which divisor the PC side had when each packet reached the camera.
  std::vector<std::pair<std::vector<std::uint8_t>, std::uint16_t>> seen;
  responder = [&](const Packet& p) {
    std::vector<std::uint8_t> head = {p.kind == Packet::Kind::kWrite ? std::uint8_t{1} : std::uint8_t{2},
                                      p.bank, static_cast<std::uint8_t>(p.address)};
    head.insert(head.end(), p.data.begin(), p.data.end());
    seen.push_back({head, rig.machine().uart().divisor()});
    return p.kind == Packet::Kind::kWrite ? encodeAcknowledge() : encodeReadReply({250});
  };
  guider = St4Guider::create();
  ASSERT_NE(guider, nullptr);
  EXPECT_EQ(guider->timeoutCount, 0);
  EXPECT_EQ(guider->shortTimeout, 0);
  EXPECT_EQ(guider->modeField, 0);
  EXPECT_NE(guider->imageBuffer(), nullptr);
  EXPECT_EQ(rig.machine().uart().divisor(), 12);
  St4Guider::destroy(guider);
  guider = nullptr;

  using Seen = std::pair<std::vector<std::uint8_t>, std::uint16_t>;
  const std::vector<Seen> expected = {
      {{1, 1, 0x38, 250}, 2},   // selector for 9600, sent at 57600
      {{2, 1, 0x38}, 12},       // then read back at 9600
      {{1, 1, 0x38, 250}, 12},  // shut-down: the same at 9600
      {{2, 1, 0x38}, 12},
  };
  EXPECT_EQ(seen, expected);
  // The line is closed at the end: no interrupts from the UART.
  EXPECT_EQ(rig.machine().uart().ier(), 0);
  EXPECT_EQ(rig.machine().pic().mask & 0x18, 0x18);
}

}  // namespace

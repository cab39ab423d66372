// The simulated camera's link: characters paced as 11-bit frames at the
// sender's speed, garbled both ways when the two sides' settings differ,
// packets with a wrong check byte ignored, the speed selector taking effect
// only after its acknowledgement, a camera that answers nothing, and a
// flood of characters faster than the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/pc_services.h"
#include "serial/serial_line.h"
#include "st4sim/simulator.h"
#include "tests/support/bytes.h"
#include "tests/support/rig.h"

using testing_support::Rig;
using testing_support::WireByte;

namespace {

constexpr double kTurnaround = st4sim::kTurnaroundSeconds;

// A read of the firmware byte (bank 1, 0x37).
const std::vector<std::uint8_t> kReadFirmware = {0x02, 0x01, 0x01, 0x37, 0x00, 0x3B};

std::vector<std::uint8_t> withCheck(std::vector<std::uint8_t> bytes) {
  std::uint8_t sum = 0;
  for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
  bytes.push_back(sum);
  return bytes;
}

std::vector<std::uint8_t> garbled(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> out;
  for (std::uint8_t b : bytes) out.push_back(st4sim::garble(b));
  return out;
}

// What to send so that a mis-sampling camera sees `bytes`.
std::vector<std::uint8_t> ungarbled(const std::vector<std::uint8_t>& bytes) {
  std::uint8_t inverse[256];
  for (int v = 0; v < 256; ++v) inverse[st4sim::garble(static_cast<std::uint8_t>(v))] = static_cast<std::uint8_t>(v);
  std::vector<std::uint8_t> out;
  for (std::uint8_t b : bytes) out.push_back(inverse[b]);
  return out;
}

class SimLink : public ::testing::Test {
 protected:
  void start(const st4sim::SimConfig& config) {
    rig = std::make_unique<Rig>(config);
    ASSERT_EQ(serial::serialOpen(), serial::LineSetup::kReceiving);
    rig->clearWire();
  }
  void send(const std::vector<std::uint8_t>& bytes) {
    for (std::uint8_t b : bytes) serial::serialPutByte(b);
  }
  // Sends, lets the line fall quiet, and returns what came back.
  std::vector<std::uint8_t> exchange(const std::vector<std::uint8_t>& bytes) {
    rig->clearWire();
    send(bytes);
    pc::sleepSeconds(0.1);
    return rig->received();
  }
  std::vector<std::uint8_t> firmwareReply() {
    return withCheck({0x02, 0x01, rig->sim().camera().peek(1, 0x37)});
  }
  std::unique_ptr<Rig> rig;
};

// ---- pacing -----------------------------------------------------------------------------

class Pacing : public SimLink, public ::testing::WithParamInterface<std::int32_t> {};

TEST_P(Pacing, EveryCharacterTakesElevenBitsAtTheSendersSpeed) {
  const std::int32_t baud = GetParam();
  st4sim::SimConfig config;
  config.baud = baud;
  start(config);
  if (baud != 9600) {
    ASSERT_EQ(serial::serialReopen(baud), serial::LineSetup::kReceiving);
  }
  const double frame = 11.0 / baud;
  rig->clearWire();
  double t0 = pc::processSeconds();
  send(kReadFirmware);
  pc::sleepSeconds(0.1);
  std::vector<WireByte> back;
  for (const WireByte& w : rig->wire())
    if (w.dir == '<') back.push_back(w);
  ASSERT_EQ(back.size(), 4u);
  // The request is complete after six frames; after the turnaround, the
  // answer's characters follow one frame apart.
  for (std::size_t i = 0; i < back.size(); ++i) {
    EXPECT_NEAR(back[i].t, t0 + 6 * frame + kTurnaround + static_cast<double>(i + 1) * frame, 1e-9)
        << "reply byte " << i;
  }
  EXPECT_BYTES(firmwareReply(), rig->received());
}

INSTANTIATE_TEST_SUITE_P(Speeds, Pacing, ::testing::Values(9600, 57600),
                         [](const ::testing::TestParamInfo<std::int32_t>& i) {
                           return "baud" + std::to_string(i.param);
                         });

// ---- mismatched settings --------------------------------------------------------------------

struct Mismatch {
  const char* name;
  std::int32_t cameraBaud;
  std::int32_t pcBaud;
  std::int16_t pcParity;
};

class Garbling : public SimLink, public ::testing::WithParamInterface<Mismatch> {};

TEST_P(Garbling, BothDirectionsAreMisreadTheSameWayEveryTime) {
  const Mismatch& m = GetParam();
  st4sim::SimConfig config;
  config.baud = m.cameraBaud;
  start(config);
  ASSERT_TRUE(serial::serialSetBaud(m.pcBaud));
  ASSERT_TRUE(serial::serialSetFormat(m.pcParity, 8, 1));

  // A proper packet reaches the camera as noise: no answer.
  EXPECT_TRUE(exchange(kReadFirmware).empty());
  EXPECT_EQ(rig->sim().bytesToPc(), 0u);
  EXPECT_GT(rig->sim().packetsRejected(), 0u);

  // The bytes the camera would misread into that packet are answered, and
  // the answer is misread by the PC in turn; twice, identically.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_BYTES(garbled(firmwareReply()), exchange(ungarbled(kReadFirmware)));
  }
  // And with the settings matched again, the line is clean.
  ASSERT_TRUE(serial::serialSetBaud(m.cameraBaud));
  ASSERT_TRUE(serial::serialSetFormat(serial::kParityEven, 8, 1));
  EXPECT_BYTES(firmwareReply(), exchange(kReadFirmware));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, Garbling,
    ::testing::Values(Mismatch{"pcFaster", 9600, 57600, serial::kParityEven},
                      Mismatch{"pcSlower", 57600, 9600, serial::kParityEven},
                      Mismatch{"oddParity", 9600, 9600, serial::kParityOdd},
                      Mismatch{"noParity", 9600, 9600, serial::kParityNone}),
    [](const ::testing::TestParamInfo<Mismatch>& i) { return std::string(i.param.name); });

// A line command has no check byte: noise at the wrong speed that looks
// like a pair of them is not one. Once a download has set the column
// window, the camera answers a clean pair with a whole line, and nothing
// else.
TEST_F(SimLink, ALineCommandIsTakenOnlyFromCleanCharacters) {
  start({});
  rig->sim().camera().poke(1, guider::kColumnWindow, 0);
  rig->sim().camera().poke(1, guider::kWindowWidth, 192);
  const std::vector<std::uint8_t> line10 = {0x4A, 0x4A};
  auto answer = [&](const std::vector<std::uint8_t>& bytes) {
    rig->clearWire();
    send(bytes);
    pc::sleepSeconds(0.5);  // a whole line at 9600 takes some 0.2 s
    return rig->received().size();
  };
  ASSERT_TRUE(serial::serialSetBaud(57600));
  EXPECT_EQ(answer(ungarbled(line10)), 0u);
  ASSERT_TRUE(serial::serialSetBaud(9600));
  EXPECT_GT(answer(line10), 2u);  // the line, coded or raw
}

TEST(GarbleFunction, NoCharacterSurvivesAndNoTwoBecomeOne) {
  bool seen[256] = {};
  for (int v = 0; v < 256; ++v) {
    std::uint8_t g = st4sim::garble(static_cast<std::uint8_t>(v));
    EXPECT_NE(g, v);
    EXPECT_FALSE(seen[g]) << v;
    seen[g] = true;
  }
}

// ---- packets ---------------------------------------------------------------------------------

TEST_F(SimLink, AWrongCheckByteGetsNoAnswerAndTheNextPacketDoes) {
  start({});
  std::vector<std::uint8_t> wrong = kReadFirmware;
  wrong.back() = static_cast<std::uint8_t>(wrong.back() + 1);
  EXPECT_TRUE(exchange(wrong).empty());
  EXPECT_EQ(rig->sim().packetsRejected(), 1u);
  const std::vector<std::uint8_t> badWrite = {0x01, 0x04, 0x01, 0x2F, 0x00, 0x10, 0x00};
  EXPECT_TRUE(exchange(badWrite).empty());
  EXPECT_EQ(rig->sim().camera().peek(1, 0x2F), 0x00);  // nor was anything stored
  EXPECT_BYTES(firmwareReply(), exchange(kReadFirmware));
  EXPECT_BYTES(std::vector<std::uint8_t>{0x06}, exchange(withCheck({0x01, 0x04, 0x01, 0x2F, 0x00, 0x10})));
}

struct SpeedSwitch {
  const char* name;
  std::int32_t from, to;
  std::uint8_t selector;
};

class SpeedSelector : public SimLink, public ::testing::WithParamInterface<SpeedSwitch> {};

TEST_P(SpeedSelector, SwitchesOnlyOnceTheAcknowledgementHasGoneOut) {
  const SpeedSwitch& s = GetParam();
  st4sim::SimConfig config;
  config.baud = s.from;
  start(config);
  if (s.from != 9600) {
    ASSERT_EQ(serial::serialReopen(s.from), serial::LineSetup::kReceiving);
  }
  // Note the camera's own speed as each character reaches the PC.
  struct Seen {
    std::uint8_t byte;
    std::int32_t cameraBaud;
  };
  std::vector<Seen> seen;
  st4sim::Simulator& sim = rig->sim();
  rig->machine().setWireObserver([&](char dir, std::uint8_t b) {
    if (dir == '<') seen.push_back({b, sim.ownSettings().baud});
  });
  send(withCheck({0x01, 0x04, 0x01, 0x38, 0x00, s.selector}));
  pc::sleepSeconds(0.1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].byte, 0x06);  // heard in clear, at the old speed
  EXPECT_EQ(seen[0].cameraBaud, s.from);
  EXPECT_EQ(sim.ownSettings().baud, s.to);

  rig->machine().setWireObserver(nullptr);
  // The PC follows; the camera now answers at the new speed, in clear.
  ASSERT_EQ(serial::serialReopen(s.to), serial::LineSetup::kReceiving);
  send(kReadFirmware);
  pc::sleepSeconds(0.1);
  std::vector<std::uint8_t> answer;
  for (std::int16_t b = serial::serialGetByte(); b != serial::kNoByte; b = serial::serialGetByte())
    answer.push_back(static_cast<std::uint8_t>(b));
  EXPECT_BYTES(firmwareReply(), answer);
}

INSTANTIATE_TEST_SUITE_P(Selectors, SpeedSelector,
                         ::testing::Values(SpeedSwitch{"to57600", 9600, 57600, 255},
                                           SpeedSwitch{"to9600", 57600, 9600, 250},
                                           SpeedSwitch{"stay9600", 9600, 9600, 250}),
                         [](const ::testing::TestParamInfo<SpeedSwitch>& i) {
                           return std::string(i.param.name);
                         });

TEST_F(SimLink, ASilentCameraHearsEverythingAndAnswersNothing) {
  st4sim::SimConfig config;
  config.silent = true;
  start(config);
  EXPECT_TRUE(exchange(kReadFirmware).empty());
  EXPECT_TRUE(exchange(withCheck({0x01, 0x04, 0x01, 0x38, 0x00, 0xFF})).empty());
  EXPECT_EQ(rig->sim().bytesFromPc(), 13u);
  EXPECT_EQ(rig->sim().bytesToPc(), 0u);
  EXPECT_EQ(rig->sim().ownSettings().baud, 9600);  // nor did it act on the selector
}

// ---- a flood ----------------------------------------------------------------------------------

// A writer far faster than the line (random bytes into st4sim's
// pseudo-terminal): the receiver holds a UART's FIFO of characters on their
// way and drops the rest, counted, so the backlog (memory, and the time
// until the camera answers again) stays that small however long the flood.
TEST_F(SimLink, AFloodIsHeldToTheReceiversFifoAndTheCameraAnswersAfterIt) {
  start({});
  const pc::LineSettings line = st4sim::cameraLineSettings(9600);
  std::uint32_t noise = 12345;
  constexpr int kFlood = 1000000;  // about 19 minutes of the line at 9600 baud
  std::size_t mostHeld = 0;
  for (int i = 0; i < kFlood; ++i) {
    noise = noise * 1103515245u + 12345u;
    rig->sim().fromPc(static_cast<std::uint8_t>(noise >> 16), line);
    mostHeld = std::max(mostHeld, rig->sim().receiveBacklog());
  }
  EXPECT_EQ(mostHeld, pc::kReceiveFifoCharacters);
  EXPECT_EQ(rig->sim().receiveOverruns(), kFlood - pc::kReceiveFifoCharacters);
  // What was held arrives at the line's pace; then the camera answers.
  pc::sleepSeconds(pc::kReceiveFifoCharacters * line.frameSeconds() + 0.1);
  EXPECT_EQ(rig->sim().receiveBacklog(), 0u);
  EXPECT_EQ(rig->sim().bytesFromPc(), pc::kReceiveFifoCharacters);
  EXPECT_BYTES(firmwareReply(), exchange(kReadFirmware));
}

}  // namespace

// What the device operations hand back: a read gives its reading or
// nothing at all (never the zeros of bytes that did not come, which a
// camera can also really hold), an operation how it ended; the driver's
// own lines go to the sink the console installs, and the comet's entry is
// stored or refused without a word from the driver.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "guider/st4_guider.h"
#include "tests/support/memory_camera.h"
#include "tests/support/rig.h"

using guider::CometParms;
using guider::DeviceStatus;
using guider::St4Guider;
using st4sim::Packet;
using testing_support::MemoryCamera;
using testing_support::Rig;

namespace {

// The packet as the PC sent it: what a line that echoes gives back.
std::vector<std::uint8_t> echoOf(const Packet& p) {
  std::vector<std::uint8_t> bytes;
  if (p.kind == Packet::Kind::kRead) {
    bytes = {guider::kReadPacket, p.count, p.bank};
  } else {
    // A write's second byte counts the bank and address bytes as well as the data, so a write of
    // three data bytes carries 6 here. The sum is an int, and the braces would refuse to narrow it
    // without the cast.
    bytes = {guider::kWritePacket, static_cast<std::uint8_t>(p.count + guider::kWriteHeaderBytes), p.bank};
  }
  // Low byte first: address 0x002F goes out as 2F 00.
  bytes.push_back(static_cast<std::uint8_t>(p.address & 0xFF));
  bytes.push_back(static_cast<std::uint8_t>(p.address >> 8));
  if (p.kind != Packet::Kind::kRead) bytes.insert(bytes.end(), p.data.begin(), p.data.end());
  // The size is taken before the push, so the check byte covers every byte ahead of it and not
  // itself.
  bytes.push_back(guider::checkByte(bytes.data(), bytes.size()));
  return bytes;
}

class Readings : public ::testing::Test {
 protected:
  // The camera runs on the rig's clock, so it can only be attached once the rig exists. Output is
  // cleared last: tests compare rig_.out() with exact text, and nothing printed during creation
  // may count.
  Readings() : camera_(rig_.clock()) {
    // A relay move that starts is never ended by the camera, which is what lets a move run into
    // its timeout.
    camera_.endsRelayMoves = false;
    rig_.machine().attachCom1(&camera_);
    guider_ = St4Guider::create();
    rig_.clearOutput();
  }
  ~Readings() override {
    // A test may leave a hook that refers to its own locals, gone by now, or a silent camera. Both
    // are undone before the guider is destroyed, and the guider goes while its line is still
    // attached.
    camera_.answerInstead = nullptr;
    camera_.silent = false;
    St4Guider::destroy(guider_);
    rig_.machine().detachCom1();
  }

  // Declared before camera_, whose constructor takes this rig's clock; members are built in the
  // order they are declared.
  Rig rig_{static_cast<pc::FarEnd*>(nullptr)};
  MemoryCamera camera_;
  St4Guider* guider_ = nullptr;
};

// Each read, told only whether it brought a reading.
struct ReadOp {
  const char* name;
  // The reads return different types, so each is reduced to has_value() and one table can drive
  // them all.
  std::function<bool(St4Guider&)> answered;
};

const ReadOp kReads[] = {
    {"firmware version", [](St4Guider& g) { return g.readFirmwareVersion().has_value(); }},
    {"guide star", [](St4Guider& g) { return g.readGuideStar().has_value(); }},
    {"brightest pixel", [](St4Guider& g) { return g.readBrightestPixel().has_value(); }},
    {"max pixel (P)", [](St4Guider& g) { return g.readMaxPixel().has_value(); }},
    {"mode flag (M)", [](St4Guider& g) { return g.showModeFlag().has_value(); }},
    {"format flags (F)", [](St4Guider& g) { return g.showFormatFlags().has_value(); }},
};

TEST_F(Readings, AReplyThatIsNotWholeIsNoReadingAndZerosThatCameAreOne) {
  // How the reply to any read goes wrong, made from the reply it should
  // have been (empty: the reply as it should be).
  const struct {
    const char* name;
    std::function<std::vector<std::uint8_t>(const Packet&, std::vector<std::uint8_t>)> reply;
    bool reading;
  } replies[] = {
      {"whole, all zeros", [](const Packet&, std::vector<std::uint8_t> r) { return r; }, true},
      {"silent", [](const Packet&, std::vector<std::uint8_t>) { return std::vector<std::uint8_t>{}; }, false},
      {"cut short after the count",
       [](const Packet&, std::vector<std::uint8_t> r) { return std::vector<std::uint8_t>(r.begin(), r.begin() + 2); },
       false},
      {"last data byte lost",
       [](const Packet&, std::vector<std::uint8_t> r) {
         // Removes the byte just before the check byte. It is a zero, so a sum over the rest is
         // unchanged; the reply is wrong only in being one byte shorter than its count says.
         r.erase(r.end() - 2);
         return r;
       },
       false},
      {"wrong check byte",
       [](const Packet&, std::vector<std::uint8_t> r) {
         // Flipping one bit always changes the byte, whatever its value was.
         r.back() ^= 0x01;
         return r;
       },
       false},
  };
  // The order of the rows matters, as one guider runs them all. The whole replies come first, so
  // the link can learn the check rule from them (three replies are enough). With no rule known, a
  // wrong check byte that came with the same data on every reread could be learnt as a camera that
  // follows no rule, and its zeros taken as a reading.
  for (const auto& how : replies) {
    for (const ReadOp& read : kReads) {
      SCOPED_TRACE(std::string(how.name) + ", " + read.name);
      camera_.answerInstead = [&how](const Packet& p) {
        // The data are sized from the request, so one row fits reads of different lengths: one
        // byte for the firmware version, three for the brightest pixel.
        return how.reply(p, guider::encodeReadReply(std::vector<std::uint8_t>(p.count, 0)));
      };
      EXPECT_EQ(read.answered(*guider_), how.reading);
    }
  }
}

// An echoed read request is 6 bytes, while the reply to a one-byte read is 4 (two ahead of the
// data, the data byte, the check byte). The 2 left over would run into the next read, hence the
// wait at the end of each round.
TEST_F(Readings, ALineThatEchoesIsNoReading) {
  camera_.answerInstead = echoOf;
  for (const ReadOp& read : kReads) {
    SCOPED_TRACE(read.name);
    EXPECT_FALSE(read.answered(*guider_));
    EXPECT_TRUE(guider_->lastReplyWasEcho);
    // The request is longer than a short read's reply: its rest let go by.
    guider_->awaitQuietLine();
  }
}

TEST_F(Readings, TheBrightestPixelNotReadLeavesTheLastOneKept) {
  // Value, x, y: three different numbers, so fields stored in the wrong place would show below.
  camera_.setMaxPixel(200, 96, 82);
  ASSERT_TRUE(guider_->readBrightestPixel().has_value());
  EXPECT_EQ(rig_.out(), "");  // the quiet read says nothing
  camera_.silent = true;
  EXPECT_EQ(guider_->readMaxPixel(), std::nullopt);
  EXPECT_EQ(rig_.out(), "camera not answering\n");
  EXPECT_EQ(guider_->currentStar.x, 96);
  EXPECT_EQ(guider_->currentStar.y, 82);
  EXPECT_EQ(guider_->currentStar.value, 200);
}

// The same 0.05 move ends in two ways: readFailed when the control byte cannot be read, timedOut
// when it can but the move never ends. The 0.01 move is ok even with a silent camera, so it cannot
// have depended on an answer.
TEST_F(Readings, OperationsSayHowTheyEnded) {
  const struct {
    const char* name;
    bool silent;
    std::function<DeviceStatus(St4Guider&)> op;
    DeviceStatus status;
  } cases[] = {
      {"write acknowledged", false, [](St4Guider& g) { return g.writeGuideStar(60, 70); }, DeviceStatus::ok},
      {"write never acknowledged", true, [](St4Guider& g) { return g.writeGuideStar(60, 70); },
       DeviceStatus::notAcknowledged},
      {"bit set", false, [](St4Guider& g) { return g.setControlBit7(); }, DeviceStatus::ok},
      {"bit not set over a control byte not read", true, [](St4Guider& g) { return g.setControlBit4(); },
       DeviceStatus::readFailed},
      {"no relay move over a control byte not read", true, [](St4Guider& g) { return g.moveRelay3(0.05f); },
       DeviceStatus::readFailed},
      {"relay move never ended", false, [](St4Guider& g) { return g.moveRelay3(0.05f); }, DeviceStatus::timedOut},
      {"no relay move to make", true, [](St4Guider& g) { return g.moveRelay3(0.01f); }, DeviceStatus::ok},
      {"greeting unanswered", true, [](St4Guider& g) { return g.greet(); }, DeviceStatus::timedOut},
      {"camera idle", false, [](St4Guider& g) { return g.waitIdle(); }, DeviceStatus::ok},
      {"camera silent while waiting for idle", true, [](St4Guider& g) { return g.waitIdle(); },
       DeviceStatus::timedOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for every row, so that none inherits the silence of the row before.
    camera_.silent = c.silent;
    EXPECT_EQ(c.op(*guider_), c.status);
  }
}

TEST_F(Readings, TheDriversOwnLinesGoToTheInstalledSink) {
  camera_.silent = true;
  auto failures = [](St4Guider& g) {
    g.greet();
    g.moveRelay3(0.05f);
    g.showModeFlag();
  };
  // One line from each of the three failing calls, in the order they are made.
  const std::string lines = "Hello did not work !!\ncontrol byte not read: relay not moved\ncamera not answering\n";

  // Without a sink they are on the PC's console.
  failures(*guider_);
  EXPECT_EQ(rig_.out(), lines);

  rig_.clearOutput();
  std::string heard;
  // Appends, so the comparison holds however the text is split between calls.
  guider_->sink = [&heard](const std::string& text) { heard += text; };
  failures(*guider_);
  EXPECT_EQ(heard, lines);
  EXPECT_EQ(rig_.out(), "");
  // The sink refers to heard, which is gone before the fixture destroys the guider; a line written
  // then must not reach it.
  guider_->sink = nullptr;
}

TEST_F(Readings, TheCometsEntryIsStoredOrRefusedWithoutAWord) {
  const struct {
    const char* name;
    float speed;
    double period;
    CometParms result;
    // Sixteen bits hold at most 32767, so a period of 40000 is refused, while 68.4 is kept as 68
    // and 0.4 as 0, which still counts as stored.
    std::int16_t interval;
  } cases[] = {
      {"stored", 6.5f, 68.4, CometParms::stored, 68},
      {"stored under a second", 200.0f, 0.4, CometParms::stored, 0},
      {"speed 0", 0.0f, 0.0, CometParms::speedNotAbove0, 32000},
      {"speed below 0", -1.0f, 10.0, CometParms::speedNotAbove0, 32000},
      {"too slow for 16 bits", 0.001f, 40000.0, CometParms::tooSlowToStep, 32000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The stored rows leave an angle of 235; without the reset a refused row could not show that
    // it stored nothing.
    guider_->resetRecord();
    EXPECT_EQ(guider_->setCometParameters(c.speed, 235, c.period), c.result);
    EXPECT_EQ(guider_->interval, c.interval);
    EXPECT_EQ(guider_->positionAngle, c.result == CometParms::stored ? 235 : 0);
  }
  EXPECT_EQ(rig_.out(), "");
}

TEST_F(Readings, GreetingTheCameraGivesItsVersionOrNothing) {
  camera_.poke(1, guider::kFirmwareVersion, 0);  // a version 0 is a version
  // An optional holding 0 differs from an empty one, so this fails if version 0 is treated as no
  // answer.
  EXPECT_EQ(guider_->greetCamera(), std::optional<std::uint8_t>(0));
  EXPECT_FALSE(guider_->noCameraAnswered);

  guider_->resetRecord();
  camera_.silent = true;
  EXPECT_EQ(guider_->greetCamera(), std::nullopt);
  EXPECT_TRUE(guider_->noCameraAnswered);
  EXPECT_FALSE(guider_->lineEchoes);  // a line that echoes: tests/console/misbehaving_test.cpp
}

}  // namespace

// How the link learns a camera's reply check byte and holds replies to it,
// against the simulated camera made into other camera models by the line
// between (replies ending with the data's sum, with 0, with junk), an
// echoing line, a byte spoilt on the line once the rule is known, and a
// reply that comes after its read gave up on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "guider/st4_guider.h"
#include "pc/machine.h"
#include "tests/support/reply_ending_line.h"
#include "tests/support/rig.h"

using guider::ReplyCheck;
using guider::St4Guider;
using guider::StarPoint;
using testing_support::ReplyEndingLine;
using testing_support::Rig;
using Ending = ReplyEndingLine::Ending;

namespace {

// The trace's comment lines, the bytes left out.
class Comments : public pc::WireObserver {
 public:
  explicit Comments(std::vector<std::string>& lines) : lines_(lines) {}
  void byte(char, std::uint8_t, double) override {}
  void comment(const std::string& text) override { lines_.push_back(text); }

 private:
  std::vector<std::string>& lines_;
};

class ReplyCheckTest : public ::testing::Test {
 protected:
  ~ReplyCheckTest() override {
    if (guider) St4Guider::destroy(guider);
    rig.machine().detachCom1();
  }

  void start(pc::FarEnd& farEnd) {
    rig.machine().attachCom1(&farEnd);
    rig.machine().setTrace(std::make_unique<Comments>(comments));
    guider = St4Guider::create();
    ASSERT_NE(guider, nullptr);
    rig.clearOutput();
  }
  void start(Ending ending) {
    line = std::make_unique<ReplyEndingLine>(rig.clock(), ending);
    start(*line);
  }

  // Read packets the PC sent since the rig was made (or the wire cleared).
  int readPackets() const {
    int n = 0;
    const std::vector<std::uint8_t> sent = rig.sent();
    // A read packet is 6 bytes from 0x02; the driver sends nothing else
    // starting so here but line commands, which these tests make none of.
    for (std::size_t i = 0; i + 5 < sent.size(); ++i)
      if (sent[i] == guider::kReadPacket && guider::checkByte(&sent[i], 5) == sent[i + 5]) {
        ++n;
        i += 5;
      }
    return n;
  }

  Rig rig{static_cast<pc::FarEnd*>(nullptr)};
  std::unique_ptr<ReplyEndingLine> line;
  St4Guider* guider = nullptr;
  std::vector<std::string> comments;
};

struct CameraKind {
  const char* name;
  Ending ending;
  ReplyCheck learnt;
  const char* said;  // the trace's comment
};

const CameraKind kKinds[] = {
    {"RequestRule", Ending::asSent, ReplyCheck::requestRule,
     "reply check byte: sum of all bytes before it, as in requests (learnt from 3 replies)"},
    {"DataSum", Ending::dataSum, ReplyCheck::dataSum, "reply check byte: sum of the data bytes (learnt from 3 replies)"},
    {"Zero", Ending::zero, ReplyCheck::neither,
     "reply check byte: none (replies held to their count and length) (learnt from 3 replies)"},
    {"Junk", Ending::junk, ReplyCheck::neither,
     "reply check byte: none (replies held to their count and length) (learnt from 3 replies)"},
};

class EachCamera : public ReplyCheckTest, public ::testing::WithParamInterface<CameraKind> {};

// Each kind of camera is greeted and read as the simulated camera is; its
// rule is learnt at the greeting and said once in the trace.
TEST_P(EachCamera, IsGreetedAndReadAndItsRuleLearntOnce) {
  const CameraKind& c = GetParam();
  start(c.ending);
  // The speed change's read teaches nothing: creation learns no rule.
  EXPECT_EQ(guider->replyCheck, ReplyCheck::unknown);

  const std::optional<std::uint8_t> version = guider->greetCamera();
  ASSERT_TRUE(version.has_value()) << rig.out() << static_cast<int>(guider->replyCheck);
  EXPECT_EQ(*version, line->camera().peek(guider::kBank1, guider::kFirmwareVersion));
  EXPECT_EQ(guider->replyCheck, c.learnt);
  EXPECT_EQ(rig.out(), "");  // both greetings answered

  ASSERT_EQ(guider->writeGuideStar(60, 70), guider::DeviceStatus::ok);
  const std::optional<StarPoint> star = guider->readGuideStar();
  ASSERT_TRUE(star.has_value());
  EXPECT_EQ(star->x, 60);
  EXPECT_EQ(star->y, 70);
  const std::optional<StarPoint> pixel = guider->readBrightestPixel();
  ASSERT_TRUE(pixel.has_value());
  const std::vector<std::uint8_t> held = line->camera().read(guider::kBank1, guider::kMaxPixel, 3);
  EXPECT_EQ(pixel->value, held[0]);
  EXPECT_EQ(pixel->x, held[1]);
  EXPECT_EQ(pixel->y, held[2]);
  EXPECT_EQ(comments, std::vector<std::string>{c.said});
}

INSTANTIATE_TEST_SUITE_P(, EachCamera, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<CameraKind>& i) { return std::string(i.param.name); });

// A byte spoilt on the line once the rule is known is never taken for a
// reading: the check byte refuses it. (A camera that follows no rule gives
// nothing to tell a spoilt data byte by.)
class CheckedCamera : public EachCamera {};

TEST_P(CheckedCamera, AByteSpoiltAfterTheRuleIsLearntIsNeverAReading) {
  const CameraKind& c = GetParam();
  start(c.ending);
  ASSERT_TRUE(guider->greetCamera().has_value());
  ASSERT_EQ(guider->replyCheck, c.learnt);
  ASSERT_EQ(guider->writeGuideStar(60, 70), guider::DeviceStatus::ok);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    line->spoilNextReply();  // y 70 would read 66
    EXPECT_FALSE(guider->readGuideStar().has_value());
    // The next read, unspoilt, is a reading again.
    const std::optional<StarPoint> star = guider->readGuideStar();
    ASSERT_TRUE(star.has_value());
    EXPECT_EQ(star->x, 60);
    EXPECT_EQ(star->y, 70);
  }
}

INSTANTIATE_TEST_SUITE_P(, CheckedCamera, ::testing::Values(kKinds[0], kKinds[1]),
                         [](const ::testing::TestParamInfo<CameraKind>& i) { return std::string(i.param.name); });

// Replies whose data sum to 0 end alike by the data's sum and by a camera
// that always sends 0: they are taken, and teach nothing.
TEST_F(ReplyCheckTest, DataSummingToZeroTellsTheDataSumFromAZeroNothing) {
  for (Ending ending : {Ending::dataSum, Ending::zero}) {
    SCOPED_TRACE(static_cast<int>(ending));
    if (guider) St4Guider::destroy(guider);
    rig.machine().detachCom1();
    start(ending);
    line->camera().poke(guider::kBank0, guider::kGuideStarBank0, 0);
    line->camera().poke(guider::kBank0, guider::kGuideStarXBank0, 0);
    for (int i = 0; i < 2 * guider::kRepliesToLearnRule; ++i) {
      const std::optional<StarPoint> star = guider->readGuideStar();
      ASSERT_TRUE(star.has_value());
      EXPECT_EQ(star->x, 0);
      EXPECT_EQ(star->y, 0);
    }
    EXPECT_EQ(guider->replyCheck, ReplyCheck::unknown);
    EXPECT_TRUE(comments.empty());
    comments.clear();
  }
}

// A camera switched on after start-up is learnt when it first answers: at
// G, its first replies taken as they fit either sum.
TEST_F(ReplyCheckTest, ACameraThatFirstAnswersLaterIsLearntThen) {
  line = std::make_unique<ReplyEndingLine>(rig.clock(), Ending::dataSum);
  line->silent = true;
  start(*line);
  EXPECT_FALSE(guider->greetCamera().has_value());
  EXPECT_EQ(guider->replyCheck, ReplyCheck::unknown);
  line->silent = false;
  line->camera().poke(guider::kBank0, guider::kGuideStarBank0, 70);
  line->camera().poke(guider::kBank0, guider::kGuideStarXBank0, 60);
  for (int i = 0; i < guider::kRepliesToLearnRule; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(guider->replyCheck, ReplyCheck::unknown);
    const std::optional<StarPoint> star = guider->readGuideStar();
    ASSERT_TRUE(star.has_value());
    EXPECT_EQ(star->x, 60);
    EXPECT_EQ(star->y, 70);
  }
  EXPECT_EQ(guider->replyCheck, ReplyCheck::dataSum);
  EXPECT_EQ(comments, std::vector<std::string>{"reply check byte: sum of the data bytes (learnt from 3 replies)"});
}

// Until the rule is known a reply that fits none is read again, not used:
// against a camera that follows the request's rule, the reading is the
// second reply's.
TEST_F(ReplyCheckTest, BeforeTheRuleIsKnownAReplyFittingNoneIsReadAgain) {
  start(Ending::asSent);
  line->camera().poke(guider::kBank0, guider::kGuideStarBank0, 70);
  line->camera().poke(guider::kBank0, guider::kGuideStarXBank0, 60);
  rig.clearWire();
  line->spoilNextReply();
  const std::optional<StarPoint> star = guider->readGuideStar();
  ASSERT_TRUE(star.has_value());
  EXPECT_EQ(star->x, 60);
  EXPECT_EQ(star->y, 70);
  EXPECT_EQ(readPackets(), 2);
  EXPECT_EQ(guider->replyCheck, ReplyCheck::unknown);  // one sound reply so far
}

// "Neither" is learnt only from replies read again with the same data:
// the first read of a camera whose replies end with 0 asks four times,
// and every read after it once.
TEST_F(ReplyCheckTest, NeitherIsLearntFromRepliesThatAgreeWhenReadAgain) {
  start(Ending::zero);
  rig.clearWire();
  std::uint8_t version = 0;
  ASSERT_EQ(guider->readBlock(guider::kFirmwareVersion, &version, 1), 0);
  EXPECT_EQ(version, line->camera().peek(guider::kBank1, guider::kFirmwareVersion));
  EXPECT_EQ(guider->replyCheck, ReplyCheck::neither);
  EXPECT_EQ(readPackets(), guider::kReadsOfOneReply);
  rig.clearWire();
  ASSERT_EQ(guider->readBlock(guider::kFirmwareVersion, &version, 1), 0);
  EXPECT_EQ(readPackets(), 1);
}

// A line that sends back what it is sent is no camera, whatever its bytes
// sum to: no read is taken and no rule learnt from it.
TEST_F(ReplyCheckTest, AnEchoingLineIsStillRefused) {
  struct Echo : pc::FarEnd {
    void fromPc(std::uint8_t byte, const pc::LineSettings&) override {
      if (uart_) uart_->deliver(byte);
    }
  } loopBack;
  start(loopBack);
  for (int i = 0; i < 3 * guider::kRepliesToLearnRule; ++i) {
    std::uint8_t bytes[3] = {0xAA, 0xBB, 0xCC};
    EXPECT_EQ(guider->readBlock(guider::kMaxPixel, bytes, 3), guider::kStatusFailed);
    EXPECT_TRUE(guider->lastReplyWasEcho);
    EXPECT_EQ(bytes[0], 0xAA);
  }
  EXPECT_FALSE(guider->greetCamera().has_value());
  EXPECT_TRUE(guider->lineEchoes);
  EXPECT_EQ(guider->replyCheck, ReplyCheck::unknown);
  EXPECT_TRUE(comments.empty());
  St4Guider::destroy(guider);  // while its line is still there
  guider = nullptr;
  rig.machine().detachCom1();
}

// Under load the brightest pixel's reply (3 bytes) comes after its read
// gave up. The relay move's read of the control byte (3 bytes too) waits
// for the line to go quiet first, so the move is built on the control
// byte, never on pixel data (the pixel's value would set the high bits).
TEST_P(EachCamera, ALateReplyIsNeverTakenForTheNextOnes) {
  const CameraKind& c = GetParam();
  start(c.ending);
  ASSERT_TRUE(guider->greetCamera().has_value());
  line->camera().poke(guider::kBank1, guider::kControlByte, 0x00);
  const std::uint8_t before = line->camera().peek(guider::kBank1, guider::kControlByte);
  // It comes just past the 0.1 s the read waits for its first byte: just
  // after the next request went out, before that one's own reply.
  line->delayNextReply(0.09);
  EXPECT_FALSE(guider->readBrightestPixel().has_value());
  rig.clearWire();
  guider->moveRelay3(0.05f);
  // The move's write: 01 06 01 2F 00, control, hundredths low, high, check.
  const std::vector<std::uint8_t> sent = rig.sent();
  bool found = false;
  for (std::size_t i = 0; i + 8 < sent.size(); ++i)
    if (sent[i] == guider::kWritePacket && sent[i + 1] == 6 && sent[i + 3] == guider::kControlByte) {
      EXPECT_EQ(sent[i + 5], (before & ~0x03) | 0x03 | guider::kRelayBusy);
      found = true;
      break;
    }
  EXPECT_TRUE(found);
}

}  // namespace

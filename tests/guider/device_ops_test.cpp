// The device operations against a plain camera memory that acknowledges
// every write and answers every read, with per-test hooks for the device's
// side of an action (or none, to show each bounded poll end).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "guider/st4_guider.h"
#include "tests/support/bytes.h"
#include "tests/support/rig.h"
#include "tests/support/memory_camera.h"

using guider::DeviceStatus;
using guider::St4Guider;
using guider::StarPoint;
using guider::kQuietLineSeconds;
using st4sim::Packet;
using testing_support::Rig;
using testing_support::MemoryCamera;

namespace {

class DeviceOps : public ::testing::Test {
 protected:
  DeviceOps() : camera_(rig_.clock()) {
    // The bounded polls are shown against a camera that never ends a move.
    camera_.endsRelayMoves = false;
    camera_.afterPacket = [this](const Packet& p) {
      if (p.kind == Packet::Kind::kWrite && onWrite) onWrite(p);
    };
    rig_.machine().attachCom1(&camera_);
    guider_ = St4Guider::create();
    forgetHistory();
  }
  ~DeviceOps() override {
    silent = false;
    onWrite = nullptr;
    St4Guider::destroy(guider_);
    rig_.machine().detachCom1();
  }

  void forgetHistory() {
    camera_.packets.clear();
    rig_.clearWire();
    rig_.clearOutput();
  }

  // Bank 1 reads of `address`; with `count`, only those asking that many
  // bytes (the link's own two-byte reads before a retry are then left out).
  int readsOf(std::uint16_t address, int count = -1) const {
    int n = 0;
    for (const Packet& p : camera_.packets)
      if (p.kind == Packet::Kind::kRead && p.bank == 1 && p.address == address &&
          (count < 0 || p.count == count))
        ++n;
    return n;
  }
  std::vector<Packet> writes() const {
    std::vector<Packet> w;
    for (const Packet& p : camera_.packets)
      if (p.kind == Packet::Kind::kWrite) w.push_back(p);
    return w;
  }

  Rig rig_{static_cast<pc::FarEnd*>(nullptr)};
  MemoryCamera camera_;
  St4Guider* guider_ = nullptr;
  std::vector<std::uint8_t>& bank0 = camera_.bank(0);
  std::vector<std::uint8_t>& bank1 = camera_.bank(1);
  bool& silent = camera_.silent;
  // The device's side of an action: runs once a write has been stored.
  std::function<void(const Packet&)> onWrite;
};

TEST(PercentOf, TruncatesAndNeverRoundsUp) {
  struct Case {
    std::uint8_t value, full, percent;
  } cases[] = {{95, 191, 49}, {191, 191, 100}, {82, 164, 50}, {255, 164, 155},
               {0, 255, 0},   {255, 191, 133}, {200, 255, 78}, {255, 255, 100}};
  for (const Case& c : cases)
    EXPECT_EQ(St4Guider::percentOf(c.value, c.full), c.percent)
        << int(c.value) << " of " << int(c.full);
  // Over every byte and the three scales in use, the single-precision form
  // agrees with the integer quotient.
  for (int full : {191, 164, 255})
    for (int v = 0; v < 256; ++v)
      ASSERT_EQ(St4Guider::percentOf(static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(full)),
                100 * v / full)
          << v << " of " << full;
}

TEST_F(DeviceOps, ReadMaxPixelPrintsBothLinesAndStoresTheStar) {
  bank1[0x49] = 200;
  bank1[0x4A] = 96;
  bank1[0x4B] = 82;
  const std::optional<StarPoint> read = guider_->readMaxPixel();
  ASSERT_TRUE(read.has_value());
  const StarPoint s = *read;
  EXPECT_EQ(rig_.out(),
            "MaxPixel (Real): Value:200  X:96  Y:82\n"
            "MaxPixel (Perc): Value:78  X:50  Y:50\n\n");
  EXPECT_EQ(s.x, 96);
  EXPECT_EQ(s.y, 82);
  EXPECT_EQ(s.value, 200);
  EXPECT_EQ(guider_->currentStar.x, 96);
  EXPECT_EQ(guider_->currentStar.y, 82);
  EXPECT_EQ(guider_->currentStar.value, 200);
  EXPECT_BYTES((std::vector<std::uint8_t>{0x02, 0x03, 0x01, 0x49, 0x00, 0x4F}), rig_.sent());
}

TEST_F(DeviceOps, GuideStarIsYThenXInBank0) {
  bank0[0x7E7C] = 100;
  bank0[0x7E7D] = 50;
  const std::optional<StarPoint> read = guider_->readGuideStar();
  ASSERT_TRUE(read.has_value());
  const StarPoint s = *read;
  EXPECT_EQ(s.x, 50);
  EXPECT_EQ(s.y, 100);
  EXPECT_EQ(s.value, 0);
  EXPECT_BYTES((std::vector<std::uint8_t>{0x02, 0x02, 0x00, 0x7C, 0x7E, 0xFE}), rig_.sent());

  forgetHistory();
  EXPECT_EQ(guider_->writeGuideStar(50, 100), DeviceStatus::ok);
  EXPECT_BYTES((std::vector<std::uint8_t>{0x01, 0x05, 0x00, 0x7C, 0x7E, 0x64, 0x32, 0x96}),
               rig_.sent());

  silent = true;
  // No answer is no position: never the zeros of bytes that did not come.
  EXPECT_FALSE(guider_->readGuideStar().has_value());
  EXPECT_EQ(guider_->writeGuideStar(1, 2), DeviceStatus::notAcknowledged);
}

TEST_F(DeviceOps, ExposureTimeIsTruncatedHundredthsLowByteFirst) {
  EXPECT_EQ(guider_->setExposureTime(5.0f), DeviceStatus::ok);
  EXPECT_BYTES((std::vector<std::uint8_t>{0x01, 0x05, 0x01, 0x30, 0x00, 0xF4, 0x01, 0x2C}),
               rig_.sent());
  EXPECT_EQ(guider_->exposureSeconds, 5.0f);

  // Their single-precision values lie just below 0.29 and 0.7.
  struct Case {
    float seconds;
    int hundredths;
  } cases[] = {{0.29f, 28}, {0.7f, 69}, {655.36f, 65535}, {655.37f, 0}};
  for (const Case& c : cases) {
    guider_->setExposureTime(c.seconds);
    EXPECT_EQ(bank1[0x30] | (bank1[0x31] << 8), c.hundredths) << c.seconds;
    EXPECT_EQ(guider_->exposureSeconds, c.seconds);
  }

  silent = true;
  EXPECT_EQ(guider_->setExposureTime(2.5f), DeviceStatus::notAcknowledged);
  EXPECT_EQ(guider_->exposureSeconds, 2.5f);  // kept although the camera never took it
}

TEST_F(DeviceOps, Register35TakesSecondThenFirst) {
  EXPECT_EQ(guider_->setRegister35(0x12, 0x34), DeviceStatus::ok);
  EXPECT_EQ(bank1[0x35], 0x34);
  EXPECT_EQ(bank1[0x36], 0x12);
}

TEST_F(DeviceOps, ControlBitsAreReadModifyWrite) {
  using Op = std::function<DeviceStatus(St4Guider&)>;
  struct Case {
    const char* name;
    Op op;
    std::uint8_t before, after;
  } cases[] = {
      {"bit6 set", [](St4Guider& g) { return g.setControlBit6(1); }, 0x05, 0x45},
      {"bit6 clear", [](St4Guider& g) { return g.setControlBit6(0); }, 0x45, 0x05},
      {"bit4", [](St4Guider& g) { return g.setControlBit4(); }, 0x03, 0x13},
      {"bit5", [](St4Guider& g) { return g.setControlBit5(); }, 0x80, 0xA0},
      {"bit7", [](St4Guider& g) { return g.setControlBit7(); }, 0x21, 0xA1},
  };
  for (const Case& c : cases) {
    bank1[0x2F] = c.before;
    forgetHistory();
    EXPECT_EQ(c.op(*guider_), DeviceStatus::ok) << c.name;
    EXPECT_EQ(bank1[0x2F], c.after) << c.name;
    ASSERT_EQ(camera_.packets.size(), 2u) << c.name;  // one read, one write
    EXPECT_EQ(camera_.packets[0].kind, Packet::Kind::kRead) << c.name;
  }
}

// A control byte is only ever the one the camera reported with a bit
// changed: against a silent camera nothing is written at all; against one
// that answers the read but takes no write, the write is retried with the
// byte as read.
TEST_F(DeviceOps, ControlBitsAreWrittenOnlyOverAControlByteThatWasRead) {
  const struct {
    const char* name;
    std::function<DeviceStatus(St4Guider&)> op;
    bool answersReads;
    DeviceStatus status;
    std::size_t writes;
  } cases[] = {
      {"bit 7, silent", [](St4Guider& g) { return g.setControlBit7(); }, false, DeviceStatus::readFailed, 0},
      {"bit 4, silent", [](St4Guider& g) { return g.setControlBit4(); }, false, DeviceStatus::readFailed, 0},
      {"bit 5, silent", [](St4Guider& g) { return g.setControlBit5(); }, false, DeviceStatus::readFailed, 0},
      {"bit 6, silent", [](St4Guider& g) { return g.setControlBit6(1); }, false, DeviceStatus::readFailed, 0},
      {"bit 7, writes not taken", [](St4Guider& g) { return g.setControlBit7(); }, true,
       DeviceStatus::notAcknowledged, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bank1[0x2F] = 0x03;
    camera_.answerInstead = nullptr;
    if (c.answersReads)
      camera_.answerInstead = [](const Packet& p) {
        return p.kind == Packet::Kind::kRead ? guider::encodeReadReply({0x03}) : std::vector<std::uint8_t>{0x15};
      };
    silent = !c.answersReads;
    forgetHistory();
    EXPECT_EQ(c.op(*guider_), c.status);
    std::vector<Packet> w = writes();
    ASSERT_EQ(w.size(), c.writes);
    for (const Packet& p : w) EXPECT_BYTES(std::vector<std::uint8_t>{0x83}, p.data);
    EXPECT_EQ(rig_.out(), "");  // each caller says what was not done
  }
  camera_.answerInstead = nullptr;
  silent = false;
}

TEST_F(DeviceOps, ModeByteAndExposeComposeTheMode) {
  // The camera's exposure is done before it is asked.
  struct Case {
    std::uint8_t flag, field;
    std::uint8_t mode;
  } cases[] = {{0, 0, 0x62}, {1, 0, 0xE2}, {0, 3, 0x7A}};
  for (const Case& c : cases) {
    guider_->setModeField(c.field);
    bank1[0x2E] = 0;
    onWrite = [this](const Packet& p) {
      if (p.address == 0x2E) bank1[0x2E] &= 0xCF;  // finished at once
    };
    forgetHistory();
    EXPECT_EQ(guider_->expose(c.flag, 1.5f), DeviceStatus::ok);
    std::vector<Packet> w = writes();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_BYTES((std::vector<std::uint8_t>{150, 0}), w[0].data);
    EXPECT_EQ(w[1].address, 0x2E);
    EXPECT_BYTES(std::vector<std::uint8_t>{c.mode}, w[1].data);
    EXPECT_EQ(readsOf(0x2E), 1);
  }
}

TEST_F(DeviceOps, WaitIdleBoundsItsPolls) {
  struct Case {
    const char* name;
    std::uint8_t mode;
    bool silent;
    DeviceStatus result;
    int reads;
  } cases[] = {
      {"busy 0x20", 0x20, false, DeviceStatus::timedOut, 399},
      {"busy 0x10", 0x10, false, DeviceStatus::timedOut, 399},
      {"other bits only", 0x40, false, DeviceStatus::ok, 1},
  };
  for (const Case& c : cases) {
    bank1[0x2E] = c.mode;
    silent = c.silent;
    forgetHistory();
    double t0 = rig_.clock().now();
    EXPECT_EQ(guider_->waitIdle(), c.result) << c.name;
    EXPECT_EQ(readsOf(0x2E), c.reads) << c.name;
    if (c.result == DeviceStatus::timedOut) {
      EXPECT_GE(rig_.clock().now() - t0, 399 * 0.05) << c.name;
    }
    EXPECT_EQ(guider_->shortTimeout, 0) << c.name;
  }
}

TEST_F(DeviceOps, WaitIdleUsesTheShortReceiveTimeout) {
  silent = true;
  // A read gone unanswered before, so that every poll's reads are alike.
  std::uint8_t version = 0;
  guider_->readBlock(guider::kFirmwareVersion, &version, 1);
  double t0 = rig_.clock().now();
  guider_->waitIdle();
  // Each silent poll reads twice.
  int reads = readsOf(0x2E);
  ASSERT_GT(reads, 0);
  EXPECT_EQ(reads % 2, 0);
  double perPoll = (rig_.clock().now() - t0) / (reads / 2);
  // Two silent reads of 12,001 polls each, each after the wait for a
  // quiet line that follows a read gone unanswered, and the 0.05 s pause;
  // the long time-out would add about 0.1 s.
  EXPECT_NEAR(perPoll,
              0.05 + 2 * (guider::kShortReceivePolls * guider::kSecondsPerPoll + guider::kSettleQuietSeconds),
              0.02);
}

TEST_F(DeviceOps, FindStarPollsTheCommandByteThenReadsThePosition) {
  bank1[0x4A] = 96;
  bank1[0x4B] = 82;
  std::uint8_t x = 0, y = 0;
  // A camera that never ends the search: 300 polls, then the position anyway.
  guider_->findStar(x, y);
  EXPECT_EQ(readsOf(0x3A), 300);
  ASSERT_EQ(readsOf(0x4A), 1);
  EXPECT_EQ(camera_.packets.back().count, 2);
  EXPECT_EQ(x, 96);
  EXPECT_EQ(y, 82);
  EXPECT_EQ(bank1[0x3A], 1);

  onWrite = [this](const Packet& p) {
    if (p.address == 0x3A) bank1[0x3A] = 0;
  };
  forgetHistory();
  guider_->findStar(x, y);
  EXPECT_EQ(readsOf(0x3A), 1);
  EXPECT_EQ(rig_.out(), "");
}

TEST_F(DeviceOps, FindStarAgainstASilentCameraGivesItsStartingBuffer) {
  silent = true;
  std::uint8_t x = 9, y = 9;
  guider_->findStar(x, y);
  EXPECT_EQ(readsOf(0x4A, 2), 1);  // read after the search gave up, as after its 300 polls
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 0);
}

TEST_F(DeviceOps, GreetWaitsForBit5ToClear) {
  // Answered at once: one poll, no message.
  onWrite = [this](const Packet& p) {
    if (p.address == 0x2F) bank1[0x2F] &= ~0x20;
  };
  guider_->greet();
  EXPECT_EQ(readsOf(0x2F), 2);  // the first read, then one poll
  EXPECT_EQ(rig_.out(), "");

  struct Case {
    const char* name;
    bool silent;
  } cases[] = {{"never clears bit 5", false}};
  for (const Case& c : cases) {
    onWrite = nullptr;
    silent = c.silent;
    forgetHistory();
    double t0 = rig_.clock().now();
    guider_->greet();
    EXPECT_EQ(readsOf(0x2F, 1), 1 + 50) << c.name;
    EXPECT_GE(rig_.clock().now() - t0, 50 * 0.02) << c.name;
    EXPECT_EQ(rig_.out(), "Hello did not work !!\n") << c.name;
  }
}

TEST_F(DeviceOps, ShowFlagsPrintTheBytesInHex) {
  bank1[0x2E] = 0x62;
  bank1[0x2F] = 0x84;
  bank1[0x30] = 0xF4;
  bank1[0x31] = 0x01;
  EXPECT_EQ(guider_->showModeFlag(), 0x62);
  EXPECT_EQ(guider_->showFormatFlags(), 0x84);
  EXPECT_EQ(rig_.out(),
            "Mode Flag:0x62\n"
            "Format Flag:0x84  Exposure ls:0xf4  Exposure ms:0x1\n");

  silent = true;
  forgetHistory();
  EXPECT_EQ(guider_->showFormatFlags(), std::nullopt);
  EXPECT_EQ(guider_->readFirmwareVersion(), std::nullopt);
  // Zeros that never came are not shown as bytes.
  EXPECT_EQ(rig_.out(), "camera not answering\n");
}

TEST_F(DeviceOps, RelayMovesBelowTwoHundredthsSendNothing) {
  for (float s : {0.02f, 0.0f, -1.0f, std::nanf("")}) {
    forgetHistory();
    guider_->moveRelay(s, 1);
    EXPECT_TRUE(rig_.sent().empty()) << s;
  }
}

TEST_F(DeviceOps, RelayMoveWritesDirectionBusyBitAndDuration) {
  // A camera that ends the move as soon as it is told.
  onWrite = [this](const Packet& p) {
    if (p.address == 0x2F) bank1[0x2F] &= ~0x04;
  };
  for (std::uint8_t d = 0; d < 4; ++d) {
    bank1[0x2F] = 0xA3;
    forgetHistory();
    guider_->moveRelay(0.03f, d);
    std::vector<Packet> w = writes();
    ASSERT_EQ(w.size(), 1u);
    EXPECT_BYTES((std::vector<std::uint8_t>{static_cast<std::uint8_t>(0xA0 | 0x04 | d), 2, 0}),
                 w[0].data);
    EXPECT_EQ(readsOf(0x2F), 2);  // the read before, one poll
    EXPECT_EQ(rig_.out(), "");
  }
}

// A camera that answers every poll "still moving" holds the move no longer
// than its own length and 2 s: the count of polls (200 a hundredth, kept to
// 16 bits, so 34,465 for 5 s and none at all for 8192 hundredths) gives way
// to that time.
TEST_F(DeviceOps, RelayMoveThatNeverEndsGivesUpAtItsLengthAndTwoSeconds) {
  const struct {
    float seconds;
    std::uint16_t hundredths;
  } cases[] = {{5.0f, 500}, {81.925f, 8192}, {0.05f, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    forgetHistory();
    camera_.log.clear();
    guider_->moveRelay3(c.seconds);
    EXPECT_EQ(bank1[0x30] | (bank1[0x31] << 8), c.hundredths);
    double written = -1;
    for (const testing_support::LoggedPacket& l : camera_.log)
      if (l.packet.kind == Packet::Kind::kWrite && l.packet.address == 0x2F) written = l.t;
    ASSERT_GE(written, 0);
    double length = c.hundredths / 100.0 + guider::kPollGraceSeconds;
    double took = rig_.clock().now() - written;
    EXPECT_GE(took, length);
    EXPECT_LE(took, length + 0.05);  // at most one poll more
    EXPECT_GT(readsOf(0x2F, 1), 1);
    EXPECT_EQ(rig_.out(), "timeout on relay\n");
  }
  forgetHistory();
  guider_->moveRelay3(5.0f);
  std::vector<std::uint8_t> sent = rig_.sent();
  sent.resize(15);
  EXPECT_BYTES((std::vector<std::uint8_t>{0x02, 0x03, 0x01, 0x2F, 0x00, 0x35, 0x01, 0x06, 0x01,
                                          0x2F, 0x00, 0x07, 0xF4, 0x01, 0x33}),
               sent);
}

TEST_F(DeviceOps, RelayMoveOfAMultipleOf8192HundredthsEndsWhenTheCameraSaysSo) {
  onWrite = [this](const Packet& p) {
    if (p.address == 0x2F) bank1[0x2F] &= ~0x04;
  };
  guider_->moveRelay1(81.925f);  // 8192 hundredths
  EXPECT_EQ(bank1[0x30] | (bank1[0x31] << 8), 8192);
  EXPECT_EQ(readsOf(0x2F), 2);  // the read before, one poll
  EXPECT_EQ(rig_.out(), "");
}

// One stray byte every 50 ms and no answer to any packet (a noisy line, a
// server that chatters): the bytes are no answer, so each poll loop finds
// the line quiet 2 s after it began, not after hours (or, counted, minutes)
// of polls.
TEST_F(DeviceOps, StrayBytesOnTheLineAreNoAnswerToAPoll) {
  // The relay move and the greeting start from the control byte the
  // camera reported: their camera answers until it has taken their write.
  const struct {
    const char* name;
    std::function<void(St4Guider&)> run;
    const char* message;
    bool answersUntilItsWrite;
  } cases[] = {
      {"relay move", [](St4Guider& g) { g.moveRelay3(5.0f); }, "timeout on relay\n", true},
      {"greeting", [](St4Guider& g) { g.greet(); }, "Hello did not work !!\n", true},
      {"exposure", [](St4Guider& g) { EXPECT_EQ(g.waitIdle(), DeviceStatus::timedOut); }, "", false},
      {"star search",
       [](St4Guider& g) {
         std::uint8_t x = 0, y = 0;
         g.findStar(x, y);
       },
       "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    silent = !c.answersUntilItsWrite;
    pc::EventOwner noise(rig_.clock());  // its events go with it
    std::function<void()> trickle = [&] {
      camera_.send({0x55});
      noise.after(0.05, trickle);
    };
    // The noise comes with the silence.
    onWrite = [&](const Packet&) {
      if (!silent) noise.after(0.0, trickle);
      silent = true;
    };
    if (silent) noise.after(0.0, trickle);
    forgetHistory();
    double t0 = rig_.clock().now();
    c.run(*guider_);
    double took = rig_.clock().now() - t0;
    EXPECT_EQ(rig_.out(), c.message);
    // The writes' attempts before the poll, then 2 s of polls.
    EXPECT_GE(took, kQuietLineSeconds);
    EXPECT_LE(took, kQuietLineSeconds + 1.5);
  }
  onWrite = nullptr;
  silent = false;
}

TEST_F(DeviceOps, RelayPollOnASilentCameraEndsWithTheMessage) {
  // The camera falls silent once it has taken the move.
  onWrite = [this](const Packet&) { silent = true; };
  guider_->moveRelay0(0.05f);  // 5 hundredths: 2.05 s at the most
  int polls = readsOf(0x2F, 1);
  EXPECT_GT(polls, 1);
  EXPECT_LT(polls, 1001);  // each waits out the time-out: 2 s of silence end the move first
  EXPECT_EQ(rig_.out(), "timeout on relay\n");
}

// The move's control byte is the one read with the direction and busy bits
// put in: a read that brought nothing sound starts no move, and the driver
// says which read failed.
TEST_F(DeviceOps, ARelayMoveIsNotStartedOverAControlByteNotRead) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> reply;  // to the move's read of 0x2F
  } cases[] = {
      {"silent", {}},
      {"cut short", {0x02, 0x03, 0x10}},
      {"spoilt byte", {0x02, 0x03, 0x50, 0x00, 0x00, 0x15}},  // sent 0x10: the check is that of 10 00 00
  };
  // The camera's rule learnt first, from its memory's own replies.
  bank1[0x37] = 36;
  for (int i = 0; i < guider::kRepliesToLearnRule; ++i) ASSERT_TRUE(guider_->readFirmwareVersion());
  ASSERT_EQ(guider_->replyCheck, guider::ReplyCheck::requestRule);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    camera_.answerInstead = [&c](const Packet& p) {
      return p.kind == Packet::Kind::kRead ? c.reply : guider::encodeAcknowledge();
    };
    forgetHistory();
    EXPECT_EQ(guider_->moveRelay3(5.0f), DeviceStatus::readFailed);
    EXPECT_EQ(writes().size(), 0u);
    EXPECT_EQ(rig_.out(), "control byte not read: relay not moved\n");
  }
  camera_.answerInstead = nullptr;
}

// ---- a camera that answers nothing -------------------------------------------------------------

// Each poll loop against a camera that has stopped answering: it ends once
// 2 s have passed without an answer, counted from the loop's start (the
// first poll) or the last whole reply that came, with what running out of
// its budget gives.
struct QuietCase {
  const char* name;
  std::uint16_t pollAddress;  // the poll's one-byte read
  // The operation; returns its result (0 for those that have none).
  std::function<int(St4Guider&)> run;
  int result;
  const char* message;
  int answeredPolls;  // polls the camera answers (busy) before it falls silent
  // With no poll answered: whether the camera answers until it has taken
  // the operation's write (the control byte it starts from must be read).
  bool answersUntilItsWrite = false;
};

void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }

class QuietCamera : public DeviceOps, public ::testing::WithParamInterface<QuietCase> {};

TEST_P(QuietCamera, PollLoopGivesUpAfterTwoSecondsWithoutAnAnswer) {
  const QuietCase& c = GetParam();
  bank1[0x2F] = 0x20;  // the greeting's bit stays set
  bank1[0x2E] = 0x20;  // the exposure stays busy
  bank1[0x3A] = 1;     // the search goes on
  int polls = 0;
  double lastAnswered = 0;
  camera_.silent = c.answeredPolls == 0 && !c.answersUntilItsWrite;
  camera_.afterPacket = [&](const Packet& p) {
    if (c.answersUntilItsWrite && p.kind == Packet::Kind::kWrite) camera_.silent = true;
    if (p.kind != Packet::Kind::kRead || p.address != c.pollAddress || p.count != 1) return;
    if (++polls >= c.answeredPolls) camera_.silent = true;
    lastAnswered = rig_.clock().now();
  };
  forgetHistory();
  camera_.log.clear();
  double t0 = rig_.clock().now();
  int result = c.run(*guider_);
  double ended = rig_.clock().now();

  EXPECT_EQ(result, c.result);
  EXPECT_EQ(rig_.out(), c.message);
  // The quiet stretch starts with the loop, just before its first poll
  // (the first poll read after the last write), or with the last answered
  // poll. It ends with the first poll that finds 2 s passed: at most one
  // pause and one poll's time-outs later, each read of it after the wait
  // for a quiet line that follows one unanswered. Its first poll can come
  // that wait after the loop began, when the writes before it failed.
  double quietFrom = lastAnswered;
  if (c.answeredPolls == 0) {
    double lastWrite = t0;
    for (const testing_support::LoggedPacket& l : camera_.log)
      if (l.packet.kind == Packet::Kind::kWrite) lastWrite = l.t;
    quietFrom = -1;
    for (const testing_support::LoggedPacket& l : camera_.log)
      if (l.t > lastWrite && l.packet.kind == Packet::Kind::kRead && l.packet.address == c.pollAddress &&
          l.packet.count == 1) {
        quietFrom = l.t;
        break;
      }
    ASSERT_GE(quietFrom, 0);
  }
  EXPECT_GE(ended - quietFrom, kQuietLineSeconds - 0.07 - guider::kSettleQuietSeconds)
      << "from " << quietFrom << " to " << ended;
  EXPECT_LE(ended - quietFrom, kQuietLineSeconds + 0.25 + 2 * guider::kSettleQuietSeconds)
      << "from " << quietFrom << " to " << ended;
  // The answered polls were all made; the budget was never reached.
  EXPECT_GE(polls, c.answeredPolls);
  EXPECT_LT(ended - t0, 10.0);
}

INSTANTIATE_TEST_SUITE_P(
    , QuietCamera,
    ::testing::Values(
        QuietCase{"RelayMove", 0x2F, [](St4Guider& g) { g.moveRelay3(5.0f); return 0; }, 0, "timeout on relay\n", 0,
                  true},
        QuietCase{"RelayMoveSilentAfter40Polls", 0x2F, [](St4Guider& g) { g.moveRelay3(5.0f); return 0; }, 0,
                  "timeout on relay\n", 40},
        QuietCase{"WaitIdle", 0x2E, [](St4Guider& g) { return int(g.waitIdle()); }, int(DeviceStatus::timedOut), "", 0},
        QuietCase{"WaitIdleSilentAfter5Polls", 0x2E, [](St4Guider& g) { return int(g.waitIdle()); }, int(DeviceStatus::timedOut), "", 5},
        QuietCase{"Expose", 0x2E, [](St4Guider& g) { return int(g.expose(0, 1.0f)); }, int(DeviceStatus::timedOut), "", 0},
        QuietCase{"Greeting", 0x2F, [](St4Guider& g) { g.greet(); return 0; }, 0, "Hello did not work !!\n", 0,
                  true},
        QuietCase{"GreetingSilentAfter10Polls", 0x2F, [](St4Guider& g) { g.greet(); return 0; }, 0,
                  "Hello did not work !!\n", 10},
        QuietCase{"StarSearch", 0x3A,
                  [](St4Guider& g) {
                    std::uint8_t x = 0, y = 0;
                    g.findStar(x, y);
                    return x;
                  },
                  1, "", 0}),
    [](const ::testing::TestParamInfo<QuietCase>& info) { return std::string(info.param.name); });

}  // namespace

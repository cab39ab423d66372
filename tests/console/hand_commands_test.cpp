// The hand commands G S R P F M I O T against a camera memory.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/entry.h"
#include "pc/text_console.h"
#include "tests/console/console_rig.h"
#include "tests/support/bytes.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"

using console_testing::ConsoleRig;
using console_testing::MemoryCamera;
using console_testing::Packet;

namespace {

using Path = std::vector<std::pair<int, int>>;

const char kSetPrompt[] = "--> enter new guidestar x,y\n";

// The whole program with `keys` typed, against a fresh camera memory, in a
// folder without guider.cfg: no greeting, so the packets are the keys' own.
struct Session {
  testing_support::TempDir dir{"hand"};
  testing_support::Rig rig{nullptr};
  MemoryCamera camera{rig.clock()};
  explicit Session(const std::string& keys) {
    dir.enter();
    rig.machine().attachCom1(&camera);
    rig.keys().type(keys);
    status = testing_support::runProgram();
    rig.machine().detachCom1();
  }
  // The control bytes written at 0x2F, one byte each.
  std::vector<std::uint8_t> controlWrites() const {
    std::vector<std::uint8_t> v;
    for (const auto& l : camera.log)
      if (l.packet.kind == Packet::Kind::kWrite && l.packet.bank == 1 &&
          l.packet.address == guider::kControlByte && l.packet.data.size() == 1)
        v.push_back(l.packet.data[0]);
    return v;
  }
  int status = -1;
};

}  // namespace

TEST(HandCommands, GShowsTheGuideStarPosition) {
  ConsoleRig r;
  r.camera.poke(0, 0x7E7C, 100);  // y comes first on the camera
  r.camera.poke(0, 0x7E7D, 50);
  console::commandGetGuideStar(r.state);
  EXPECT_EQ(r.rig.out(), "Guidestar at X:50, Y:100\n");
  EXPECT_EQ(r.state.lastStar.x, 50);
  EXPECT_EQ(r.state.lastStar.y, 100);
  EXPECT_EQ(r.state.lastStar.value, 0);
}

TEST(HandCommands, RBeforeAnySOrZSendsTheStartUpHome) {
  Session s("rq");
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.camera.guideStarWrites(), (Path{{50, 50}}));
}

TEST(HandCommands, SSetsTheGuideStarAndMakesItHome) {
  struct Case {
    const char* typed;
    int x, y;
    const char* asked = "";  // the prompts for y on lines of its own
  };
  const Case cases[] = {{"120 80\n", 120, 80},
                        {"0 0\n", 0, 0},
                        {"191 164\n", 191, 164},
                        {"12\n\n  40\n", 12, 40, "--> and y:\n--> and y:\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ConsoleRig r;
    r.rig.keys().type(c.typed);
    console::commandSetGuideStar(r.state);
    EXPECT_EQ(r.rig.out(), std::string(kSetPrompt) + c.asked + "new guidestar entered. x:" +
                               std::to_string(c.x) + ". y:" + std::to_string(c.y) + ".\n");
    EXPECT_EQ(r.state.homePosition.x, c.x);
    EXPECT_EQ(r.state.homePosition.y, c.y);
    EXPECT_EQ(r.state.lastStar.x, c.x);
    EXPECT_EQ(r.state.lastStar.y, c.y);
    console::commandRestoreHome(r.state);
    EXPECT_EQ(r.camera.guideStarWrites(), (Path{{c.x, c.y}, {c.x, c.y}}));
  }
}

TEST(HandCommands, SWritesTheBytesYThenX) {
  ConsoleRig r;
  r.rig.keys().type("50 100\n");
  console::commandSetGuideStar(r.state);
  ASSERT_EQ(r.camera.log.size(), 1u);
  EXPECT_BYTES((std::vector<std::uint8_t>{0x01, 0x05, 0x00, 0x7C, 0x7E, 0x64, 0x32, 0x96}),
               r.rig.sent());
}

// A refused entry sends nothing and keeps home and last star; the rest of
// its line is dropped, so the next read starts on the next line.
TEST(HandCommands, SRefusesWhatIsNotAPositionOnTheChip) {
  const char kOffChip[] = "--> x must be 0-191 and y 0-164, guidestar unchanged.\n";
  const char kNotANumber[] = "--> not a number, guidestar unchanged.\n";
  struct Case {
    const char* typed;
    std::string message;
  };
  const Case cases[] = {
      {"300 20\n", kOffChip},
      {"192 0\n", kOffChip},
      {"0 165\n", kOffChip},
      {"-1 5\n", kOffChip},
      {"5 -1\n", kOffChip},
      {"65656 20\n", kOffChip},  // 120 once cut to 16 bits
      {"99999999999999999999 5\n", kOffChip},
      {"abc\n", kNotANumber},
      {"12 y 40\n", kNotANumber},
      {"12\n\nxyz\n", std::string("--> and y:\n--> and y:\n") + kNotANumber},
      {"12.5 40\n", "--> whole pixels, 0-191 and 0-164, guidestar unchanged.\n"},
      {"12 40 60\n", "--> more than two numbers, guidestar unchanged.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    ConsoleRig r;
    r.state.lastStar = guider::StarPoint{7, 8, 9};
    r.rig.keys().type(std::string(c.typed) + "17\n");
    console::commandSetGuideStar(r.state);
    EXPECT_EQ(r.rig.out(), std::string(kSetPrompt) + c.message);
    EXPECT_TRUE(r.camera.log.empty());
    EXPECT_EQ(r.state.homePosition.x, 50);
    EXPECT_EQ(r.state.homePosition.y, 50);
    EXPECT_EQ(r.state.lastStar.x, 7);
    EXPECT_EQ(r.state.lastStar.y, 8);
    long next = 0;
    console::Entry nextEntry;  // the next prompt's
    ASSERT_TRUE(nextEntry.readWhole(next));
    EXPECT_EQ(next, 17);
  }
}

TEST(HandCommands, SAtTheEndOfInputChangesNothing) {
  for (const char* typed : {"", "12"}) {
    SCOPED_TRACE(typed);
    ConsoleRig r;
    r.rig.keys().type(typed);
    console::commandSetGuideStar(r.state);
    EXPECT_EQ(r.rig.out(), kSetPrompt);
    EXPECT_TRUE(r.camera.log.empty());
    EXPECT_EQ(r.state.homePosition.x, 50);
  }
}

TEST(HandCommands, RAfterATrackingRunSendsWhereTheRunStarted) {
  ConsoleRig r;
  r.camera.setGuideStar(100, 80);
  r.setComet(235, console_testing::kStepEveryCycle);
  r.stopAfterWrites(3);
  console::commandTrack(r.state);
  console::commandRestoreHome(r.state);
  EXPECT_EQ(r.camera.guideStarWrites(), (Path{{101, 81}, {102, 81}, {103, 82}, {100, 80}}));
}

TEST(HandCommands, ControlBitKeysInEitherCase) {
  struct Case {
    const char* keys;
    std::uint8_t written;
  };
  const Case cases[] = {{"iq", 0x20}, {"Iq", 0x20}, {"oq", 0x80},
                        {"Oq", 0x80}, {"tq", 0x10}, {"Tq", 0x10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    Session s(c.keys);
    EXPECT_EQ(s.controlWrites(), (std::vector<std::uint8_t>{c.written}));
  }
}

TEST(HandCommands, FMAndPPrintTheirLines) {
  ConsoleRig r;
  r.camera.poke(1, guider::kModeByte, 0x62);
  r.camera.poke(1, guider::kControlByte, 0x85);
  r.camera.poke(1, guider::kTimeLow, 0xF4);
  r.camera.poke(1, guider::kTimeLow + 1, 0x01);
  r.camera.setMaxPixel(200, 96, 82);
  console::commandShowFormat(r.state);
  console::commandShowMode(r.state);
  console::commandMaxPixel(r.state);
  EXPECT_EQ(r.rig.out(),
            "Format Flag:0x85  Exposure ls:0xf4  Exposure ms:0x1\n"
            "Mode Flag:0x62\n"
            "MaxPixel (Real): Value:200  X:96  Y:82\n"
            "MaxPixel (Perc): Value:78  X:50  Y:50\n\n");
  EXPECT_EQ(r.state.lastStar.x, 96);
  EXPECT_EQ(r.state.lastStar.y, 82);
  EXPECT_EQ(r.state.lastStar.value, 200);
  EXPECT_EQ(r.camera.writeCount(), 0u);
}

// R, I, O and T each say in one line what was done and whether the camera
// acknowledged it; O and T show the control byte before and after.
TEST(HandCommands, RIOAndTSayWhatTheyDid) {
  struct Case {
    const char* name;
    void (*command)(console::ConsoleState&);
    const char* answered;
    const char* silent;
  };
  const Case cases[] = {
      {"R", console::commandRestoreHome, "guide star back at X:50, Y:50\n",
       "guide star not put back to X:50, Y:50: camera not answering\n"},
      {"I", console::commandSetBit5, "greeting bit set (the camera clears it when it answers)\n",
       "greeting bit not set: camera not answering\n"},
      {"O", console::commandSetBit7, "control bit 7 set: control byte 0x3 before, 0x83 after\n",
       "control bit 7 not set: camera not answering\n"},
      {"T", console::commandSetBit4, "control bit 4 set: control byte 0x3 before, 0x13 after\n",
       "control bit 4 not set: camera not answering\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      ConsoleRig r;
      r.camera.poke(1, guider::kControlByte, 0x03);
      c.command(r.state);
      EXPECT_EQ(r.rig.out(), c.answered);
    }
    {
      ConsoleRig r;
      r.camera.silent = true;
      c.command(r.state);
      EXPECT_EQ(r.rig.out(), c.silent);
    }
  }
}

// The device operations of O and T are what they always were: one read and
// one write of the control byte, between the key's own two reads.
TEST(HandCommands, OAndTReadTheControlByteAroundTheirOwnExchange) {
  ConsoleRig r;
  console::commandSetBit7(r.state);
  std::vector<std::string> kinds;
  for (const auto& l : r.camera.log) {
    ASSERT_EQ(l.packet.address, guider::kControlByte);
    kinds.push_back(l.packet.kind == Packet::Kind::kRead ? "read" : "write");
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"read", "read", "write", "read"}));
}

// A camera that does not answer gives no numbers: G, F, M and P say so.
TEST(HandCommands, ReadsWithoutACompleteAnswerShowNoNumbers) {
  ConsoleRig r;
  r.camera.silent = true;
  console::commandGetGuideStar(r.state);
  console::commandShowFormat(r.state);
  console::commandShowMode(r.state);
  console::commandMaxPixel(r.state);
  EXPECT_EQ(r.rig.out(), "camera not answering\ncamera not answering\ncamera not answering\ncamera not answering\n");
}

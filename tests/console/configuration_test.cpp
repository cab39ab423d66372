// Loading guider.cfg and greeting the camera, each case in a directory of its
// own (the file is looked for in the current directory).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/console.h"
#include "st4sim/sim_config.h"
#include "tests/support/bytes.h"
#include "tests/support/program_run.h"
#include "tests/support/rig.h"
#include "tests/support/temp_dir.h"

using guider::St4Guider;
using testing_support::Rig;

namespace {

class Configuration : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body. Without that, a test would go on to write
  // its guider.cfg into whatever directory the program was started from.
  void SetUp() override { ASSERT_TRUE(dir_.enter()); }

  // The assertion returns from this helper alone, so a failed write is reported but the calling
  // test runs on.
  void writeFile(const std::string& name, const std::string& text) {
    ASSERT_TRUE(dir_.write(name, text));
  }

  // Creates the driver on `rig`'s camera and loads the configuration, with
  // output and wire cleared in between so they show the load alone. The
  // camera's angle start-up took is kept in `cameraAngle_`.
  St4Guider* load(Rig& rig) {
    St4Guider* g = St4Guider::create();
    rig.clearOutput();
    rig.clearWire();
    cameraAngle_ = console::loadConfiguration(*g, testing_support::readSetUp());
    return g;
  }

  double cameraAngle_ = 0;

  testing_support::TempDir dir_{"config"};
};

// The simulated camera's replies end as requests do; the start-up block
// says so once the camera has answered.
const std::string kReplyLine = "\tReply check byte: sum of all bytes before it, as in requests\n";

// The set-up text as the program prints it, with the resolution as a whole number. The fixed text
// is 68 characters and three ints take at most 11 each, so 160 bytes never cut it short.
std::string block(int focal, int resolution, int orientation) {
  char text[160];
  std::snprintf(text, sizeof text,
                "Config: GuideFl(mm):%d \n\tResolution: %d arcsec per pixel \n\tOrientation:%d\n",
                focal, resolution, orientation);
  return text;
}

TEST_F(Configuration, GoodFileGreetsAndPrintsTheSetUp) {
  writeFile("guider.cfg", "my 8 inch guide scope\n1000 2\n");
  Rig rig;
  St4Guider* g = load(rig);
  EXPECT_EQ(rig.out(), "ST4 Firmware Version:36\n" + block(1000, 3, 2) + kReplyLine);
  EXPECT_EQ(rig.err(), "");
  EXPECT_EQ(g->focalLength, 1000);
  EXPECT_EQ(g->orientation, 2);
  EXPECT_EQ(g->resolution, 3);
  EXPECT_EQ(g->interval, 32000);
  EXPECT_EQ(g->speed, 0.0f);
  EXPECT_EQ(g->positionAngle, 0);
  guider::StarPoint h = g->homeStar();
  EXPECT_EQ(h.x, 50);
  EXPECT_EQ(h.y, 50);
  EXPECT_EQ(h.value, 100);
  St4Guider::destroy(g);
}

// Where the messages say the file is: its full path.
std::string here(const std::string& name) {
  // Asked anew on each call, because the fixture changes the directory for each test. A null from
  // getcwd must not reach std::string, so "?" takes its place and the comparison simply fails.
  char cwd[PATH_MAX];
  return std::string(getcwd(cwd, sizeof cwd) ? cwd : "?") + "/" + name;
}

TEST_F(Configuration, FileContentsGiveFocalLengthResolutionOrientation) {
  const std::string line79(79, 'c');
  // The title line is read up to 79 characters. The 80th, the 7, is then left over and taken as
  // the focal length (3034 / 7 = 433.4, so 433), and the 1000 on the next line becomes the
  // orientation.
  const std::string line80 = std::string(79, 'c') + "7";
  // `err`: what follows the file's full path on the error stream ("" for
  // nothing at all). A focal length that gives no image scale leaves the
  // resolution at 6.
  struct Case {
    const char* name;
    std::string text;
    // A refused focal length is expected as 0, but an orientation out of range is expected as
    // typed: "-500 9" gives 0 and 9. For 65537 the 0 matters, since cutting it to 16 bits would
    // have given 1. The resolution is cut, not rounded: 3035 gives 0.9997 and so 0.
    int focal, resolution, orientation;
    std::string err;
  } cases[] = {
      {"1517", "x\n1517 1\n", 1517, 2, 1, ""},
      {"3034", "x\n3034 1\n", 3034, 1, 1, ""},
      {"3035", "x\n3035 1\n", 3035, 0, 1, ""},
      {"500", "x\n500 1\n", 500, 6, 1, ""},
      {"100", "x\n100 4\n", 100, 30, 4, ""},
      {"negative is no focal length", "x\n-1000 3\n", 0, 6, 3,
       " line 2: the focal length must be above 0 mm; found \"-1000 3\""},
      {"orientation out of range is kept", "x\n1000 7\n", 1000, 3, 7,
       " line 2: the orientation must be 1-4; found \"1000 7\""},
      {"orientation 0", "x\n1000 0\n", 1000, 3, 0, " line 2: the orientation must be 1-4; found \"1000 0\""},
      {"orientation 5", "x\n1000 5\n", 1000, 3, 5, " line 2: the orientation must be 1-4; found \"1000 5\""},
      {"both wrong", "x\n-500 9\n", 0, 6, 9,
       " line 2: the focal length must be above 0 mm and the orientation must be 1-4; found \"-500 9\""},
      {"too large for 16 bits", "x\n65537 1\n", 0, 6, 1,
       " line 2: the focal length must be at most 32767 mm; found \"65537 1\""},
      {"two lines", "x\n1000\n2\n", 1000, 3, 2, ""},
      {"tabs and blanks", "x\n \t1000\t\t  2 and more text\n", 1000, 3, 2, ""},
      {"no final line break", "x\n1000 2", 1000, 3, 2, ""},
      {"79-character first line is skipped whole", line79 + "\n1000 2\n", 1000, 3, 2, ""},
      {"80th character is read as the focal length", line80 + "\n1000 2\n", 7, 433, 1000,
       " line 2: the orientation must be 1-4; found \"1000 2\""},
      {"orientation missing keeps 0", "x\n1000\n", 1000, 3, 0,
       " line 3: no orientation (1-4) after the focal length; found the end of the file"},
      {"orientation not a number keeps 0", "x\n1000 two\n", 1000, 3, 0,
       " line 2: no orientation (1-4) after the focal length; found \"1000 two\""},
      {"no title line", "500 1\n", 0, 6, 0,
       " line 2: no focal length (mm) and orientation (1-4); found the end of the file (line 1, \"500 1\", "
       "is the title line; the numbers go after it)"},
      {"words where the numbers go", "x\n\nfive hundred, one\n", 0, 6, 0,
       " line 3: no focal length (mm) and orientation (1-4); found \"five hundred, one\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same name for every case, so the expected values hold only if each write replaces the
    // text of the case before.
    writeFile("guider.cfg", c.text);
    Rig rig;
    St4Guider* g = load(rig);
    EXPECT_EQ(g->focalLength, c.focal);
    EXPECT_EQ(g->resolution, c.resolution);
    EXPECT_EQ(g->orientation, c.orientation);
    // Searched for rather than compared whole, as the camera's greeting is printed ahead of the
    // block.
    EXPECT_NE(rig.out().find(block(c.focal, c.resolution, c.orientation)), std::string::npos)
        << rig.out();
    // Compared whole, so a good file must leave the error stream empty and a bad one must give
    // this one message and nothing more.
    EXPECT_EQ(rig.err(), c.err.empty() ? "" : here("guider.cfg") + c.err + "\n");
    St4Guider::destroy(g);
  }
}

TEST_F(Configuration, NoFileSendsNothingAndKeepsTheDefaults) {
  Rig rig;
  St4Guider* g = load(rig);
  EXPECT_EQ(rig.err(), "Cant open Guider.CFG.\nlooked for " + here("guider.cfg") +
                           "\n  (a title line, then focal length in mm and orientation 1-4: see man zorvath\n"
           "  and /usr/share/doc/zorvath/examples/guider.cfg)\n");
  EXPECT_EQ(rig.out(), "");
  // load() clears the wire after creating the driver, so a byte here could only come from the
  // configuration load. Without a file the camera is not even greeted.
  EXPECT_TRUE(rig.sent().empty());
  EXPECT_EQ(g->resolution, 6);
  EXPECT_EQ(g->interval, 32000);
  EXPECT_EQ(g->focalLength, 0);
  EXPECT_EQ(g->orientation, 0);
  EXPECT_EQ(g->homeStar().x, 50);
  EXPECT_EQ(g->homeStar().y, 50);
  EXPECT_EQ(g->homeStar().value, 100);
  St4Guider::destroy(g);
}

// Run from the source tree's build, the hint names the tree's example too.
TEST_F(Configuration, WithoutTheFileTheHintNamesTheSourceTreesExampleWhenRunFromIt) {
  Rig rig;
  St4Guider* g = St4Guider::create();
  rig.clearOutput();
  console::loadConfiguration(*g, testing_support::readSetUp(), "/home/me/zorvath/examples/guider.cfg");
  EXPECT_EQ(rig.err(), "Cant open Guider.CFG.\nlooked for " + here("guider.cfg") +
                           "\n  (a title line, then focal length in mm and orientation 1-4: see man zorvath\n"
                           "  and /usr/share/doc/zorvath/examples/guider.cfg, or in this source tree\n"
                           "  /home/me/zorvath/examples/guider.cfg)\n");
  St4Guider::destroy(g);
}

// No version read is no version: the line says what did not answer, where.
TEST_F(Configuration, SilentCameraFailsBothGreetingsAndSaysNoCameraAnswered) {
  writeFile("guider.cfg", "x\n1000 2\n");
  st4sim::SimConfig silent;
  silent.silent = true;
  for (const char* port : {"", "/dev/ttyUSB0"}) {
    SCOPED_TRACE(port);
    Rig rig(silent);
    rig.machine().setCom1Description(port);
    St4Guider* g = load(rig);
    // The failure line comes twice because the load greets the camera a second time even when the
    // first greeting failed. The set-up block still follows, since its numbers come from the file
    // alone.
    EXPECT_EQ(rig.out(), std::string("Hello did not work !!\nHello did not work !!\n") +
                             (*port ? "no camera answered on COM1 (/dev/ttyUSB0);\n  check the cable and the camera's power\n"
                                    : "no camera answered on COM1;\n  check the cable and the camera's power\n") +
                             block(1000, 3, 2));
    EXPECT_TRUE(g->noCameraAnswered);
    St4Guider::destroy(g);
  }
}

TEST_F(Configuration, ScratchReadOfTheLinkSpeedSelectorComesBetweenTheGreetings) {
  writeFile("guider.cfg", "x\n1000 2\n");
  Rig rig;
  St4Guider* g = load(rig);
  const std::vector<std::uint8_t> scratchRead = {0x02, 0x01, 0x01, 0x38, 0x00, 0x3C};
  const std::vector<std::uint8_t> sent = rig.sent();
  // greet: read 0x2F, write 0x2F with bit 5, polls of 0x2F; then the
  // scratch read; then the second greeting and the firmware read.
  const std::vector<std::uint8_t> greetRead = {0x02, 0x01, 0x01, 0x2F, 0x00, 0x33};
  // Fatal, because the next line forms an iterator six bytes in, which is undefined on a shorter
  // vector.
  ASSERT_GE(sent.size(), 6u);
  EXPECT_BYTES(greetRead, std::vector<std::uint8_t>(sent.begin(), sent.begin() + 6));
  int found = 0;
  std::size_t at = 0;
  // Tries every byte offset, as the requests before the scratch read are not counted here. Adding
  // 6 to i, instead of taking 6 from the unsigned size, cannot wrap below zero.
  for (std::size_t i = 0; i + 6 <= sent.size(); ++i)
    if (std::vector<std::uint8_t>(sent.begin() + i, sent.begin() + i + 6) == scratchRead) {
      ++found;
      at = i;
    }
  // Exactly one match, so that the offset kept in at is the scratch read itself and not the last
  // of several.
  EXPECT_EQ(found, 1);
  // Twelve bytes from the match: six for the scratch read and six for the request that must follow
  // it directly, the start of the second greeting.
  ASSERT_GE(sent.size(), at + 12);
  EXPECT_BYTES(greetRead, std::vector<std::uint8_t>(sent.begin() + at + 6, sent.begin() + at + 12));
  St4Guider::destroy(g);
}

TEST_F(Configuration, FocalLengthZeroKeepsResolution6AndSaysWhy) {
  struct Case {
    const char* name;
    const char* text;
    const char* message;  // after the full path
  } cases[] = {
      {"zero", "x\n0 2\n", " line 2: the focal length must be above 0 mm; found \"0 2\"\n"},
      {"65536 is 0 in 16 bits", "x\n65536 2\n",
       " line 2: the focal length must be at most 32767 mm; found \"65536 2\"\n"},
      {"no integers", "only a comment\n", " line 2: no focal length (mm) and orientation (1-4); found the end of the file\n"},
      {"empty file", "", " line 1: no focal length (mm) and orientation (1-4); found the end of the file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile("guider.cfg", c.text);
    Rig rig;
    St4Guider* g = load(rig);
    // The four texts all end with a focal length of 0, so only the message tells them apart. 65536
    // must be refused for its size, which shows that the range is checked before the number is cut
    // to 16 bits.
    EXPECT_EQ(rig.err(), here("guider.cfg") + c.message);
    EXPECT_EQ(g->resolution, 6);
    EXPECT_EQ(g->focalLength, 0);
    // Start-up goes on: greeting and set-up block as usual.
    EXPECT_NE(rig.out().find("ST4 Firmware Version:36\n"), std::string::npos);
    EXPECT_NE(rig.out().find("\tResolution: 6 arcsec per pixel \n"), std::string::npos);
    St4Guider::destroy(g);
  }
}

// The guide rate and the camera's angle after the orientation: a number
// there that is none is said in one line, naming the file and the line,
// and the default is used; files of two or three numbers read as before.
TEST_F(Configuration, AGuideRateOrAnAngleThatIsNoneIsSaidAndTheDefaultUsed) {
  struct Case {
    const char* text;
    float rate;
    double angle;
    const char* message;  // after the full path; "" for none
  } cases[] = {
      {"x\n500 1\n", 7.5f, 0, ""},
      {"x\n500 1 12.14\n", 12.14f, 0, ""},
      {"x\n500 3 12.14 12\n", 12.14f, 12, ""},
      {"x\n500 3 12.14 -180\n", 12.14f, -180, ""},
      {"x\n500 1 # a note, no number\n", 7.5f, 0, ""},
      {"x\n500 1 0\n", 7.5f, 0, " line 2: \"0\" is not a guide rate (\"/s, above 0); the default 7.5\"/s is used\n"},
      {"x\n500 1 -15\n", 7.5f, 0, " line 2: \"-15\" is not a guide rate (\"/s, above 0); the default 7.5\"/s is used\n"},
      {"x\n500 1 1e9\n", 7.5f, 0, " line 2: \"1e9\" is not a guide rate (\"/s, above 0); the default 7.5\"/s is used\n"},
      {"x\n500 1 nan\n", 7.5f, 0, " line 2: \"nan\" is not a guide rate (\"/s, above 0); the default 7.5\"/s is used\n"},
      {"x\n500 1 inf\n", 7.5f, 0, " line 2: \"inf\" is not a guide rate (\"/s, above 0); the default 7.5\"/s is used\n"},
      {"x\n\n500\n1 12 200\n", 12.0f, 0,
       " line 4: \"200\" is not a camera angle (degrees, -180 to 180); 0 is used\n"},
      {"x\n500 1 12 nan\n", 12.0f, 0, " line 2: \"nan\" is not a camera angle (degrees, -180 to 180); 0 is used\n"},
      {"x\n500 1 0 -inf\n", 7.5f, 0,
       " line 2: \"0\" is not a guide rate (\"/s, above 0); the default 7.5\"/s is used\n"
       "@ line 2: \"-inf\" is not a camera angle (degrees, -180 to 180); 0 is used\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    writeFile("guider.cfg", c.text);
    Rig rig;
    St4Guider* g = load(rig);
    std::string expected;
    if (*c.message) {
      expected = here("guider.cfg") + c.message;
      for (std::size_t at; (at = expected.find('@')) != std::string::npos;)
        expected.replace(at, 1, here("guider.cfg"));
    }
    EXPECT_EQ(rig.err(), expected);
    EXPECT_FLOAT_EQ(g->guideRate, c.rate);
    EXPECT_DOUBLE_EQ(cameraAngle_, c.angle);
    EXPECT_EQ(g->focalLength, 500);
    St4Guider::destroy(g);
  }
}

// A number is a token between blanks: one that reads only in part (a
// decimal comma, a fraction where a whole number goes) is named with its
// line, and the default, or nothing, is taken for it.
TEST_F(Configuration, ANumberThatDoesNotReadWholeIsNamedWithItsLine) {
  struct Case {
    const char* text;
    int focal, orientation;
    float rate;
    double angle;
    const char* message;  // after the full path
  } cases[] = {
      {"x\n500 1 7,5 12\n", 500, 1, 7.5f, 12,
       " line 2: \"7,5\" is not a guide rate (\"/s, above 0, with a decimal point); the default 7.5\"/s is used\n"},
      {"x\n500 1 7.5 12,5\n", 500, 1, 7.5f, 0,
       " line 2: \"12,5\" is not a camera angle (degrees, -180 to 180, with a decimal point); 0 is used\n"},
      {"x\n500 1.5 12\n", 500, 0, 12.0f, 0,
       " line 2: \"1.5\" is not an orientation (a whole number 1-4); found \"500 1.5 12\"\n"},
      {"x\n500\n2, 12\n", 500, 0, 12.0f, 0,
       " line 3: \"2,\" is not an orientation (a whole number 1-4); found \"2, 12\"\n"},
      {"x\n500.5 1\n", 0, 0, 7.5f, 0, " line 2: \"500.5\" is not a focal length (whole mm); found \"500.5 1\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    writeFile("guider.cfg", c.text);
    Rig rig;
    St4Guider* g = load(rig);
    EXPECT_EQ(rig.err(), here("guider.cfg") + c.message);
    EXPECT_EQ(g->focalLength, c.focal);
    EXPECT_EQ(g->orientation, c.orientation);
    EXPECT_FLOAT_EQ(g->guideRate, c.rate);
    EXPECT_DOUBLE_EQ(cameraAngle_, c.angle);
    St4Guider::destroy(g);
  }
}

TEST_F(Configuration, NameIsMatchedWithoutRegardToCase) {
  writeFile("GUIDER.CFG", "x\n1000 2\n");
  {
    // The inner block ends this Rig before the next one is made.
    Rig rig;
    St4Guider* g = load(rig);
    EXPECT_EQ(rig.err(), "");
    EXPECT_EQ(g->focalLength, 1000);
    St4Guider::destroy(g);
  }
  // The exact name wins over any other spelling.
  writeFile("guider.cfg", "x\n500 4\n");
  {
    Rig rig;
    St4Guider* g = load(rig);
    // Both spellings are now in the directory. 1000 here would mean that GUIDER.CFG was read
    // instead.
    EXPECT_EQ(g->focalLength, 500);
    EXPECT_EQ(g->orientation, 4);
    St4Guider::destroy(g);
  }
}

TEST_F(Configuration, DirectoryNamedLikeTheFileIsNoConfiguration) {
  ASSERT_EQ(mkdir("Guider.Cfg", 0700), 0);
  Rig rig;
  St4Guider* g = load(rig);
  // The name is matched, so the message is not the "looked for" one of a missing file: it gives
  // the spelling found on disk and the system's reason.
  EXPECT_EQ(rig.err(), "Cant open Guider.CFG.\ncannot read " + here("Guider.Cfg") + ": Is a directory\n");
  EXPECT_TRUE(rig.sent().empty());
  St4Guider::destroy(g);
  rmdir("Guider.Cfg");
}

TEST_F(Configuration, StartUpShowsTheSetUpBeforeTheCommandLoop) {
  writeFile("guider.cfg", "x\n1000 2\n");
  Rig rig;
  rig.keys().type("q");
  EXPECT_EQ(testing_support::runProgram(), 0);
  const std::string out = rig.outAfterClear();
  const std::string expected = "Zorvath....\nST4 Firmware Version:36\n" + block(1000, 3, 2) + kReplyLine +
                               "\n\n OK, now in guider mode, select command\n";
  EXPECT_EQ(out.substr(0, expected.size()), expected);
}

}  // namespace

// The example shipped for `make run` must read as what it says: a 500 mm
// guide scope and orientation 1 (a first line over 79 characters would not).
TEST_F(Configuration, ShippedExampleReadsAsFiveHundredMillimetresOrientationOne) {
  const char* source = ZORVATH_SOURCE_DIR;
  std::FILE* in = std::fopen((std::string(source) + "/examples/guider.cfg").c_str(), "r");
  ASSERT_NE(in, nullptr);
  std::string text;
  for (int c; (c = std::fgetc(in)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(in);
  writeFile("guider.cfg", text);
  Rig rig;
  St4Guider* g = load(rig);
  EXPECT_EQ(rig.out(), "ST4 Firmware Version:36\n" + block(500, 6, 1) + kReplyLine);
  EXPECT_EQ(rig.err(), "");
  St4Guider::destroy(g);
}

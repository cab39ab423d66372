// guider.cfg rewritten by a calibration: the numbers line replaced, all
// else kept, the file replaced whole by a rename, its mode kept, and what
// was written read back as the program reads it at start-up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "guider/st4_guider.h"
#include "tests/support/temp_dir.h"

namespace {

// Pins down what writeGuiderConfigValues does to a file on disk. The fixture gives each test a
// temporary directory and makes it the current one, so the bare relative names used by the writer,
// the reader and the system calls all meet there. A test writes a starting file, calls the writer
// with an orientation, a guide rate and a camera angle, then compares the exact bytes and the
// directory's entries. Successful calls describe the change in one string, and refused ones
// explain themselves in the other.
class ConfigFile : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test writes its files into the
  // directory the run was started from.
  void SetUp() override { ASSERT_TRUE(dir_.enter()); }
  testing_support::TempDir dir_{"config-file"};
};

TEST_F(ConfigFile, TheNumbersLineIsRewrittenAndReadBack) {
  struct Case {
    const char* what;
    const char* before;
    const char* after;
    // Counted from 1, the line where the numbers begin: 3 when a title and an empty line precede
    // them.
    int line;
  };
  // In each row 500 is kept and the rest replaced: orientation 3, the rate with two decimals, the
  // angle with one. Numbers spread over two lines end up on one.
  const Case cases[] = {
      {"two numbers", "my guide scope\n500 1\n", "my guide scope\n500 3 12.14 12.0\n", 2},
      {"three numbers", "my guide scope\n500 1 7.5\n", "my guide scope\n500 3 12.14 12.0\n", 2},
      {"four numbers", "my guide scope\n500 2 7.5 -3.5\n", "my guide scope\n500 3 12.14 12.0\n", 2},
      {"a note after them kept", "t\n500 1 7.5 # the 80 mm finder\nnight of 12 May\n",
       "t\n500 3 12.14 12.0 # the 80 mm finder\nnight of 12 May\n", 2},
      {"on two lines, below an empty one", "t\n\n500\n1\nnotes\n", "t\n\n500 3 12.14 12.0\nnotes\n", 3},
      {"DOS line ends", "t\r\n500 1\r\n", "t\r\n500 3 12.14 12.0\r\n", 2},
      {"no line end at the end", "t\n500 1", "t\n500 3 12.14 12.0", 2},
      {"a title of 79 characters", "0123456789012345678901234567890123456789012345678901234567890123456789012345678\n500 1\n",
       "0123456789012345678901234567890123456789012345678901234567890123456789012345678\n500 3 12.14 12.0\n", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(dir_.write("guider.cfg", c.before));
    std::string written, error;
    ASSERT_TRUE(guider::writeGuiderConfigValues(3, 12.14, 12.0, written, error)) << error;
    EXPECT_EQ(dir_.read("guider.cfg"), c.after);
    EXPECT_NE(written.find("guider.cfg line " + std::to_string(c.line) + ": 500 3 12.14 12.0"), std::string::npos)
        << written;
    guider::GuiderConfig back;
    ASSERT_TRUE(guider::readGuiderConfig(back));
    EXPECT_EQ(back.focalLength, 500);
    EXPECT_EQ(back.orientation, 3);
    EXPECT_FLOAT_EQ(back.guideRate, 12.14f);
    EXPECT_TRUE(back.hasCameraAngle);
    EXPECT_DOUBLE_EQ(back.cameraAngle, 12.0);
    EXPECT_FALSE(back.guideRateRefused || back.cameraAngleRefused);
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"guider.cfg"}) << "nothing left beside it";
  }
}

TEST_F(ConfigFile, ReplacedByARenameWithItsModeKept) {
  ASSERT_TRUE(dir_.write("guider.cfg", "t\n500 1\n"));
  // 0640 differs from the 0644 a new file commonly gets, so a mode that was not carried over would
  // show.
  ASSERT_EQ(::chmod("guider.cfg", 0640), 0);
  struct stat before, after;
  ASSERT_EQ(::stat("guider.cfg", &before), 0);
  std::string written, error;
  // With one decimal, -0.01 rounds to zero but would ordinarily print with its minus sign.
  ASSERT_TRUE(guider::writeGuiderConfigValues(2, 7.25, -0.01, written, error)) << error;
  ASSERT_EQ(::stat("guider.cfg", &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  // A new file took the old one's name: the old one was never half written.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(dir_.read("guider.cfg"), "t\n500 2 7.25 0.0\n") << "never -0.0";
}

TEST_F(ConfigFile, ALinkStaysALinkAndAnUpperCaseNameItsName) {
  ASSERT_TRUE(dir_.write("scope-a.cfg", "t\n500 1\n"));
  ASSERT_EQ(::symlink("scope-a.cfg", "guider.cfg"), 0);
  std::string written, error;
  ASSERT_TRUE(guider::writeGuiderConfigValues(4, 10, 5, written, error)) << error;
  struct stat st;
  // lstat examines the link itself; stat would follow it and report a regular file either way.
  ASSERT_EQ(::lstat("guider.cfg", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(dir_.read("scope-a.cfg"), "t\n500 4 10.00 5.0\n");
  // Both names must go, or the entry list below would hold more than the upper-case file.
  ASSERT_EQ(::unlink("guider.cfg"), 0);
  ASSERT_EQ(::unlink("scope-a.cfg"), 0);

  ASSERT_TRUE(dir_.write("GUIDER.CFG", "t\n500 1\n"));
  ASSERT_TRUE(guider::writeGuiderConfigValues(1, 10, 5, written, error)) << error;
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{"GUIDER.CFG"});
  EXPECT_EQ(dir_.read("GUIDER.CFG"), "t\n500 1 10.00 5.0\n");
}

TEST_F(ConfigFile, WhatCannotBeRewrittenIsLeftAsItWas) {
  struct Case {
    const char* what;
    const char* file;  // null: no guider.cfg
    const char* error;
  };
  // A focal length of 0 counts as none. The last row's first line has 86 characters, 80 digits and
  // then the numbers, so it is refused.
  const Case cases[] = {
      {"no file", nullptr, "cannot open "},
      {"no focal length", "t\n0 1\n", " gives no focal length to keep"},
      {"no numbers at all", "t\n", " gives no focal length to keep"},
      {"numbers within a long title line",
       "01234567890123456789012345678901234567890123456789012345678901234567890123456789 500 1\n",
       "'s first line is longer than 79 characters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink("guider.cfg");
    // With a null file the directory stays empty, the previous case's file having just been
    // unlinked.
    if (c.file) {
      ASSERT_TRUE(dir_.write("guider.cfg", c.file));
    }
    std::string written, error;
    EXPECT_FALSE(guider::writeGuiderConfigValues(3, 12.14, 12.0, written, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    if (c.file) {
      EXPECT_EQ(dir_.read("guider.cfg"), c.file);
    }
    // A refused call must neither create guider.cfg nor leave a second file beside it.
    EXPECT_EQ(dir_.entries().size(), c.file ? 1u : 0u);
  }
}

}  // namespace

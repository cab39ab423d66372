// guider.cfg rewritten by a calibration: the numbers line replaced, all
// else kept, the file replaced whole by a rename, its mode kept, and what
// was written read back as the program reads it at start-up.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "guider/st4_guider.h"
#include "host/records/guider_file.h"
#include "tests/support/temp_dir.h"

using namespace std::string_literals;

namespace {

// Runs the guider.cfg reading and saving code on real files in a temporary folder and checks the
// bytes, inode, mode, owner and folder listing that result. A test lays down a starting file
// through the fixture's dir_, saves new numbers over it, and compares the folder with what it
// should hold. The fixture enters the folder first, because the file is reached by its bare name
// in the current directory. Tests with a table run their cases one after another in that same
// folder, so a case sets up its own file again. The last test needs no file: it hands the write
// loop a scripted writer.
class ConfigFile : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the bare-name chmod, chown and
  // unlink calls below cannot act on some other folder.
  void SetUp() override { ASSERT_TRUE(dir_.enter()); }
  testing_support::TempDir dir_{"config-file"};
};

// The focal length is not passed to the save, so the 500 in the result has to come from the old
// file. The rate is written with two decimals and the angle with one, whatever the old line held.
TEST_F(ConfigFile, TheNumbersLineIsRewrittenAndReadBack) {
  struct Case {
    const char* what;
    const char* before;
    const char* after;
    // Counted from 1: the line where the numbers begin, which is 3 when an empty line follows the
    // title.
    int line;
  };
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
    ASSERT_TRUE(host::writeGuiderConfigValues(3, 12.14, 12.0, written, error)) << error;
    EXPECT_EQ(dir_.read("guider.cfg"), c.after);
    EXPECT_NE(written.find("guider.cfg line " + std::to_string(c.line) + ": 500 3 12.14 12.0"), std::string::npos)
        << written;
    guider::GuiderConfig back;
    ASSERT_TRUE(host::readGuiderConfig(back));
    EXPECT_EQ(back.focalLength, 500);
    EXPECT_EQ(back.orientation, 3);
    // Compared as floats because 12.14 has no exact binary form; 12.0 has one.
    EXPECT_FLOAT_EQ(back.guideRate, 12.14f);
    EXPECT_TRUE(back.hasCameraAngle);
    EXPECT_DOUBLE_EQ(back.cameraAngle, 12.0);
    EXPECT_FALSE(back.guideRateRefused || back.cameraAngleRefused);
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"guider.cfg"}) << "nothing left beside it";
  }
}

TEST_F(ConfigFile, ReplacedByARenameWithItsModeKept) {
  ASSERT_TRUE(dir_.write("guider.cfg", "t\n500 1\n"));
  // A mode unlike the usual 0644 of a new file, so that a replacement made with default
  // permissions would show.
  ASSERT_EQ(::chmod("guider.cfg", 0640), 0);
  struct stat before, after;
  ASSERT_EQ(::stat("guider.cfg", &before), 0);
  std::string written, error;
  // At one decimal -0.01 rounds to zero, where plain formatting would keep the minus sign.
  ASSERT_TRUE(host::writeGuiderConfigValues(2, 7.25, -0.01, written, error)) << error;
  ASSERT_EQ(::stat("guider.cfg", &after), 0);
  // The mask drops the file type bits and leaves the permission, setuid, setgid and sticky bits.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  // A new file took the old one's name: the old one was never half written.
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(dir_.read("guider.cfg"), "t\n500 2 7.25 0.0\n") << "never -0.0";
}

TEST_F(ConfigFile, ALinkStaysALinkAndAnUpperCaseNameItsName) {
  ASSERT_TRUE(dir_.write("scope-a.cfg", "t\n500 1\n"));
  ASSERT_EQ(::symlink("scope-a.cfg", "guider.cfg"), 0);
  std::string written, error;
  ASSERT_TRUE(host::writeGuiderConfigValues(4, 10, 5, written, error)) << error;
  struct stat st;
  // lstat looks at the link itself; stat would follow it to scope-a.cfg, and the link test below
  // would fail even with the link in place.
  ASSERT_EQ(::lstat("guider.cfg", &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(dir_.read("scope-a.cfg"), "t\n500 4 10.00 5.0\n");
  // Both names go, so that GUIDER.CFG is the one file in the folder and the listing below shows
  // whether a save adds a lower-case name beside it.
  ASSERT_EQ(::unlink("guider.cfg"), 0);
  ASSERT_EQ(::unlink("scope-a.cfg"), 0);

  ASSERT_TRUE(dir_.write("GUIDER.CFG", "t\n500 1\n"));
  ASSERT_TRUE(host::writeGuiderConfigValues(1, 10, 5, written, error)) << error;
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{"GUIDER.CFG"});
  EXPECT_EQ(dir_.read("GUIDER.CFG"), "t\n500 1 10.00 5.0\n");
}

TEST_F(ConfigFile, WhatCannotBeRewrittenIsLeftAsItWas) {
  struct Case {
    const char* what;
    const char* file;  // null: no guider.cfg
    const char* error;
  };
  // A focal length of 0 counts as none, just like a file with no numbers. In the last case "500 1"
  // stands on the title line itself, beyond its 79th character.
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
    if (c.file) {
      ASSERT_TRUE(dir_.write("guider.cfg", c.file));
    }
    std::string written, error;
    EXPECT_FALSE(host::writeGuiderConfigValues(3, 12.14, 12.0, written, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    if (c.file) {
      EXPECT_EQ(dir_.read("guider.cfg"), c.file);
    }
    // With no file to start from the folder must stay empty: a refused save creates nothing.
    EXPECT_EQ(dir_.entries().size(), c.file ? 1u : 0u);
  }
}

// Bytes a text editor never shows are the file's too: a NUL byte, a
// carriage return, a title of the longest line start-up skips.
TEST_F(ConfigFile, EveryByteOutsideTheNumbersLineIsKept) {
  const std::string title79(79, 't');
  // 5 letters, the NUL and 73 fillers make 79. The s suffix and the separate '\0' build it piece
  // by piece, since a plain C string would end at the NUL.
  const std::string nulTitle79 = "scope"s + '\0' + std::string(73, 't');
  ASSERT_EQ(nulTitle79.size(), 79u);
  struct Case {
    const char* what;
    // std::string rather than const char*, because the texts hold NUL bytes: as a C string "note\0
    // more" would be written and compared as "note".
    std::string before, after;
  };
  // In the last case the old 7.5 and 2 are replaced as the rate and the angle, and everything from
  // the blank before "note" to the line end stays.
  const Case cases[] = {
      {"a NUL byte on a later line", "t\n500 1\nnote\0 more\n"s, "t\n500 3 12.14 12.0\nnote\0 more\n"s},
      {"a NUL byte after the numbers", "t\n500 1 # x\0y\n"s, "t\n500 3 12.14 12.0 # x\0y\n"s},
      {"a NUL byte in the title", "my\0scope\n500 1\n"s, "my\0scope\n500 3 12.14 12.0\n"s},
      {"a 79-character title with a NUL", nulTitle79 + "\n500 1\n", nulTitle79 + "\n500 3 12.14 12.0\n"},
      {"a 79-character title with CRLF", title79 + "\r\n500 1\r\nend\r\n",
       title79 + "\r\n500 3 12.14 12.0\r\nend\r\n"},
      {"blanks and a carriage return after the note", "t\n500 1 7.5 2 note \t\r\n", "t\n500 3 12.14 12.0 note \t\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(dir_.write("guider.cfg", c.before));
    // Read before the save too, so that a start file the reader cannot take is told apart from a
    // save that spoils it.
    guider::GuiderConfig first;
    ASSERT_TRUE(host::readGuiderConfig(first));
    ASSERT_EQ(first.focalLength, 500) << "start-up reads it well";
    EXPECT_EQ(first.focalLine, 2);
    std::string written, error;
    ASSERT_TRUE(host::writeGuiderConfigValues(3, 12.14, 12.0, written, error)) << error;
    EXPECT_EQ(dir_.read("guider.cfg"), c.after);
    EXPECT_NE(written.find("guider.cfg line 2: 500 3 12.14 12.0"), std::string::npos) << written;
    guider::GuiderConfig back;
    ASSERT_TRUE(host::readGuiderConfig(back));
    EXPECT_EQ(back.orientation, 3);
    EXPECT_FLOAT_EQ(back.guideRate, 12.14f);
    EXPECT_DOUBLE_EQ(back.cameraAngle, 12.0);
  }
}

// A number is a token between blanks: one that reads only in part is not
// the number written, and its line is not rewritten.
TEST_F(ConfigFile, ALineWithANumberThatDoesNotReadWholeIsNotRewritten) {
  struct Case {
    const char* file;
    const char* error;
  };
  const Case cases[] = {
      {"t\n500 1 7,5 12\n", " line 2 holds \"7,5\", which does not read whole as a guide rate"},
      {"t\n500 1.5 12\n", " line 2 holds \"1.5\", which does not read whole as an orientation"},
      {"t\n500\n1 12 7,5\n", " line 3 holds \"7,5\", which does not read whole as a camera angle"},
      {"t\n500.5 1\n", " gives no focal length to keep"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(dir_.write("guider.cfg", c.file));
    std::string written, error;
    EXPECT_FALSE(host::writeGuiderConfigValues(3, 12.14, 12.0, written, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(dir_.read("guider.cfg"), c.file);
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"guider.cfg"});
  }
}

// The file lent to the program is read once, when it is made: an edit of
// guider.cfg later is not seen, a save is (the reading is the saved file's),
// and a save refused leaves the reading as it was.
TEST_F(ConfigFile, TheLentFileIsReadOnceAndHoldsWhatASaveWrote) {
  struct Case {
    const char* what;
    const char* file;
    bool makeReadOnly;
    bool saved;
    int orientation;  // what the reading holds after the save
    double angle;
  };
  const Case cases[] = {
      {"saved", "t\n500 1\n", false, true, 3, 12.0},
      {"refused", "t\n500 1\n", true, false, 1, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(dir_.write("guider.cfg", c.file));
    ASSERT_EQ(::chmod("guider.cfg", 0644), 0);
    // Made after the file is in place, because the reading is taken at construction; a new object
    // is needed for each case.
    host::GuiderFile file;
    ASSERT_TRUE(file.config().opened);
    EXPECT_EQ(file.config().orientationValue, 1);
    // Edited behind the program's back: the reading stays start-up's.
    ASSERT_TRUE(dir_.write("guider.cfg", "t\n500 2\n"));
    EXPECT_EQ(file.config().orientationValue, 1);
    // The starting text goes back before the save, so the bytes compared at the end do not depend
    // on the edit made in between.
    ASSERT_TRUE(dir_.write("guider.cfg", c.file));
    if (c.makeReadOnly) {
      ASSERT_EQ(::chmod("guider.cfg", 0444), 0);
    }
    std::string written, error;
    EXPECT_EQ(file.save(3, 12.14, 12.0, written, error), c.saved) << error;
    EXPECT_EQ(file.config().orientationValue, c.orientation);
    // The starting file has no camera angle, so the reading has one exactly when the save went
    // through.
    EXPECT_EQ(file.config().hasCameraAngle, c.saved);
    EXPECT_DOUBLE_EQ(file.config().cameraAngle, c.angle);
    EXPECT_EQ(dir_.read("guider.cfg"), c.saved ? "t\n500 3 12.14 12.0\n" : c.file);
    // Made writable again for the next case, which writes over the same file; without root, mode
    // 0444 would stop that write.
    ASSERT_EQ(::chmod("guider.cfg", 0644), 0);
  }
}

// No guider.cfg: the reading says it was not opened, and why.
TEST_F(ConfigFile, TheLentFileOfAFolderWithoutOneIsNotOpened) {
  host::GuiderFile file;
  EXPECT_FALSE(file.config().opened);
  EXPECT_EQ(file.config().openError, ENOENT);
  EXPECT_EQ(file.config().path, dir_.file("guider.cfg"));
  std::string written, error;
  // The save goes to the disk again and fails for the same reason, with the full path in its
  // message.
  EXPECT_FALSE(file.save(3, 12.14, 12.0, written, error));
  EXPECT_NE(error.find("cannot open " + dir_.file("guider.cfg")), std::string::npos) << error;
}

TEST_F(ConfigFile, TwoNamesAreNotSplitAndOwnerGroupAndModeStay) {
  ASSERT_TRUE(dir_.write("guider.cfg", "t\n500 1\n"));
  // A rename would give guider.cfg a new inode and leave scope-b.cfg with the old text, so a file
  // with two names is refused.
  ASSERT_EQ(::link("guider.cfg", "scope-b.cfg"), 0);
  struct stat before, after;
  ASSERT_EQ(::stat("guider.cfg", &before), 0);
  std::string written, error;
  EXPECT_FALSE(host::writeGuiderConfigValues(3, 12.14, 12.0, written, error));
  EXPECT_NE(error.find("guider.cfg has 2 names (hard links)"), std::string::npos) << error;
  ASSERT_EQ(::stat("scope-b.cfg", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(dir_.read("guider.cfg"), "t\n500 1\n");
  // Back to one name, so the save further down is not refused for its links.
  ASSERT_EQ(::unlink("scope-b.cfg"), 0);

  // Root may give the new file its owner and group: another user's file
  // stays that user's.
  if (::geteuid() != 0) GTEST_SKIP() << "the owner is given only by root";
  ASSERT_EQ(::chown("guider.cfg", 65534, 65534), 0);
  ASSERT_EQ(::chmod("guider.cfg", 0660), 0);
  ASSERT_TRUE(host::writeGuiderConfigValues(3, 12.14, 12.0, written, error)) << error;
  ASSERT_EQ(::stat("guider.cfg", &after), 0);
  EXPECT_EQ(after.st_uid, 65534u);
  EXPECT_EQ(after.st_gid, 65534u);
  EXPECT_EQ(after.st_mode & 07777, 0660u);
}

// What writeGuiderConfigValues says, run by another user in a child (the
// tests run as root): "ok" or its error, through a pipe.
std::string saveAs(uid_t uid) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    std::string said;
    // The group goes first: once setuid has given up root, the process may no longer change its
    // group.
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) {
      said = "setuid failed";
    } else {
      std::string written, error;
      said = host::writeGuiderConfigValues(3, 12.14, 12.0, written, error) ? "ok" : error;
    }
    // The child leaves by _exit after this, so it neither goes on with the test program nor
    // flushes output buffers copied from the parent.
    const ssize_t n = ::write(pipeEnds[1], said.data(), said.size());
    ::_exit(n == static_cast<ssize_t>(said.size()) ? 0 : 1);
  }
  ::close(pipeEnds[1]);
  std::string said;
  char chunk[512];
  for (ssize_t n; (n = ::read(pipeEnds[0], chunk, sizeof chunk)) != 0;) {
    // A signal that interrupts the read is no end of the answer, so the read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    said.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(pipeEnds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return said;
}

TEST_F(ConfigFile, AFileThisUserMayNotWriteIsNotReplaced) {
  // Root first, in this process: a file no one may write stays so.
  ASSERT_TRUE(dir_.write("guider.cfg", "t\n500 1\n"));
  // Permission bits do not hold root back, so when run as root the refusal has to come from a look
  // at the mode, not from a failed open.
  ASSERT_EQ(::chmod("guider.cfg", 0444), 0);
  struct stat before, after;
  ASSERT_EQ(::stat("guider.cfg", &before), 0);
  std::string written, error;
  EXPECT_FALSE(host::writeGuiderConfigValues(3, 12.14, 12.0, written, error));
  EXPECT_NE(error.find("guider.cfg is read-only (mode 0444)"), std::string::npos) << error;
  ASSERT_EQ(::stat("guider.cfg", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(dir_.read("guider.cfg"), "t\n500 1\n");
  ASSERT_EQ(::chmod("guider.cfg", 0644), 0);

  if (::geteuid() != 0) GTEST_SKIP() << "another user is tried only from root";
  // Another user, in a folder it may write (so the rename would go round
  // the file's own permission).
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);
  struct Case {
    const char* what;
    uid_t owner;
    mode_t mode;
    const char* said;  // the start of the error, or "ok"
  };
  // Of the four, the last alone is saved: the user owns the file and may write it, so the new file
  // keeps its owner. In the third the user may write the file, but a file it makes would belong to
  // 65534 instead of 0.
  const Case cases[] = {
      {"its own file, mode 444", kNobody, 0444, "is read-only (mode 0444)"},
      {"root's file, mode 644", 0, 0644, "may not be written by this user (mode 0644, owner 0): Permission denied"},
      {"root's file, mode 666: the new file would be the user's", 0, 0666,
       "a new " /* ... would not keep its owner and group */},
      {"its own file, mode 600", kNobody, 0600, "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case makes the file anew, after the unlink at the end of the one before, so no owner or
    // mode carries over.
    ASSERT_TRUE(dir_.write("guider.cfg", "t\n500 1\n"));
    ASSERT_EQ(::chown("guider.cfg", c.owner, c.owner), 0);
    ASSERT_EQ(::chmod("guider.cfg", c.mode), 0);
    ASSERT_EQ(::stat("guider.cfg", &before), 0);
    const std::string said = saveAs(kNobody);
    ASSERT_EQ(::stat("guider.cfg", &after), 0);
    EXPECT_EQ(after.st_uid, c.owner);
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(dir_.entries(), std::vector<std::string>{"guider.cfg"}) << "nothing left beside it";
    if (std::strcmp(c.said, "ok") == 0) {
      EXPECT_EQ(said, "ok");
      EXPECT_EQ(dir_.read("guider.cfg"), "t\n500 3 12.14 12.0\n");
    } else {
      EXPECT_NE(said.find(c.said), std::string::npos) << said;
      // The same inode shows that the file was not even replaced by an equal copy.
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(dir_.read("guider.cfg"), "t\n500 1\n");
    }
    ASSERT_EQ(::unlink("guider.cfg"), 0);
  }
}

// The write loop: a signal (EINTR) and a part written are no failure; a
// write that fails or takes nothing is.
TEST(ConfigWrite, GoesOnAfterASignalAndAPartWritten) {
  struct Case {
    const char* what;
    // One answer is used up by each call of the writer. The text is 9 bytes long, so 2, 3 and 4
    // finish it, while 4 followed by -ENOSPC leaves 5 unwritten.
    std::vector<long> answers;  // a count, or -errno
    bool ok;
    int error;
  };
  const Case cases[] = {
      {"all at once", {9}, true, 0},
      {"a signal first", {-EINTR, 9}, true, 0},
      {"in parts with signals between", {2, -EINTR, -EINTR, 3, 4}, true, 0},
      {"a full disk", {4, -ENOSPC}, false, ENOSPC},
      {"nothing taken", {0}, false, EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    std::size_t call = 0;
    // Cleared so that an error left by an earlier case cannot pass for this one's. A writer that
    // answers 0 sets no errno here, so the EIO expected then comes from writeAllOf.
    errno = 0;
    const bool ok = host::writeAllOf("500 1 2.0", [&](const char* bytes, std::size_t size) -> long {
      // Past the end of the script the writer fails, so a loop that asks too often ends instead of
      // running on.
      const long answer = call < c.answers.size() ? c.answers[call++] : -EIO;
      if (answer < 0) {
        errno = static_cast<int>(-answer);
        return -1;
      }
      // Takes no more than was offered, as write does, and so does not read past the end of the
      // text. Bytes sent twice or skipped after a part written would show in out.
      const std::size_t n = std::min(size, static_cast<std::size_t>(answer));
      out.append(bytes, n);
      return static_cast<long>(n);
    });
    EXPECT_EQ(ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(out, "500 1 2.0");
    } else {
      EXPECT_EQ(errno, c.error);
    }
  }
}

}  // namespace

// The files a session writes, given paths that are no ordinary files: a
// device node, a FIFO, a socket, a symbolic link. A picture or a log is
// refused anything but a regular file (or nothing yet) before the camera
// is asked anything, and the node is left as it was; a link is followed.
// A trace may also go to a FIFO or a character device given on purpose,
// written in place. An output that fails is said once and ends the
// session with status 1.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/program/host_options.h"
#include "host/program/snap_mode.h"
#include "host/records/snap.h"
#include "tests/support/programs.h"
#include "tests/support/rig.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::TempDir;

bool makeSocket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::copy(path.begin(), path.end(), addr.sun_path);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);  // the node stays
  return ok;
}

// A character device like /dev/null (1, 3), made where the test says.
bool makeDeviceNode(const std::string& path) {
  return ::mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

mode_t kindOf(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    binary_ = testing_support::builtProgram("zorvath");
    ASSERT_EQ(access(binary_.c_str(), X_OK), 0) << binary_ << " is not built";
    ASSERT_TRUE(dir_.ok() && outputs_.ok());
    ASSERT_EQ(::mkfifo(dir_.file("fifo").c_str(), 0644), 0);
    ASSERT_TRUE(makeSocket(dir_.file("sock")));
    // The same for --snap, which takes only picture names.
    ASSERT_EQ(::mkfifo(dir_.file("fifo.pgm").c_str(), 0644), 0);
    ASSERT_TRUE(makeSocket(dir_.file("sock.fits")));
  }
  // zorvath in the folder with `args` and `keys` as its input; output to
  // files outside it unless `stdoutTo` says otherwise.
  int run(const std::string& args, const std::string& keys = "", const std::string& stdoutTo = "") {
    if (!outputs_.write("keys", keys)) return -1;
    std::string out = stdoutTo.empty() ? "'" + outputs_.file("out") + "'" : stdoutTo;
    // On the virtual clock: a loaded machine changes nothing in what the
    // simulated camera answers.
    std::string cmd = "cd '" + dir_.path() + "' && " + testing_support::kVirtualClock + " '" + binary_ + "' " +
                      args + " <'" +
                      outputs_.file("keys") + "' >" + out + " 2>'" + outputs_.file("err") + "'";
    int status = std::system(cmd.c_str());
    out_ = outputs_.read("out");
    err_ = outputs_.read("err");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // What start-up says without a guider.cfg in the folder: the program
  // runs from the tree's build, so the tree's example is named too.
  std::string noConfig() const {
    return "Cant open Guider.CFG.\nlooked for " + dir_.file("guider.cfg") +
           "\n  (a title line, then focal length in mm and orientation 1-4: see man zorvath\n"
           "  and /usr/share/doc/zorvath/examples/guider.cfg, or in this source tree\n"
           "  " ZORVATH_SOURCE_DIR "/examples/guider.cfg)\n";
  }
  std::string binary_, out_, err_;
  TempDir dir_{"outfiles"};
  TempDir outputs_{"outfiles-out"};
};

TEST_F(OutputFiles, NoPictureOrLogOntoAFifoOrASocketAndATraceNotOntoASocket) {
  const struct {
    const char* args;
    const char* node;
    const char* message;
  } cases[] = {
      {"--snap fifo.pgm", "fifo.pgm", "zorvath: cannot write fifo.pgm: it is a FIFO, not a regular file\n"},
      {"--snap sock.fits", "sock.fits", "zorvath: cannot write sock.fits: it is a socket, not a regular file\n"},
      {"--log fifo", "fifo", "zorvath: cannot open log file fifo: it is a FIFO, not a regular file\n"},
      {"--log sock", "sock", "zorvath: cannot open log file sock: it is a socket, not a regular file\n"},
      {"--trace sock", "sock", "zorvath: cannot open trace file sock: it is a socket, not a file\n"},
      // A FIFO is a trace's on purpose, but one nobody reads yet is said
      // at once, not waited on in silence.
      {"--trace fifo", "fifo", "zorvath: cannot open trace file fifo: no reader on FIFO\n"},
      // Refused before the trace is begun: no trace file either.
      {"--trace trace --snap=fifo.pgm", "fifo.pgm",
       "zorvath: cannot write fifo.pgm: it is a FIFO, not a regular file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    mode_t before = kindOf(dir_.file(c.node));
    EXPECT_EQ(run(c.args, "Q"), 1);  // a FIFO nobody reads must not hang it either
    EXPECT_EQ(err_, c.message);
    EXPECT_EQ(out_, "");  // nothing started
    EXPECT_EQ(kindOf(dir_.file(c.node)), before);
    EXPECT_EQ(dir_.entries(), (std::vector<std::string>{"fifo", "fifo.pgm", "sock", "sock.fits"}));
  }
}

// As root a careless rename or O_TRUNC would make this a regular file.
TEST_F(OutputFiles, ADeviceNodeIsNoPictureAndNoLogButATraceMayGoThere) {
  const std::string node = dir_.file("null.pgm");
  if (!makeDeviceNode(node)) GTEST_SKIP() << "mknod needs root: " << std::strerror(errno);
  EXPECT_EQ(run("--snap null.pgm"), 1);
  EXPECT_EQ(err_, "zorvath: cannot write null.pgm: it is a character device, not a regular file\n");
  EXPECT_EQ(kindOf(node), static_cast<mode_t>(S_IFCHR));
  EXPECT_EQ(run("--log null.pgm", "Q"), 1);
  EXPECT_EQ(err_, "zorvath: cannot open log file null.pgm: it is a character device, not a regular file\n");
  EXPECT_EQ(kindOf(node), static_cast<mode_t>(S_IFCHR));
  // A character device given to --trace on purpose is written, not replaced.
  EXPECT_EQ(run("--trace null.pgm", "Q"), 0) << err_;
  EXPECT_EQ(err_, noConfig());
  EXPECT_EQ(kindOf(node), static_cast<mode_t>(S_IFCHR));
}

// The picture goes where the link leads: the target is replaced by the
// picture, made beside it (not beside the link), and the link stays.
TEST(SnapThroughALink, WritesTheTargetAndKeepsTheLink) {
  TempDir dir{"snaplink"};
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(::mkdir(dir.file("pictures").c_str(), 0755), 0);
  ASSERT_TRUE(dir.write("pictures/field.pgm", "an older picture"));
  ASSERT_EQ(::mkdir(dir.file("links").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("../pictures/field.pgm", dir.file("links/latest.pgm").c_str()), 0);
  ASSERT_TRUE(dir.enter());
  testing_support::Rig rig;
  host::HostOptions o;
  o.snapPath = "links/latest.pgm";
  ASSERT_EQ(host::runSnap(o, false), 0) << rig.err();
  EXPECT_EQ(kindOf(dir.file("links/latest.pgm")), static_cast<mode_t>(S_IFLNK));
  char link[256] = {};
  ASSERT_GT(::readlink(dir.file("links/latest.pgm").c_str(), link, sizeof link - 1), 0);
  EXPECT_STREQ(link, "../pictures/field.pgm");
  std::string picture = dir.read("pictures/field.pgm");
  EXPECT_EQ(picture.rfind("P5\n192 165\n255\n", 0), 0u);
  EXPECT_EQ(picture.size(), std::string("P5\n192 165\n255\n").size() + 192u * 165u);
  // No temporary file left anywhere.
  EXPECT_EQ(namesIn(dir.file("pictures")), std::vector<std::string>{"field.pgm"});
  EXPECT_EQ(namesIn(dir.file("links")), std::vector<std::string>{"latest.pgm"});
}

TEST(SnapThroughALink, WhereTheTargetIsNoRegularFileNothingIsAsked) {
  TempDir dir{"snaplink"};
  ASSERT_TRUE(dir.ok());
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("fifo", dir.file("link").c_str()), 0);
  ASSERT_EQ(::symlink("link", dir.file("link2").c_str()), 0);
  ASSERT_EQ(::symlink("loop", dir.file("loop").c_str()), 0);
  testing_support::Rig rig;
  const struct {
    const char* name;
    const char* why;
  } cases[] = {
      {"link2", "it is a FIFO, not a regular file"},
      {"loop", "Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rig.clearOutput();
    host::HostOptions o;
    o.snapPath = dir.file(c.name);
    EXPECT_EQ(host::runSnap(o, false), 1);
    EXPECT_EQ(rig.err(), "zorvath: cannot write " + o.snapPath + ": " + c.why + "\n");
    EXPECT_TRUE(rig.sent().empty());
    EXPECT_EQ(kindOf(dir.file("fifo")), static_cast<mode_t>(S_IFIFO));
  }
}

// A trace that cannot be written is said once, the session goes on to its
// end, and the status is 1; so is a standard output that cannot be written.
TEST_F(OutputFiles, AnOutputThatFailsIsSaidOnceAndTheStatusIs1) {
  EXPECT_EQ(run("--trace /dev/full", "Q"), 1);
  EXPECT_EQ(err_,
            "zorvath: cannot write trace file /dev/full: No space left on device\n" + noConfig());
  EXPECT_NE(out_.find("fini...."), std::string::npos);  // the session went on to Q

  EXPECT_EQ(run("", "Q", "/dev/full"), 1);
  EXPECT_EQ(err_,  // the screen clear was the first thing written
            "zorvath: cannot write standard output: No space left on device\n" + noConfig());
  EXPECT_EQ(run("--version", "", "/dev/full"), 1);
  EXPECT_EQ(err_, "zorvath: cannot write standard output: No space left on device\n");
}

// Each session that opens a trace says first who wrote what follows.
TEST_F(OutputFiles, EachSessionOfATraceBeginsWithAComment) {
  ASSERT_EQ(run("--trace=wire.txt", "Q"), 0) << err_;
  ASSERT_EQ(run("--trace wire.txt --sim-seed 7", "Q"), 0) << err_;
  std::ifstream in(dir_.file("wire.txt"));
  std::vector<std::string> comments;
  std::vector<std::size_t> dataLinesBefore;
  std::size_t data = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("#", 0) == 0) {
      comments.push_back(line);
      dataLinesBefore.push_back(data);
    } else {
      ++data;
    }
  }
  ASSERT_EQ(comments.size(), 2u);
  EXPECT_EQ(dataLinesBefore[0], 0u);
  EXPECT_GT(dataLinesBefore[1], 0u);  // after the first session's bytes
  EXPECT_GT(data, dataLinesBefore[1]);  // and before the second's
  const char* settings[] = {"--com1 sim, on the virtual clock", "--com1 sim --sim-seed 7, on the virtual clock"};
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(comments[i]);
    // "# zorvath 0.1.0, 2026-12-22T21:14:05Z, --com1 sim, on the virtual clock"
    const std::string start = "# zorvath ";
    ASSERT_EQ(comments[i].rfind(start, 0), 0u);
    std::size_t comma = comments[i].find(", ");
    ASSERT_NE(comma, std::string::npos);
    std::string when = comments[i].substr(comma + 2, 20);
    int y, mo, d, h, mi, s;
    char z = 0;
    EXPECT_EQ(std::sscanf(when.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &z), 7);
    EXPECT_EQ(z, 'Z');
    EXPECT_EQ(comments[i].substr(comma + 2 + 20), std::string(", ") + settings[i]);
  }
}

// The built program keeps the log --log names: a run typed ahead and
// stopped at once by the key after it still has its block and its stop.
TEST_F(OutputFiles, TheLogOfATrackingRun) {
  ASSERT_TRUE(dir_.write("guider.cfg", "80 mm finder\n500 1\n"));  // Z tracks only with a set-up
  ASSERT_EQ(run("--log=night.csv --comet 600,235", "zq"), 0) << err_;
  std::ifstream in(dir_.file("night.csv"));
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 6u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(lines[i].rfind("# ", 0), 0u) << lines[i];
  EXPECT_NE(lines[0].find("zorvath "), std::string::npos);
  EXPECT_EQ(lines[4].rfind("utc,seconds,steps,", 0), 0u);
  EXPECT_NE(lines[5].find(",stop,600.000,235.00"), std::string::npos) << lines[5];
}

}  // namespace

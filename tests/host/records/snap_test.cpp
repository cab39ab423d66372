// `zorvath --snap`, run in-process against the simulated camera: the picture
// it saves, and that a failed snap leaves no file.
#include "host/records/snap.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "guider/st4_guider.h"
#include "host/program/host_options.h"
#include "host/program/snap_mode.h"
#include "st4sim/camera.h"
#include "st4sim/simulator.h"
#include "tests/support/rig.h"
#include "tests/support/temp_dir.h"

using testing_support::Rig;

namespace {

struct Pgm {
  std::string magic;
  int width = 0, height = 0, maxval = 0;
  std::vector<std::uint8_t> pixels;
};

bool readPgm(const std::string& path, Pgm& pgm) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in >> pgm.magic >> pgm.width >> pgm.height >> pgm.maxval;
  in.get();  // the single white-space character before the pixels
  pgm.pixels.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

host::HostOptions snapTo(const std::string& path) {
  host::HostOptions o;
  o.snapPath = path;
  return o;
}

TEST(Snap, SavesTheFieldWithTheGuideStarBrightest) {
  testing_support::TempDir dir{"snap"};
  Rig rig;
  const std::string file = dir.path() + "/field.pgm";
  ASSERT_EQ(host::runSnap(snapTo(file), true), 0) << rig.err();

  Pgm pgm;
  ASSERT_TRUE(readPgm(file, pgm));
  EXPECT_EQ(pgm.magic, "P5");
  EXPECT_EQ(pgm.width, guider::kChipColumns);
  EXPECT_EQ(pgm.height, guider::kChipLines);
  EXPECT_EQ(pgm.maxval, 255);
  ASSERT_EQ(pgm.pixels.size(), static_cast<std::size_t>(guider::kImageBytes));
  EXPECT_EQ(pgm.pixels, rig.sim().camera().frame());  // every pixel as the camera took it

  std::size_t brightest = 0;
  for (std::size_t i = 0; i < pgm.pixels.size(); ++i)
    if (pgm.pixels[i] > pgm.pixels[brightest]) brightest = i;
  st4sim::ChipPoint star = rig.sim().camera().sky().guideStar();
  EXPECT_LE(std::abs(static_cast<double>(brightest % guider::kChipColumns) - star.x), 1.5);
  EXPECT_LE(std::abs(static_cast<double>(brightest / guider::kChipColumns) - star.y), 1.5);

  EXPECT_EQ(dir.entries(), std::vector<std::string>{"field.pgm"});  // no temporary left
  EXPECT_NE(rig.err().find("165/165 lines"), std::string::npos);    // the progress bar
  EXPECT_EQ(rig.out(), "saved " + file + ": 192 x 165, 1.00 s exposure, 3.8 s download\n");
  EXPECT_EQ(rig.sim().ownSettings().baud, 9600);                    // the link is slow again
}

TEST(Snap, WaitsOutAnExposureLongerThanTheDriversPoll) {
  // waitIdle gives up after about 25 s of polling at 9600 baud; the snap
  // goes on waiting while the camera answers and is still busy.
  testing_support::TempDir dir{"snap"};
  Rig rig;
  host::HostOptions o = snapTo(dir.path() + "/long.pgm");
  o.exposure = 60;
  ASSERT_EQ(host::runSnap(o, false), 0) << rig.err();
  EXPECT_GT(rig.clock().now(), 60.0);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"long.pgm"});
}

// The picture is made beside the old one and renamed over it: the new file
// takes the old one's mode, so a private picture does not become readable
// by everyone.
TEST(Snap, APictureReplacedKeepsItsMode) {
  for (mode_t mode : {0600, 0640, 0664}) {
    SCOPED_TRACE(mode);
    testing_support::TempDir dir{"snap"};
    const std::string file = dir.path() + "/field.pgm";
    ASSERT_TRUE(dir.write("field.pgm", "an older picture"));
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    Rig rig;
    ASSERT_EQ(host::runSnap(snapTo(file), false), 0) << rig.err();
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(st.st_size, static_cast<off_t>(guider::kImageBytes + 15));  // the new picture: header and pixels
  }
}

TEST(Snap, SilentCameraFailsAndLeavesNoFile) {
  testing_support::TempDir dir{"snap"};
  st4sim::SimConfig silent;
  silent.silent = true;
  Rig rig(silent);
  EXPECT_EQ(host::runSnap(snapTo(dir.path() + "/field.pgm"), false), 1);
  EXPECT_EQ(rig.err(), "zorvath: no answer from the camera\n");
  EXPECT_TRUE(dir.entries().empty());
}

TEST(Snap, UnwritablePathFailsBeforeTheExposure) {
  testing_support::TempDir dir{"snap"};
  Rig rig;
  const std::string file = dir.path() + "/missing/field.pgm";
  EXPECT_EQ(host::runSnap(snapTo(file), false), 1);
  EXPECT_EQ(rig.err(), "zorvath: cannot write " + file + ": No such file or directory\n");
  EXPECT_TRUE(rig.sent().empty());
}

TEST(SnapDeathTest, CtrlBreakDuringTheDownloadLeavesNoFile) {
  testing_support::TempDir dir{"snap"};
  const std::string file = dir.path() + "/field.pgm";
  EXPECT_EXIT(
      {
        Rig rig;
        // Well into the download: the exposure ends after about 2 s.
        rig.clock().at(4.0, [&rig] { rig.machine().requestBreak(); });
        host::runSnap(snapTo(file), false);
        std::exit(3);  // not reached when the break ends the program
      },
      ::testing::ExitedWithCode(130), "");
  EXPECT_TRUE(dir.entries().empty());
}

// A snap cut short says so once, leaves no file and ends with the status a
// shell gives the interruption, within 0.2 s of the request, in the
// exposure or in the download (the progress bar's line is ended first).
class CutShort : public pc::HostRequests {
 public:
  int status = -1;
  bool takeBreak() override { return false; }
  int terminationStatus() const override { return status; }
};

struct Interruption {
  const char* name;
  double at;       // process seconds: the exposure runs from about 0.2 to 2 s, the download after it
  int status;      // 130 for the break (Ctrl-C), else the termination's 128 + signal
  bool progress;   // the bar is drawn
  const char* message;
};

class SnapInterrupted : public ::testing::TestWithParam<Interruption> {};

TEST_P(SnapInterrupted, SaysSoLeavesNoFileAndEndsWithTheInterruptionsStatus) {
  const Interruption& c = GetParam();
  testing_support::TempDir dir{"snap"};
  const std::string file = dir.path() + "/field.pgm";
  EXPECT_EXIT(
      {
        Rig rig;
        rig.mirrorErr();
        CutShort requests;
        rig.machine().setHostRequests(&requests);
        if (c.status == 130) {
          rig.clock().at(c.at, [&rig] { rig.machine().requestBreak(); });
        } else {
          rig.clock().at(c.at, [&requests, &c] { requests.status = c.status; });
        }
        rig.machine().setExitFunction([&rig, &c](int status) {
          double late = rig.clock().now() - c.at;
          std::fprintf(stderr, "[%s]\n", late >= 0 && late <= 0.2 ? "in time" : "LATE");
          std::fflush(stderr);
          std::_Exit(status);
        });
        host::runSnap(snapTo(file), c.progress);
        std::_Exit(3);  // not reached
      },
      ::testing::ExitedWithCode(c.status), c.message);
  EXPECT_TRUE(dir.entries().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, SnapInterrupted,
    ::testing::Values(
        Interruption{"CtrlCInTheExposure", 1.0, 130, false, "^zorvath: interrupted; no picture saved\n\\[in time\\]\n$"},
        Interruption{"CtrlCInTheDownload", 4.0, 130, true,
                     "\\] +[0-9]+/165 lines\n"
                     "zorvath: interrupted; no picture saved\n\\[in time\\]\n$"},
        Interruption{"TerminatedInTheDownload", 4.0, 143, false,
                     "^zorvath: ended by SIGTERM; no picture saved\n\\[in time\\]\n$"},
        Interruption{"HungUpInTheExposure", 1.0, 129, false,
                     "^zorvath: ended by SIGHUP; no picture saved\n\\[in time\\]\n$"}),
    [](const auto& info) { return std::string(info.param.name); });

// A camera whose line exchanges go wrong as a test says: the echo of a line
// lost the first so many times it is asked for, or one line's echo always
// wrong.
class FaultyLinesCamera : public st4sim::Camera {
 public:
  using Camera::Camera;
  std::map<int, int> echoesToLose;  // line: how many more times its echo is lost
  int wrongEcho = -1;               // this line is answered with a wrong echo, 0x11
  std::vector<std::uint8_t> lineReply(std::uint8_t line) override {
    if (line == wrongEcho) return {0x11};
    std::vector<std::uint8_t> reply = Camera::lineReply(line);
    auto lose = echoesToLose.find(line);
    if (lose != echoesToLose.end() && lose->second > 0 && !reply.empty()) {
      --lose->second;
      reply.erase(reply.begin());
    }
    return reply;
  }
};

struct FaultyLines {
  testing_support::Rig rig{nullptr};
  FaultyLinesCamera* camera = nullptr;
  std::unique_ptr<st4sim::Simulator> sim;
  FaultyLines() {
    auto owned = std::make_unique<FaultyLinesCamera>(rig.clock(), st4sim::SimConfig{});
    camera = owned.get();
    sim = std::make_unique<st4sim::Simulator>(rig.clock(), st4sim::SimConfig{}, std::move(owned));
    rig.machine().attachCom1(sim.get());
  }
  ~FaultyLines() { rig.machine().detachCom1(); }
};

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A line whose echo is lost or wrong is asked for again, up to three times;
// each failed try says "Bad get line" as the download does, and the snap
// that gives up says how much of the picture is missing.
TEST(Snap, ALineThatFailsIsAskedForAgainUpToThreeTimes) {
  const struct {
    const char* name;
    std::map<int, int> echoesToLose;
    int wrongEcho;
    int status;
    int badLines;  // "Bad get line" said this many times
    const char* error;
  } cases[] = {
      {"two echoes lost once each", {{19, 1}, {100, 1}}, -1, 0, 2, ""},
      {"one echo lost twice", {{7, 2}}, -1, 0, 2, ""},
      {"one echo lost three times", {{19, 3}}, -1, 1, 3,
       "zorvath: the download gave up at line 19 after 3 tries: 146 of 165 lines (28032 bytes) missing\n"},
      {"one echo always wrong", {}, 50, 1, 3,
       "zorvath: the download gave up at line 50 after 3 tries: 115 of 165 lines (22080 bytes) missing\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir dir{"snap"};
    FaultyLines line;
    line.camera->echoesToLose = c.echoesToLose;
    line.camera->wrongEcho = c.wrongEcho;
    const std::string file = dir.path() + "/field.pgm";
    EXPECT_EQ(host::runSnap(snapTo(file), false), c.status);
    EXPECT_EQ(countOf(line.rig.out(), "Bad get line "), c.badLines) << line.rig.out();
    EXPECT_EQ(line.rig.err(), c.error);
    EXPECT_EQ(line.sim->ownSettings().baud, 9600);
    if (c.status != 0) {
      EXPECT_TRUE(dir.entries().empty());
      continue;
    }
    Pgm pgm;
    ASSERT_TRUE(readPgm(file, pgm));
    EXPECT_EQ(pgm.pixels, line.camera->frame());  // the lines asked again are whole
  }
}

}  // namespace

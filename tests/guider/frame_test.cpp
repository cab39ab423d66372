// Taking a frame against the simulated camera and a camera's memory: how
// each way it can go is told (a camera answering, silent from the start or
// amid the exposure, an exposure that never ends, a line that keeps failing,
// a stop asked), the link left at 9600 whatever happened, the hooks called
// in their order, the exposure sent as its nearest hundredths, and the
// exit action for the fast link gone with the frame; and a window of a
// picture, the way K measures its star.
#include "guider/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "guider/st4_guider.h"
#include "st4sim/camera.h"
#include "st4sim/simulator.h"
#include "tests/support/memory_camera.h"
#include "tests/support/rig.h"

using guider::FrameHooks;
using guider::FrameResult;
using guider::St4Guider;
using guider::kBank1;
using guider::takeFrame;
using testing_support::Rig;

namespace {

// The simulated camera, with one line's echo always wrong when told.
class WrongEchoCamera : public st4sim::Camera {
 public:
  using Camera::Camera;
  int wrongEcho = -1;
  std::vector<std::uint8_t> lineReply(std::uint8_t line) override {
    if (line == wrongEcho) return {0x11};
    return Camera::lineReply(line);
  }
};

struct SimulatedCamera {
  Rig rig{nullptr};
  WrongEchoCamera* camera = nullptr;
  std::unique_ptr<st4sim::Simulator> sim;
  explicit SimulatedCamera(const st4sim::SimConfig& config) {
    auto owned = std::make_unique<WrongEchoCamera>(rig.clock(), config);
    camera = owned.get();
    sim = std::make_unique<st4sim::Simulator>(rig.clock(), config, std::move(owned));
    rig.machine().attachCom1(sim.get());
  }
  ~SimulatedCamera() { rig.machine().detachCom1(); }
};

// What the hooks saw, in order: "begins fast", "line 0", ..., "ends complete".
struct HookLog {
  std::vector<std::string> events;
  std::vector<int> lines;
  int stopAtLine = -1;  // stopAsked answers true once this line would be next
  FrameHooks hooks() {
    FrameHooks h;
    h.downloadBegins = [this](bool fast) { events.push_back(fast ? "begins fast" : "begins slow"); };
    h.lineAsked = [this](int line) { lines.push_back(line); };
    h.stopAsked = [this] {
      const int next = lines.empty() ? 0 : lines.back() + 1;
      return stopAtLine >= 0 && next >= stopAtLine;
    };
    h.downloadEnds = [this](bool complete) { events.push_back(complete ? "ends complete" : "ends short"); };
    return h;
  }
};

TEST(TakeFrame, TellsHowItWent) {
  const struct {
    const char* name;
    bool silent;
    bool stayBusy;
    double goesSilentAt;  // process seconds; below 0: never
    int wrongEcho;
    int stopAtLine;
    FrameResult result;
    int wholeLines;
    int failedLine;
    std::vector<std::string> events;  // of the hooks
  } cases[] = {
      {"a camera answering", false, false, -1, -1, -1, FrameResult::ok, guider::kChipLines, -1,
       {"begins fast", "ends complete"}},
      {"a silent camera", true, false, -1, -1, -1, FrameResult::noAnswer, 0, -1, {}},
      {"a camera gone amid the exposure", false, false, 0.8, -1, -1, FrameResult::noAnswer, 0, -1, {}},
      {"an exposure that never ends", false, true, -1, -1, -1, FrameResult::exposureNeverEnded, 0, -1, {}},
      {"a line that gives up", false, false, -1, 50, -1, FrameResult::lineGaveUp, 50, 50,
       {"begins fast", "ends short"}},
      {"a stop asked", false, false, -1, -1, 20, FrameResult::stopped, 20, 20, {"begins fast", "ends short"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    st4sim::SimConfig config;
    config.silent = c.silent;
    SimulatedCamera line(config);
    line.camera->faults.stayBusy = c.stayBusy;
    line.camera->wrongEcho = c.wrongEcho;
    St4Guider* g = St4Guider::create();
    ASSERT_NE(g, nullptr);
    if (c.goesSilentAt >= 0) line.rig.clock().at(c.goesSilentAt, [&line] { line.rig.machine().detachCom1(); });
    const std::size_t actionsBefore = line.rig.machine().exitActionCount();

    HookLog log;
    log.stopAtLine = c.stopAtLine;
    guider::FrameFacts facts;
    const double start = line.rig.clock().now();
    EXPECT_EQ(takeFrame(*g, 100, {}, line.rig.machine(), log.hooks(), &facts), c.result);
    EXPECT_EQ(facts.wholeLines, c.wholeLines);
    EXPECT_EQ(facts.failedLine, c.failedLine);
    EXPECT_EQ(log.events, c.events);
    EXPECT_EQ(line.rig.machine().exitActionCount(), actionsBefore);
    EXPECT_EQ(g->linkBaud, 9600);
    if (c.goesSilentAt < 0 && !c.silent) {
      EXPECT_EQ(line.sim->ownSettings().baud, 9600);
    }
    if (c.result == FrameResult::ok) {
      const std::vector<std::uint8_t>& frame = line.camera->frame();
      EXPECT_TRUE(std::equal(frame.begin(), frame.end(), g->imageBuffer()));
      // Each line asked for once, in order.
      std::vector<int> every(guider::kChipLines);
      for (int i = 0; i < guider::kChipLines; ++i) every[i] = i;
      EXPECT_EQ(log.lines, every);
      EXPECT_GT(facts.downloadSeconds, 0);
    }
    if (c.result == FrameResult::lineGaveUp) {
      // The lines before it once, then the broken one three times.
      ASSERT_EQ(log.lines.size(), static_cast<std::size_t>(c.failedLine + guider::kFrameTriesPerLine));
      for (int t = 0; t < guider::kFrameTriesPerLine; ++t)
        EXPECT_EQ(log.lines[c.failedLine + t], c.failedLine);
    }
    if (c.result == FrameResult::stopped) {
      EXPECT_EQ(log.lines.size(), static_cast<std::size_t>(c.stopAtLine));
    }
    if (c.result == FrameResult::exposureNeverEnded) {
      EXPECT_GE(line.rig.clock().now() - start, 1.0 + 10.0);
    }
    if (c.goesSilentAt >= 0) line.rig.machine().attachCom1(line.sim.get());
    St4Guider::destroy(g);
  }
}

// A fast link is set only where the line can change speed (the caller
// knows it from its far end: raw TCP cannot); the caller is told when it
// cannot, and the frame comes all the same.
class FixedSpeedSimulator : public st4sim::Simulator {
 public:
  using Simulator::Simulator;
  bool setsLineSpeed() const override { return false; }
};

TEST(TakeFrame, OverALineThatCannotChangeSpeedTheFrameComesAt9600) {
  Rig rig(nullptr);
  FixedSpeedSimulator sim(rig.clock(), st4sim::SimConfig{});
  rig.machine().attachCom1(&sim);
  St4Guider* g = St4Guider::create();
  ASSERT_NE(g, nullptr);
  HookLog log;
  guider::FrameFacts facts;
  EXPECT_EQ(takeFrame(*g, 100, guider::LinkCapabilities{sim.setsLineSpeed()}, rig.machine(), log.hooks(), &facts),
            FrameResult::ok);
  EXPECT_EQ(log.events, (std::vector<std::string>{"begins slow", "ends complete"}));
  EXPECT_EQ(sim.ownSettings().baud, 9600);
  St4Guider::destroy(g);
  rig.machine().detachCom1();
}

// The camera's way back to 9600 is held in the registry the caller hands
// over, only while the fast link is up, and nowhere else; run, it tells
// the camera to go back to 9600.
class RecordedExits : public pc::ExitActions {
 public:
  pc::ExitActionHandle holdExitAction(std::function<void()> fn) override {
    held[++last] = std::move(fn);
    return pc::ExitActionHandle(this, last);
  }
  void removeExitAction(std::uint64_t id) override { held.erase(id); }
  std::map<std::uint64_t, std::function<void()>> held;
  std::uint64_t last = 0;
};

TEST(TakeFrame, TheWayBackTo9600IsHeldWhereTheCallerSays) {
  SimulatedCamera line(st4sim::SimConfig{});
  St4Guider* g = St4Guider::create();
  ASSERT_NE(g, nullptr);
  const std::size_t machineActions = line.rig.machine().exitActionCount();
  RecordedExits exits;
  std::size_t heldDuring = 0, machineDuring = 0;
  int camerasBaudWhenRun = 0;
  FrameHooks hooks;
  hooks.lineAsked = [&](int l) {
    if (l != 100) return;
    heldDuring = exits.held.size();
    machineDuring = line.rig.machine().exitActionCount();
    // The program ending here: the action puts the camera back.
    exits.held.begin()->second();
    camerasBaudWhenRun = line.sim->ownSettings().baud;
  };
  hooks.stopAsked = [&] { return camerasBaudWhenRun != 0; };
  EXPECT_EQ(takeFrame(*g, 100, {}, exits, hooks), FrameResult::stopped);
  EXPECT_EQ(heldDuring, 1u);
  EXPECT_EQ(machineDuring, machineActions);
  EXPECT_EQ(camerasBaudWhenRun, 9600);
  EXPECT_TRUE(exits.held.empty());  // taken off once the frame is over
  St4Guider::destroy(g);
}

TEST(TakeFrame, NoHundredthsIsRefusedBeforeAnythingIsSent) {
  Rig rig;
  St4Guider* g = St4Guider::create();
  ASSERT_NE(g, nullptr);
  rig.clearWire();
  EXPECT_EQ(takeFrame(*g, 0, {}, rig.machine()), FrameResult::refused);
  EXPECT_TRUE(rig.sent().empty());
  St4Guider::destroy(g);
}

// The camera counts whole hundredths in 16 bits: an exposure goes out as
// the nearest (not cut, 0.29 s is 29), and one it cannot count is none.
TEST(TakeFrame, TheExposureGoesOutAsItsNearestHundredths) {
  const struct {
    double seconds;
    std::uint16_t hundredths;
  } cases[] = {{0.01, 1},     {0.005, 1},    {0.004, 0},  {0.29, 29},       {0.294, 29},
               {0.295, 30},   {0.296, 30},   {0.125, 13}, {1.0, 100},       {1.005, 100},
               {2.675, 268},  {60, 6000},    {300, 30000}, {655.35, 65535}, {655.354, 65535},
               {655.355, 0},  {655.36, 0},   {0, 0},      {-1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(guider::exposureHundredths(c.seconds), c.hundredths);
    if (c.hundredths == 0) continue;
    // What the camera's memory holds at 0x30-0x31 once the frame was asked
    // for; the exposure ends at once, and the download is stopped.
    Rig rig(nullptr);
    testing_support::MemoryCamera camera(rig.clock());
    camera.sendWhole();
    camera.afterPacket = [&camera](const st4sim::Packet& p) {
      if (p.kind == st4sim::Packet::Kind::kWrite && p.address == guider::kModeByte)
        camera.poke(kBank1, guider::kModeByte, 0);
    };
    rig.machine().attachCom1(&camera);
    St4Guider* g = St4Guider::create();
    ASSERT_NE(g, nullptr);
    FrameHooks stop;
    stop.stopAsked = [] { return true; };
    EXPECT_EQ(takeFrame(*g, c.hundredths, {}, rig.machine(), stop), FrameResult::stopped);
    EXPECT_EQ(camera.peek(kBank1, guider::kTimeLow) | camera.peek(kBank1, guider::kTimeHigh) << 8,
              c.hundredths);
    St4Guider::destroy(g);
    rig.machine().detachCom1();
  }
}

}  // namespace

// A window of a picture, as K measures its star: the exposure alone, then
// the window's lines at their places in the buffer and nothing beside
// them; a line that keeps failing gives up; a window off the chip is not
// asked for.
TEST(TakeWindow, TheWindowsPixelsAtTheirPlacesALineThatKeepsFailingAndAWindowOffTheChip) {
  SimulatedCamera s{st4sim::SimConfig{}};
  St4Guider* g = St4Guider::create();
  ASSERT_NE(g, nullptr);
  std::uint8_t* buffer = g->imageBuffer();
  std::fill(buffer, buffer + guider::kImageBytes, std::uint8_t{7});
  ASSERT_EQ(guider::exposeFrame(*g, 100), FrameResult::ok);
  EXPECT_EQ(s.camera->exposuresTaken(), 1);
  ASSERT_EQ(guider::downloadWindow(*g, 76, 88, 90, 102), FrameResult::ok);
  const std::vector<std::uint8_t>& frame = s.camera->frame();
  for (int y = 70; y < 95; ++y)
    for (int x = 85; x < 110; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * guider::kChipColumns + x;
      const bool inside = y >= 76 && y <= 88 && x >= 90 && x <= 102;
      EXPECT_EQ(buffer[at], inside ? frame[at] : 7) << x << "," << y;
    }
  EXPECT_GT(buffer[82 * guider::kChipColumns + 96], 150);  // the guide star, at 96,82

  s.camera->wrongEcho = 80;
  EXPECT_EQ(guider::downloadWindow(*g, 76, 88, 90, 102), FrameResult::lineGaveUp);
  s.rig.clearWire();
  for (const auto& w : {std::vector<int>{-1, 10, 0, 10}, {160, 165, 0, 10}, {0, 10, 185, 192}, {10, 5, 0, 10},
                        {0, 10, 20, 10}}) {
    SCOPED_TRACE(testing::Message() << w[0] << "-" << w[1] << ", " << w[2] << "-" << w[3]);
    EXPECT_EQ(guider::downloadWindow(*g, w[0], w[1], w[2], w[3]), FrameResult::refused);
  }
  EXPECT_TRUE(s.rig.sent().empty());
  EXPECT_EQ(guider::exposeFrame(*g, 0), FrameResult::refused);
  St4Guider::destroy(g);
}

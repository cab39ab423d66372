// The simulated camera's device actions: on their own against a virtual
// clock, and end to end against the driver's operations over the link, with
// the camera's faults showing how each bounded poll ends.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "guider/st4_guider.h"
#include "pc/clock.h"
#include "st4sim/camera.h"
#include "tests/support/rig.h"

using guider::DeviceStatus;
using st4sim::Camera;
using testing_support::Rig;

namespace {

// ---- the camera alone ------------------------------------------------------------

struct CameraAlone : ::testing::Test {
  pc::Clock clock{pc::Clock::Kind::kVirtual};
  st4sim::SimConfig config;
  Camera camera{clock, config};

  void runFor(double seconds) { clock.waitUntil(clock.now() + seconds); }
};

TEST_F(CameraAlone, IdleCameraSchedulesNothing) {
  EXPECT_FALSE(clock.hasPendingEvents());
  EXPECT_EQ(camera.peek(1, 0x37), 36);  // firmware version
  // Plain stores start nothing either.
  camera.write(1, 0x2E, {0x42});
  camera.write(1, 0x2F, {0x18});
  camera.write(1, 0x3A, {2});
  camera.write(1, 0x35, {1, 2});
  EXPECT_FALSE(clock.hasPendingEvents());
  EXPECT_EQ(camera.peek(1, 0x2E), 0x42);
}

TEST_F(CameraAlone, GreetingBitClearsAfterAShortTime) {
  camera.write(1, 0x2F, {0x81 | 0x20});
  runFor(st4sim::kGreetingSeconds * 0.9);
  EXPECT_EQ(camera.peek(1, 0x2F), 0xA1);
  runFor(st4sim::kGreetingSeconds * 0.2);
  EXPECT_EQ(camera.peek(1, 0x2F), 0x81);  // the other bits as written
  EXPECT_FALSE(clock.hasPendingEvents());
}

TEST_F(CameraAlone, ExposureIsBusyForItsTimePlusReadOut) {
  camera.write(1, 0x30, {150, 0});  // 1.5 s
  camera.write(1, 0x2E, {0x62});
  EXPECT_EQ(camera.peek(1, 0x2E) & 0x30, 0x30);
  const double busy = 1.5 + st4sim::kReadOutSeconds;
  runFor(busy - 0.01);
  EXPECT_TRUE(camera.exposing());
  // Writing the mode byte again while busy does not restart it.
  camera.write(1, 0x2E, {0x62});
  runFor(0.02);
  EXPECT_FALSE(camera.exposing());
  EXPECT_EQ(camera.peek(1, 0x2E), 0x42);
  EXPECT_EQ(camera.exposuresTaken(), 1);
  EXPECT_EQ(camera.frame().size(), static_cast<std::size_t>(192 * 165));
}

TEST_F(CameraAlone, StarSearchReportsTheBrightestStar) {
  camera.write(1, 0x3A, {1});
  EXPECT_EQ(camera.peek(1, 0x3A), 1);
  runFor(st4sim::kStarSearchSeconds + 0.001);
  EXPECT_EQ(camera.peek(1, 0x3A), 0);
  st4sim::BrightestPixel b = camera.sky().brightest();
  EXPECT_EQ(camera.peek(1, 0x4A), b.x);
  EXPECT_EQ(camera.peek(1, 0x4B), b.y);
}

TEST_F(CameraAlone, RelayMoveOwnsBit2UntilItEnds) {
  camera.write(1, 0x2F, {0x04 | 3, 50, 0});  // direction 3 for 0.5 s
  EXPECT_TRUE(camera.relayMoving());
  EXPECT_TRUE(camera.sky().relayActive());
  runFor(0.2);
  // A read-modify-write of another bit neither restarts nor ends the move.
  camera.write(1, 0x2F, {0x10 | 0x04 | 3});
  camera.write(1, 0x2F, {0x10});
  EXPECT_EQ(camera.peek(1, 0x2F), 0x14);
  runFor(0.29);
  EXPECT_TRUE(camera.relayMoving());
  runFor(0.02);
  EXPECT_FALSE(camera.relayMoving());
  EXPECT_FALSE(camera.sky().relayActive());
  EXPECT_EQ(camera.peek(1, 0x2F), 0x10);
}

TEST_F(CameraAlone, MaxPixelAndReferenceGoThroughTheSky) {
  std::vector<std::uint8_t> m = camera.read(1, 0x49, 3);
  st4sim::BrightestPixel b = camera.sky().brightest();
  EXPECT_EQ(m, (std::vector<std::uint8_t>{b.value, b.x, b.y}));
  camera.write(0, 0x7E7C, {70, 60});  // y, x
  st4sim::ChipPoint r = camera.sky().reference();
  EXPECT_EQ(r.x, 60);
  EXPECT_EQ(r.y, 70);
}

// ---- against the driver -----------------------------------------------------------------

struct CameraAndDriver : ::testing::Test {
  Rig rig;
  guider::St4Guider* guider = nullptr;
  Camera& camera() { return rig.sim().camera(); }
  void SetUp() override {
    guider = guider::St4Guider::create();
    ASSERT_NE(guider, nullptr);
    rig.clearOutput();
  }
  void TearDown() override {
    camera().faults = Camera::Faults{};
    guider::St4Guider::destroy(guider);
  }
  double now() { return rig.clock().now(); }
};

TEST_F(CameraAndDriver, GreetingSucceedsQuietly) {
  guider->greet();
  guider->setControlBit5();  // the console's key I: set, and cleared by the camera
  rig.clock().sleepFor(st4sim::kGreetingSeconds * 2);
  EXPECT_EQ(rig.out(), "");
  EXPECT_EQ(camera().peek(1, 0x2F) & 0x20, 0);
  EXPECT_EQ(guider->readFirmwareVersion(), 36);
}

TEST_F(CameraAndDriver, ExposeReturnsAfterAboutTheExposureTime) {
  for (float seconds : {0.5f, 3.0f}) {
    double t0 = now();
    EXPECT_EQ(guider->expose(0, seconds), DeviceStatus::ok) << seconds;
    double took = now() - t0;
    EXPECT_GE(took, seconds + st4sim::kReadOutSeconds) << seconds;
    EXPECT_LT(took, seconds + st4sim::kReadOutSeconds + 0.2) << seconds;
  }
  EXPECT_EQ(camera().exposuresTaken(), 2);
  EXPECT_EQ(guider->showModeFlag(), 0x42);
}

TEST_F(CameraAndDriver, FindStarFindsTheGuideStar) {
  std::uint8_t x = 0, y = 0;
  guider->findStar(x, y);
  st4sim::BrightestPixel b = camera().sky().brightest();
  EXPECT_EQ(x, b.x);
  EXPECT_EQ(y, b.y);
  // The guide star is the field's brightest, where the configuration put it.
  EXPECT_NEAR(x, 96, 1);
  EXPECT_NEAR(y, 82, 1);
  const std::optional<guider::StarPoint> read = guider->readMaxPixel();
  ASSERT_TRUE(read.has_value());
  const guider::StarPoint p = *read;
  EXPECT_EQ(p.x, b.x);
  EXPECT_EQ(p.y, b.y);
  EXPECT_EQ(p.value, b.value);
}

TEST_F(CameraAndDriver, RelayMoveEndsAndMovesTheStars) {
  st4sim::ChipPoint before = camera().sky().guideStar();
  double t0 = now();
  guider->moveRelay3(1.0f);
  EXPECT_EQ(rig.out(), "");
  EXPECT_GE(now() - t0, 1.0);
  EXPECT_LT(now() - t0, 1.1);
  EXPECT_FALSE(camera().relayMoving());
  st4sim::ChipPoint after = camera().sky().guideStar();
  // Direction 3 moves the stars toward smaller y at the guide rate.
  EXPECT_NEAR(after.y - before.y, -2.0, 0.01);
  EXPECT_NEAR(after.x, before.x, 0.01);
}

TEST_F(CameraAndDriver, GuideStarWrittenAndReadBack) {
  EXPECT_EQ(guider->writeGuideStar(60, 70), DeviceStatus::ok);
  const std::optional<guider::StarPoint> read = guider->readGuideStar();
  ASSERT_TRUE(read.has_value());
  const guider::StarPoint s = *read;
  EXPECT_EQ(s.x, 60);
  EXPECT_EQ(s.y, 70);
  EXPECT_EQ(camera().sky().reference().x, 60);
  EXPECT_EQ(camera().sky().reference().y, 70);
}

TEST_F(CameraAndDriver, FaultsEndEachPollAsBounded) {
  // Greeting never answered: 50 polls, then the message.
  camera().faults.keepGreetingBit = true;
  double t0 = now();
  guider->greet();
  EXPECT_EQ(rig.out(), "Hello did not work !!\n");
  EXPECT_GE(now() - t0, 50 * 0.02);
  camera().faults = Camera::Faults{};
  rig.clearOutput();

  // Exposure never ends: waitIdle gives up after 399 polls.
  camera().faults.stayBusy = true;
  t0 = now();
  EXPECT_EQ(guider->expose(0, 0.1f), DeviceStatus::timedOut);
  EXPECT_GE(now() - t0, 399 * 0.05);
  camera().faults = Camera::Faults{};

  // Star search never ends: 300 polls, then the position anyway.
  camera().faults.keepSearchCommand = true;
  std::uint8_t x = 0, y = 0;
  t0 = now();
  guider->findStar(x, y);
  EXPECT_GE(now() - t0, 300 * 0.01);
  EXPECT_EQ(x, camera().sky().brightest().x);
  EXPECT_EQ(y, camera().sky().brightest().y);
  camera().faults = Camera::Faults{};

  // Relay move never reported ended: the poll gives up 2 s after the
  // move's 5 hundredths.
  camera().faults.keepRelayBit = true;
  guider->moveRelay0(0.05f);
  EXPECT_EQ(rig.out(), "timeout on relay\n");
  camera().faults = Camera::Faults{};
  rig.clearOutput();

  // Writes refused: every attempt fails.
  camera().faults.refuseWrites = true;
  EXPECT_EQ(guider->writeGuideStar(1, 2), DeviceStatus::notAcknowledged);
  EXPECT_EQ(guider->setControlBit4(), DeviceStatus::notAcknowledged);
  camera().faults = Camera::Faults{};

  // Reads answering 0xFF everywhere.
  camera().faults.readFill = 0xFF;
  EXPECT_EQ(guider->readFirmwareVersion(), 0xFF);
  EXPECT_EQ(guider->readGuideStar().value().x, 0xFF);
  EXPECT_EQ(guider->waitIdle(), DeviceStatus::timedOut);  // 0xFF has the busy bits
}

}  // namespace

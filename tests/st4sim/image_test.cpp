// The simulated camera's picture and line encoder: the code round-trips
// every line exactly under the receiver's end rule, a line goes coded only
// when that is shorter, the column window is honoured, and a whole frame
// downloaded by the driver equals the camera's.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "guider/st4_guider.h"
#include "st4sim/camera.h"
#include "st4sim/line_codec.h"
#include "st4sim/simulator.h"
#include "st4sim/sky.h"
#include "tests/support/bytes.h"
#include "tests/support/rig.h"

using guider::St4Guider;
using guider::kImageBytes;
using testing_support::Rig;
using Bytes = std::vector<std::uint8_t>;

namespace {

struct CodeCase {
  Bytes pixels;
  Bytes data;
};

class KnownCodes : public ::testing::TestWithParam<CodeCase> {};

TEST_P(KnownCodes, EncodeAndDecode) {
  const CodeCase& c = GetParam();
  EXPECT_BYTES(c.data, st4sim::encodeLine(c.pixels.data(), c.pixels.size()));
  EXPECT_BYTES(c.pixels, st4sim::decodeLine(c.data.data(), c.data.size()));
}

INSTANTIATE_TEST_SUITE_P(, KnownCodes,
                         ::testing::Values(CodeCase{{100, 101, 103, 102}, {0x64, 0x21, 0x0F}},
                                           CodeCase{{32, 197}, {0x20, 0x58, 0x0C}},
                                           CodeCase{{32, 33, 60}, {0x20, 0x81, 0x3C}},
                                           CodeCase{{250, 1}, {250, 0x07}},
                                           CodeCase{{3, 255}, {3, 0x0C}},
                                           // An even number of plain codes would end one pixel
                                           // early: the last pixel goes as an escape.
                                           CodeCase{{10, 11, 12}, {10, 0x81, 0x0C}},
                                           // -8 does not fit a code (8 is the escape).
                                           CodeCase{{20, 12}, {20, 0xC8, 0x00}}));

TEST(LineCodec, DecoderStopsWhereTheDataRunOut) {
  EXPECT_TRUE(st4sim::decodeLine(nullptr, 0).empty());
  const Bytes escapeAtEnd{0x20, 0x31, 0x08};
  EXPECT_BYTES((Bytes{32, 33, 36}), st4sim::decodeLine(escapeAtEnd.data(), escapeAtEnd.size()));
}

TEST(LineCodec, RoundTripOverRandomLines) {
  std::mt19937 rng(20261222);
  // Smooth lines (mostly plain codes), rough ones (mostly escapes) and
  // everything between, at every width.
  for (int spread : {0, 3, 7, 8, 12, 40, 256}) {
    for (std::size_t width = 1; width <= 192; ++width) {
      Bytes pixels(width);
      int v = static_cast<int>(rng() & 0xFF);
      for (auto& p : pixels) {
        v = (v + static_cast<int>(rng() % static_cast<unsigned>(2 * spread + 1)) - spread) & 0xFF;
        p = static_cast<std::uint8_t>(v);
      }
      Bytes data = st4sim::encodeLine(pixels.data(), width);
      if (width < 2) {
        EXPECT_TRUE(data.empty());
        continue;
      }
      ASSERT_BYTES(pixels, st4sim::decodeLine(data.data(), data.size()))
          << "spread " << spread << " width " << width;
    }
  }
}

TEST(LineCodec, ExchangeIsCodedOnlyWhenShorter) {
  Bytes smooth(100, 50), rough(100);
  for (std::size_t i = 0; i < rough.size(); ++i)
    rough[i] = static_cast<std::uint8_t>(i % 2 ? 200 : 10);

  Bytes coded = st4sim::lineExchange(7, smooth.data(), smooth.size());
  ASSERT_GE(coded.size(), 3u);
  EXPECT_EQ(coded[0], 0x47);
  EXPECT_LT(coded[1], 100);
  EXPECT_EQ(coded.size(), 3u + coded[1]);

  Bytes raw = st4sim::lineExchange(7, rough.data(), rough.size());
  EXPECT_EQ(raw[1], 100);
  EXPECT_BYTES(rough, Bytes(raw.begin() + 2, raw.end() - 1));

  Bytes single = st4sim::lineExchange(0, smooth.data(), 1);
  EXPECT_BYTES((Bytes{0x40, 1, 50, 50}), single);
}

// A camera holding a frame of the test's making, as an exposure would leave it.
class FrameCamera : public st4sim::Camera {
 public:
  FrameCamera(pc::Clock& clock, const st4sim::SimConfig& config, Bytes frame)
      : Camera(clock, config) {
    frame_ = std::move(frame);
  }
};

TEST(CameraImage, LineReplyUsesTheColumnWindow) {
  Rig rig;
  st4sim::Camera& cam = rig.sim().camera();
  cam.captureFrame();
  ASSERT_EQ(cam.frame().size(), static_cast<std::size_t>(kImageBytes));
  cam.poke(1, 0x32, 190);
  cam.poke(1, 0x33, 5);  // two columns on the chip, three past its edge
  Bytes reply = cam.lineReply(3);
  ASSERT_EQ(reply.size(), 8u);
  EXPECT_EQ(reply[0], 0x43);
  EXPECT_EQ(reply[1], 5);
  const Bytes& f = cam.frame();
  EXPECT_BYTES((Bytes{f[3 * 192 + 190], f[3 * 192 + 191], 0, 0, 0}),
               Bytes(reply.begin() + 2, reply.end() - 1));
}

TEST(CameraImage, RendersOnFirstUseBeforeAnyExposure) {
  Rig rig;
  st4sim::Camera& cam = rig.sim().camera();
  ASSERT_TRUE(cam.frame().empty());
  cam.poke(1, 0x32, 0);
  cam.poke(1, 0x33, 192);
  EXPECT_FALSE(cam.lineReply(0).empty());
  EXPECT_EQ(cam.frame().size(), static_cast<std::size_t>(kImageBytes));
}

TEST(CameraImage, LineAnswerStartsATurnaroundAfterTheFirstCommandByte) {
  // The first copy of the command names the line, so the camera's turnaround
  // runs while the second copy is still on the wire.
  Rig rig;
  St4Guider* g = St4Guider::create();
  g->setLinkFast();
  rig.clearWire();
  const guider::LineDownload got = g->readImageLines(40, 0, 41, 191, 1);
  const auto& w = rig.wire();
  std::size_t command = 0;
  while (command < w.size() && !(w[command].dir == '>' && w[command].byte == 0x40 + 40)) ++command;
  ASSERT_LT(command + 2, w.size());
  ASSERT_EQ(w[command + 2].dir, '<');
  const double frame = 11.0 / 57600.0;
  EXPECT_NEAR(w[command + 2].t - w[command].t, 2 * frame + st4sim::kTurnaroundSeconds, 1e-9);
  EXPECT_EQ(got.status(), 0);
  St4Guider::destroy(g);
}

// An exposure of `hundredths` started as the driver starts one (time at
// 0x30-0x31, then the mode byte), run to its end on the virtual clock.
Bytes exposeFor(pc::Clock& clock, st4sim::Camera& cam, int hundredths) {
  cam.write(1, 0x30, {static_cast<std::uint8_t>(hundredths & 0xFF), static_cast<std::uint8_t>(hundredths >> 8)});
  cam.write(1, 0x2E, {guider::kModeStartExposure});
  clock.sleepFor(hundredths / 100.0 + st4sim::kReadOutSeconds);
  EXPECT_FALSE(cam.exposing());
  return cam.frame();
}

double meanOf(const Bytes& frame) {
  double sum = 0;
  for (std::uint8_t p : frame) sum += p;
  return frame.empty() ? 0 : sum / static_cast<double>(frame.size());
}

TEST(CameraImage, SignalGrowsWithTheExposureTimeAndSaturates) {
  struct Exposure {
    int hundredths;
    Bytes frame;
  } exposures[] = {{1, {}}, {100, {}}, {60000, {}}};
  for (Exposure& e : exposures) {
    pc::Clock clock(pc::Clock::Kind::kVirtual);
    st4sim::Camera cam(clock, st4sim::SimConfig{});
    e.frame = exposeFor(clock, cam, e.hundredths);
    ASSERT_EQ(e.frame.size(), static_cast<std::size_t>(kImageBytes)) << e.hundredths;
  }
  const Bytes& short_ = exposures[0].frame;
  const Bytes& second = exposures[1].frame;
  const Bytes& long_ = exposures[2].frame;
  auto at = [](const Bytes& f, int x, int y) {
    return f[static_cast<std::size_t>(y) * guider::kChipColumns + x];
  };

  EXPECT_LT(meanOf(short_) * 5, meanOf(second));
  EXPECT_LT(meanOf(second) * 5, meanOf(long_));
  // 0.01 s: only read-out noise about nothing, the guide star lost in it.
  EXPECT_LT(meanOf(short_), 3.0);
  EXPECT_LT(at(short_, 96, 82), 15);
  // 600 s: every star, and the sky around them, at the top of the scale.
  for (auto [x, y] : {std::pair{96, 82}, {131, 54}, {46, 122}, {156, 127}, {26, 32}})
    EXPECT_EQ(at(long_, x, y), 255) << x << "," << y;
  EXPECT_EQ(meanOf(long_), 255.0);

  // 1 s, the default: the picture of the field's own levels, as the sky
  // renders it with no exposure named at the moment the exposure ended.
  pc::Clock clock(pc::Clock::Kind::kVirtual);
  st4sim::Sky sky(clock, st4sim::SimConfig{});
  clock.sleepFor(1.0 + st4sim::kReadOutSeconds);
  Bytes reference;
  sky.render(reference);
  EXPECT_TRUE(reference == second) << "the 1 s exposure is not the field's own picture";
  EXPECT_NEAR(at(second, 96, 82), 200, 12);
}

TEST(CameraImage, ExposureKeepsTheTimeItStartedWith) {
  // A relay duration written to 0x30-0x31 while the exposure runs does not
  // change the picture it ends with.
  pc::Clock clock(pc::Clock::Kind::kVirtual);
  st4sim::Camera cam(clock, st4sim::SimConfig{});
  cam.write(1, 0x30, {100, 0});
  cam.write(1, 0x2E, {guider::kModeStartExposure});
  cam.poke(1, 0x30, 0xFF);
  cam.poke(1, 0x31, 0xFF);
  clock.sleepFor(1.0 + st4sim::kReadOutSeconds + 0.01);
  ASSERT_FALSE(cam.exposing());
  EXPECT_NEAR(cam.frame()[82 * guider::kChipColumns + 96], 200, 12);
}

struct FrameCase {
  const char* name;
  int spread;  // pixel-to-pixel change: small gives coded lines, large raw ones
};

class FrameDownload : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameDownload, DriverBufferEqualsTheCamerasFrame) {
  std::mt19937 rng(7);
  const int spread = GetParam().spread;
  Bytes frame(kImageBytes);
  int v = 60;
  for (auto& p : frame) {
    v = (v + static_cast<int>(rng() % static_cast<unsigned>(2 * spread + 1)) - spread) & 0xFF;
    p = static_cast<std::uint8_t>(v);
  }
  Rig rig(nullptr);
  st4sim::Simulator sim(rig.clock(), {},
                        std::make_unique<FrameCamera>(rig.clock(), st4sim::SimConfig{}, frame));
  rig.machine().attachCom1(&sim);
  St4Guider* g = St4Guider::create();
  g->setLinkFast();
  const guider::LineDownload got = g->readImageLines(0, 0, guider::kChipLines, guider::kChipColumns - 1, 1);
  g->setLinkSlow();
  EXPECT_EQ(got.status(), 0);
  EXPECT_EQ(rig.out(), "");
  EXPECT_BYTES(frame, Bytes(g->imageBuffer(), g->imageBuffer() + kImageBytes));
  St4Guider::destroy(g);
  rig.machine().detachCom1();
}

INSTANTIATE_TEST_SUITE_P(, FrameDownload,
                         ::testing::Values(FrameCase{"Coded", 3}, FrameCase{"Mixed", 9},
                                           FrameCase{"Raw", 128}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

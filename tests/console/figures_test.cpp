// Figures the benchmarks report that are the same on every machine, since
// they run on the virtual clock: start-up against the least its exchanges
// allow, and how closely a tracking run keeps the reference on the comet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/tracking_record.h"
#include "pc/text_console.h"
#include "tests/console/console_rig.h"
#include "tests/support/program_run.h"
#include "tests/support/rig.h"
#include "tests/support/startup_minimum.h"

namespace {

// The process time at which the first command line appeared.
class FirstCommandLine : public pc::OutputSink {
 public:
  explicit FirstCommandLine(pc::Clock& clock) : clock_(clock) {}
  void out(const char* data, std::size_t n) override {
    text_.append(data, n);
    if (at < 0 && text_.find("Commands:") != std::string::npos) at = clock_.now();
  }
  void err(const char*, std::size_t) override {}
  double at = -1;

 private:
  pc::Clock& clock_;
  std::string text_;
};

TEST(StartUpFigure, WithinFivePercentOfTheExchangesItMustMake) {
  for (std::int32_t baud : {9600, 57600}) {
    SCOPED_TRACE(baud);
    st4sim::SimConfig config;
    config.baud = baud;
    testing_support::Rig rig(config);
    auto sink = std::make_unique<FirstCommandLine>(rig.clock());
    FirstCommandLine& screen = *sink;
    rig.machine().console().setOutput(std::move(sink));
    rig.keys().type("q");
    testing_support::runProgram();  // in the console tests' folder, with its guider.cfg
    const double minimum = testing_support::startUpMinimum(baud).seconds();
    ASSERT_GT(screen.at, 0);
    EXPECT_GE(screen.at, minimum);
    EXPECT_LE(screen.at / minimum, testing_support::kStartUpRatioTarget) << screen.at << " s";
  }
}

// Every cycle's offset of the comet's ideal place from the reference the
// camera read back.
class Offsets : public console::TrackingRecorder {
 public:
  explicit Offsets(console::ConsoleState& state) { state.services.recorder = this; }
  void runStarted(const console::TrackingRunStart&) override {}
  void cycle(const console::TrackingCycle& c) override {
    if (!c.readOk || c.steps == 0) return;
    const double d = std::hypot(c.cometX - c.current.x, c.cometY - c.current.y);
    offsets.push_back(d);
    // The rows of each second are evenly spaced; those at the steps are
    // the extremes, kept for the largest only.
    if (c.event == console::TrackingEvent::kRefresh) everySecond.push_back(d);
  }
  std::vector<double> offsets, everySecond;
};

// The comet never more than a pixel from the reference, half a pixel RMS
// over the rows of each second, along axes and between them, for each
// orientation.
TEST(TrackingFigure, TheReferenceStaysWithinAPixelOfTheComet) {
  struct Case {
    std::int16_t angle, orientation;
    float speed;
  };
  for (const Case& c : {Case{0, 1, 300.0f}, Case{35, 1, 300.0f}, Case{135, 2, 200.0f}, Case{235, 3, 364.0f},
                        Case{300, 4, 150.0f}, Case{80, 1, 40.0f}}) {
    SCOPED_TRACE(testing::Message() << c.angle << " deg, orientation " << c.orientation << ", " << c.speed);
    console_testing::ConsoleRig r;
    r.guider->orientation = c.orientation;
    r.camera.setGuideStar(96, 82);
    r.setComet(c.angle, c.speed);
    Offsets log(r.state);
    r.stopAfterWrites(60);
    console::commandTrack(r.state);
    ASSERT_GE(log.offsets.size(), 30u);
    ASSERT_GE(log.everySecond.size(), 10u);
    double worst = 0, sum = 0;
    for (double o : log.offsets) worst = std::max(worst, o);
    for (double o : log.everySecond) sum += o * o;
    EXPECT_LE(worst, 1.0);
    EXPECT_LE(std::sqrt(sum / static_cast<double>(log.everySecond.size())), 0.5);
  }
}

}  // namespace

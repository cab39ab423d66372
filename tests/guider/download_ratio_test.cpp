// The full-frame download against the wire's own limit, on the virtual
// clock: the same figure the download benchmark reports, held as a test
// because it is the same on every machine.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "guider/st4_guider.h"
#include "st4sim/camera.h"
#include "st4sim/simulator.h"
#include "tests/support/frame_camera.h"
#include "tests/support/rig.h"

using testing_support::FrameCamera;

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(DownloadRatio, AFullFrameAt57600ComesWithinTwoPercentOfTheWire) {
  for (int spread : {128, 3}) {
    SCOPED_TRACE(spread == 128 ? "raw (noise)" : "coded (smooth field)");
    testing_support::Rig rig(nullptr);
    st4sim::SimConfig config;
    const Bytes frame = testing_support::makeFrame(spread, 1);
    st4sim::Simulator sim(rig.clock(), config, std::make_unique<FrameCamera>(rig.clock(), config, frame));
    rig.machine().attachCom1(&sim);
    guider::St4Guider* g = guider::St4Guider::create();
    g->setLinkFast();
    rig.clearWire();
    const double start = rig.clock().now();
    g->readImageLines(0, 0, guider::kChipLines, guider::kChipColumns - 1, 1);
    const double took = rig.clock().now() - start;
    // Every byte on the line, both ways, 11 bits each (start, 8 data,
    // parity, stop) at 57600 baud.
    const double limit = static_cast<double>(rig.wire().size()) * 11.0 / 57600.0;
    EXPECT_EQ(Bytes(g->imageBuffer(), g->imageBuffer() + guider::kImageBytes), frame);
    EXPECT_GE(took, limit);
    EXPECT_LE(took / limit, 1.02) << took << " s against " << limit << " s";
    guider::St4Guider::destroy(g);
    rig.machine().detachCom1();
  }
}

}  // namespace

// A, the alignment check, on a line that carries nothing but noise: one
// stray byte every 50 ms and no answer to any packet. Stray bytes are no
// answer to a read, so the move's control byte is never read and no move
// is started over it, and the check ends in the time of its pauses and a
// margin, not after hours of polls.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "console/console.h"
#include "pc/clock.h"
#include "tests/console/console_rig.h"

using console_testing::ConsoleRig;

namespace {

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(NoisyLine, AlignmentEndsInTheTimeOfItsMovesAndAMargin) {
  ConsoleRig r;
  r.camera.setResponder({});  // answers no packet
  r.camera.silent = true;
  pc::EventOwner noise(r.rig.clock());
  std::function<void()> trickle = [&] {
    r.camera.send({0x5A});
    noise.after(0.05, trickle);
  };
  noise.after(0.0, trickle);
  double t0 = r.rig.clock().now();
  console::checkAlignment(*r.guider);
  double took = r.rig.clock().now() - t0;
  // Two 5 s moves, each given up at the latest 2 s past its length, and the
  // check's own 5 s and 1 s pauses; the margin is for the reads' time-outs.
  EXPECT_LE(took, 2 * (5.0 + 2.0) + 6.0 + 3.0);
  EXPECT_EQ(countOf(r.rig.out(), "control byte not read: relay not moved\n"), 1) << r.rig.out();
  EXPECT_EQ(countOf(r.rig.out(), "timeout on relay\n"), 0) << r.rig.out();
  for (const auto& l : r.camera.log) EXPECT_NE(l.packet.kind, console_testing::Packet::Kind::kWrite);
}

}  // namespace

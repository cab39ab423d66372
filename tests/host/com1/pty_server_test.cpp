// st4sim's pseudo-terminal server in-process: the slave side's speed
// decides whether the camera understands, a closed slave side is waited for
// without spinning, and a program that opens the slave later (or again) is
// served.
#include <gtest/gtest.h>
#include <termios.h>

#include <string>
#include <vector>

#include "host/com1/pty_server.h"
#include "host/com1/serial_port.h"
#include "host/process/real_time.h"
#include "pc/clock.h"
#include "st4sim/simulator.h"
#include "tests/host/pty_pair.h"
#include "tests/support/bytes.h"

namespace {

// Read packet for one byte of bank 1 at 0x38, the link-speed selector, and
// the camera's answer (0xFA at 9600 baud) with its check byte.
const std::vector<std::uint8_t> kReadSpeed = {0x02, 0x01, 0x01, 0x38, 0x00, 0x3C};
const std::vector<std::uint8_t> kSpeedReply = {0x02, 0x01, 0xFA, 0xFD};

class PtyServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim_ = st4sim::makeSimulator(clock_, st4sim::SimConfig{});
    server_ = std::make_unique<host::PtyServer>(clock_, *sim_);
    std::string error;
    ASSERT_TRUE(server_->open(error)) << error;
  }
  void TearDown() override {
    closeSlave();
    server_.reset();
    sim_.reset();
  }

  // Opens the slave side raw at `speed`, as a serial program would.
  void openSlave(speed_t speed) {
    slave_ = open(server_->slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(slave_, 0);
    termios t{};
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    tcsetattr(slave_, TCSANOW, &t);
  }
  void closeSlave() {
    if (slave_ >= 0) close(slave_);
    slave_ = -1;
  }

  // Sends the packet and runs the server until `n` bytes have come back or
  // a second has passed; returns what came.
  std::vector<std::uint8_t> exchange(const std::vector<std::uint8_t>& packet, std::size_t n) {
    EXPECT_EQ(write(slave_, packet.data(), packet.size()), static_cast<ssize_t>(packet.size()));
    std::vector<std::uint8_t> got;
    clock_.waitUntil(clock_.now() + 1.0, [&] {
      std::uint8_t buf[64];
      for (ssize_t r; (r = read(slave_, buf, sizeof buf)) > 0;) got.insert(got.end(), buf, buf + r);
      return got.size() >= n;
    });
    return got;
  }

  pc::Clock clock_{pc::Clock::Kind::kReal, 1.0, &host::realTime()};
  std::unique_ptr<st4sim::Simulator> sim_;
  std::unique_ptr<host::PtyServer> server_;
  int slave_ = -1;
};

TEST_F(PtyServerTest, CameraUnderstandsOnlyTheSpeedItRuns) {
  openSlave(B9600);
  EXPECT_EQ(server_->pcSide().baud, 9600);
  EXPECT_BYTES(kSpeedReply, exchange(kReadSpeed, kSpeedReply.size()));

  // The same packet at 19200 reaches the camera garbled: it answers nothing
  // it would have answered at 9600.
  closeSlave();
  openSlave(B19200);
  std::uint64_t before = sim_->bytesFromPc();
  std::vector<std::uint8_t> reply = exchange(kReadSpeed, kSpeedReply.size());
  EXPECT_EQ(server_->pcSide().baud, 19200);
  EXPECT_EQ(sim_->bytesFromPc() - before, kReadSpeed.size());
  EXPECT_NE(reply, kSpeedReply);
}

TEST_F(PtyServerTest, WaitsForAPeerWithoutSpinningAndServesEachNewOne) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // Nobody on the slave side: the server looks now and then, no more.
    std::uint64_t before = clock_.wakeups();
    clock_.waitUntil(clock_.now() + 0.2);
    EXPECT_LE(clock_.wakeups() - before, static_cast<std::uint64_t>(0.2 / host::kPeerPollSeconds) + 4);
    EXPECT_FALSE(server_->peerPresent());

    openSlave(B9600);
    EXPECT_BYTES(kSpeedReply, exchange(kReadSpeed, kSpeedReply.size()));
    EXPECT_TRUE(server_->peerPresent());
    closeSlave();
  }
}

}  // namespace

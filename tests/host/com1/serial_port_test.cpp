// The host serial port as COM1's far end: termios settings from the UART's
// divisor and line control, exclusive opening and its refusals, bytes both
// ways through the UART's interrupt, and a hang-up. The ports are
// pseudo-terminals the tests make themselves.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <termios.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/com1/serial_port.h"
#include "host/process/real_time.h"
#include "pc/machine.h"
#include "serial/serial_line.h"
#include "tests/host/pty_pair.h"
#include "tests/support/bytes.h"
#include "tests/support/console_doubles.h"
#include "tests/support/temp_dir.h"

namespace {

using host_test::PtyPair;

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct LineCase {
  std::uint16_t divisor;
  std::uint8_t lcr;
  speed_t speed;
  tcflag_t size;
  tcflag_t parity;  // PARENB, PARODD, CMSPAR as set
  bool twoStops;
};

TEST(SerialPortSettings, DivisorAndLineControlBecomeTermios) {
  const LineCase cases[] = {
      {12, 0x1B, B9600, CS8, PARENB, false},             // the camera's 9600 8E1
      {2, 0x1B, B57600, CS8, PARENB, false},             // the fast link
      {1, 0x03, B115200, CS8, 0, false},                 // 8N1
      {384, 0x00, B300, CS5, 0, false},                  // 5N1
      {6, 0x09, B19200, CS6, PARENB | PARODD, false},    // 6O1
      {3, 0x1E, B38400, CS7, PARENB, true},              // 7E2
      {1047, 0x07, B110, CS8, 0, true},                  // 110 baud is 115200 / 1047, truncated
      {24, 0x2B, B4800, CS8, PARENB | CMSPAR | PARODD, false},  // mark parity
      {48, 0x3B, B2400, CS8, PARENB | CMSPAR, false},           // space parity
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE("divisor " + std::to_string(c.divisor) + " lcr " + std::to_string(c.lcr));
    termios t{};
    t.c_iflag = IXON | IXOFF | ICRNL | INPCK;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ISIG;
    t.c_cflag = CRTSCTS | HUPCL;
    ASSERT_TRUE(host::termiosForLine(pc::LineSettings::from(c.divisor, c.lcr, 0), t));
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(cfgetispeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), c.parity);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops);
    // Raw, local, receiving, no flow control of either kind.
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL | INPCK), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 1);
  }
}

TEST(SerialPortSettings, SpeedWithoutEquivalentLeavesTermiosAlone) {
  // 115200 / 5 = 23040, / 7 = 16457, / 0x8000 = 3: no termios speed; a
  // divisor of 0 gives no speed at all, and B0 would hang the line up.
  for (std::uint16_t divisor : {5, 7, 0x8000, 0}) {
    SCOPED_TRACE(divisor);
    termios t{};
    cfsetospeed(&t, B9600);
    t.c_cflag |= CS8 | PARENB;
    termios before = t;
    EXPECT_FALSE(host::termiosForLine(pc::LineSettings::from(divisor, 0x1B, 0), t));
    EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);
  }
  EXPECT_EQ(host::termiosSpeed(0), B0);
  EXPECT_EQ(host::baudForSpeed(B57600), 57600);
  EXPECT_EQ(host::baudForSpeed(B0), 0);
}

// A machine on the real clock with COM1 on a pseudo-terminal of the test's.
class SerialPortOnPty : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.open());
    machine_ = std::make_unique<pc::Machine>(pc::Clock::Kind::kReal, 1.0, &host::realTime());
    auto sink = std::make_unique<testing_support::CaptureSink>();
    sink_ = sink.get();
    machine_->console().setOutput(std::move(sink));
    serial::serialResetModule();
    std::string error;
    port_ = host::openSerialPort(pty_.slave, *machine_, error);
    ASSERT_TRUE(port_) << error;
    machine_->attachCom1(port_.get());
  }
  void TearDown() override {
    if (machine_) machine_->detachCom1();
    port_.reset();
    machine_.reset();
  }
  speed_t ptySpeed() {
    termios t{};
    tcgetattr(pty_.master, &t);
    return cfgetospeed(&t);
  }
  const std::string& err() const { return sink_->errText; }
  pc::Clock& clock() { return machine_->clock(); }

  PtyPair pty_;
  std::unique_ptr<pc::Machine> machine_;
  std::unique_ptr<pc::FarEnd> port_;
  testing_support::CaptureSink* sink_ = nullptr;
};

TEST_F(SerialPortOnPty, PortFollowsTheUartAndRefusesAnUnknownSpeedOnce) {
  ASSERT_EQ(serial::serialOpen(), serial::LineSetup::kReceiving);
  EXPECT_EQ(ptySpeed(), B9600);
  ASSERT_EQ(serial::serialReopen(57600), serial::LineSetup::kReceiving);
  EXPECT_EQ(ptySpeed(), B57600);
  // The pty kept 8 data bits and dropped the even parity: no word about it.
  EXPECT_EQ(err(), "");

  ASSERT_TRUE(serial::serialSetBaud(23040));  // divisor 5
  EXPECT_EQ(ptySpeed(), B57600);
  ASSERT_TRUE(serial::serialSetFormat(0x18, 8, 2));  // still divisor 5: nothing changes, nothing more said
  EXPECT_EQ(ptySpeed(), B57600);
  termios t{};
  tcgetattr(pty_.master, &t);
  EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(countOf(err(), "has no setting for 23040 baud"), 1) << err();
  EXPECT_NE(err().find(pty_.slave), std::string::npos);

  ASSERT_EQ(serial::serialReopen(9600), serial::LineSetup::kReceiving);
  EXPECT_EQ(ptySpeed(), B9600);
}

TEST_F(SerialPortOnPty, BytesGoBothWaysInOrder) {
  ASSERT_EQ(serial::serialOpen(), serial::LineSetup::kReceiving);
  std::vector<std::uint8_t> toPc;
  for (int i = 0; i < 1200; ++i) toPc.push_back(static_cast<std::uint8_t>(i * 7));
  ASSERT_EQ(write(pty_.master, toPc.data(), toPc.size()), static_cast<ssize_t>(toPc.size()));

  std::vector<std::uint8_t> got;
  auto take = [&] {
    for (std::int16_t b; (b = serial::serialGetByte()) != serial::kNoByte;)
      got.push_back(static_cast<std::uint8_t>(b));
    return got.size() >= toPc.size();
  };
  clock().waitUntil(clock().now() + 5.0, take);
  EXPECT_BYTES(toPc, got);
  EXPECT_EQ(machine_->uart().overruns(), 0u);

  std::vector<std::uint8_t> fromPc;
  for (int i = 0; i < 256; ++i) {
    fromPc.push_back(static_cast<std::uint8_t>(i));
    serial::serialPutByte(static_cast<std::uint8_t>(i));
  }
  std::string seen;
  host_test::readUntil(pty_.master, seen, 5.0, [&](const std::string& s) { return s.size() >= 256; });
  EXPECT_BYTES(fromPc, std::vector<std::uint8_t>(seen.begin(), seen.end()));
}

TEST_F(SerialPortOnPty, AFloodComesInWholeAndInOrderThroughTheBoundedBacklog) {
  // Three times the backlog the port keeps: it stops reading while the
  // backlog is full and starts again as it drains, so the rest waits in
  // the pseudo-terminal and nothing is lost. 115200 baud keeps it short.
  ASSERT_EQ(serial::serialOpen(), serial::LineSetup::kReceiving);
  ASSERT_TRUE(serial::serialSetBaud(115200));
  std::vector<std::uint8_t> flood;
  for (int i = 0; i < 12000; ++i) flood.push_back(static_cast<std::uint8_t>(i * 13 + i / 256));
  std::size_t written = 0;
  std::vector<std::uint8_t> got;
  clock().waitUntil(clock().now() + 20.0, [&] {
    if (written < flood.size()) {
      ssize_t w = write(pty_.master, flood.data() + written, flood.size() - written);
      if (w > 0) written += static_cast<std::size_t>(w);
    }
    for (std::int16_t b; (b = serial::serialGetByte()) != serial::kNoByte;)
      got.push_back(static_cast<std::uint8_t>(b));
    return got.size() >= flood.size();
  });
  EXPECT_BYTES(flood, got);
  EXPECT_EQ(machine_->uart().overruns(), 0u);
  EXPECT_EQ(err(), "");
}

TEST_F(SerialPortOnPty, HangUpIsReportedOnceAndTheLineGoesSilent) {
  ASSERT_EQ(serial::serialOpen(), serial::LineSetup::kReceiving);
  EXPECT_EQ(machine_->lineLostAt(), -1);
  pty_.closeMaster();
  clock().waitUntil(clock().now() + 5.0, [&] { return err().find("hung up") != std::string::npos; });
  // Noted on the machine, for the console to show: the calendar second it went.
  EXPECT_GE(machine_->lineLostAt(), 0);
  EXPECT_LE(machine_->lineLostAt(), machine_->calendarSeconds());
  EXPECT_EQ(countOf(err(), "hung up"), 1) << err();
  EXPECT_NE(err().find(pty_.slave), std::string::npos);

  // Writing on, and waiting on, a dead line: no further message, no spinning.
  for (int i = 0; i < 20; ++i) serial::serialPutByte(0x55);
  std::uint64_t before = clock().wakeups();
  clock().waitUntil(clock().now() + 0.1);
  EXPECT_LE(clock().wakeups() - before, 3u);
  EXPECT_EQ(serial::serialGetByte(), serial::kNoByte);
  EXPECT_EQ(countOf(err(), "hung up"), 1) << err();
}

class SerialPortRefusal : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.ok());
    machine_ = std::make_unique<pc::Machine>(pc::Clock::Kind::kVirtual);
  }
  testing_support::TempDir tmp_{"port"};
  std::string dir_ = tmp_.path();
  std::unique_ptr<pc::Machine> machine_;
};

TEST_F(SerialPortRefusal, NotAPortIsRefusedWithAMessageNamingIt) {
  std::ofstream(dir_ + "/plain") << "not a port\n";
  struct Case {
    std::string path;
    const char* why;
  };
  const Case cases[] = {
      {dir_ + "/ttyUSB9", "no such device"},
      {dir_, "is a directory"},
      {dir_ + "/plain", "is a regular file"},
      {"/dev/null", "not a serial port"},
      {"/dev/tty", "this program's own terminal, not a serial port"},
      {"/dev/ptmx", "makes new pseudo-terminals"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_EQ(host::openSerialPort(c.path, *machine_, error), nullptr);
    EXPECT_NE(error.find(c.path), std::string::npos) << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
}

TEST_F(SerialPortRefusal, TheTerminalOnStandardInputIsRefusedByDeviceNumber) {
  // A pseudo-terminal of the test's own stands in for the operator's
  // terminal on standard input; while it is there, neither its path nor a
  // second name for the same device is taken as COM1, and once standard
  // input is something else the same path opens.
  PtyPair pty;
  ASSERT_TRUE(pty.open());
  int slave = open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  int savedStdin = dup(STDIN_FILENO);
  ASSERT_GE(savedStdin, 0);
  ASSERT_EQ(dup2(slave, STDIN_FILENO), STDIN_FILENO);
  std::string error, viaFd;
  auto refused = host::openSerialPort(pty.slave, *machine_, error);
  auto refusedViaFd = host::openSerialPort("/proc/self/fd/0", *machine_, viaFd);
  dup2(savedStdin, STDIN_FILENO);
  close(savedStdin);
  close(slave);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(error, "cannot use " + pty.slave + ": it is the terminal zorvath runs on, not a serial port");
  EXPECT_EQ(refusedViaFd, nullptr);
  EXPECT_NE(viaFd.find("the terminal zorvath runs on"), std::string::npos) << viaFd;

  // With stdout and stderr not on it either (ctest gives pipes or files).
  if (!isatty(STDOUT_FILENO) && !isatty(STDERR_FILENO)) {
    auto port = host::openSerialPort(pty.slave, *machine_, error);
    EXPECT_TRUE(port) << error;
  }
}

TEST_F(SerialPortRefusal, PortInUseIsRefusedUntilReleased) {
  PtyPair pty;
  ASSERT_TRUE(pty.open());
  std::string error;
  auto first = host::openSerialPort(pty.slave, *machine_, error);
  ASSERT_TRUE(first) << error;
  // Refused by the lock even for root, whom TIOCEXCL does not stop.
  EXPECT_EQ(host::openSerialPort(pty.slave, *machine_, error), nullptr);
  EXPECT_EQ(error, pty.slave + " is in use by another program");
  first.reset();
  auto again = host::openSerialPort(pty.slave, *machine_, error);
  EXPECT_TRUE(again) << error;
}

TEST(SerialPortList, ListsStableNamesThenUsbAcmAndUartPortsOpeningNone) {
  testing_support::TempDir tmp("dev");
  testing_support::TempDir sys("sysclasstty");  // the kernel's /sys/class/tty, as the test says it
  ASSERT_TRUE(tmp.ok() && sys.ok());
  const std::string& dev = tmp.path();
  EXPECT_EQ(host::describePorts(dev, sys.path()),
            "no serial ports found in " + dev + " (is the USB adapter plugged in?)\n");

  // Plain files stand in for the devices: listing must not open them.
  for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "ttyS2", "ttyS3", "ttyS10", "null"}) {
    std::ofstream(dev + "/" + name).put('x');
    chmod((dev + "/" + name).c_str(), 0);
  }
  // ttyS0 is the console; ttyS1 and ttyS10 have a UART (16550A is type 4);
  // ttyS2 has none; ttyS3 says nothing.
  const struct {
    const char* name;
    const char* type;
  } uarts[] = {{"ttyS0", "4\n"}, {"ttyS1", "4\n"}, {"ttyS2", "0\n"}, {"ttyS10", "4\n"}};
  for (const auto& u : uarts) {
    ASSERT_EQ(mkdir((sys.path() + "/" + u.name).c_str(), 0755), 0);
    ASSERT_TRUE(sys.write(std::string(u.name) + "/type", u.type));
  }
  ASSERT_EQ(mkdir((sys.path() + "/ttyS3").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((sys.path() + "/console").c_str(), 0755), 0);
  ASSERT_TRUE(sys.write("console/active", "tty0 ttyS0\n"));
  mkdir((dev + "/serial").c_str(), 0755);
  mkdir((dev + "/serial/by-id").c_str(), 0755);
  std::string link = dev + "/serial/by-id/usb-FTDI_FT232R_A1-if00-port0";
  ASSERT_EQ(symlink("../../ttyUSB2", link.c_str()), 0);
  EXPECT_EQ(host::describePorts(dev, sys.path()),
            link + " -> " + dev + "/ttyUSB2\n" +                                    //
                dev + "/ttyUSB2\n" + dev + "/ttyUSB10\n" + dev + "/ttyACM0\n" +     //
                dev + "/ttyS1\n" + dev + "/ttyS10\n" +                              //
                dev + "/ttyS0 (the system console)\n");

  // A machine with nothing but its console: that is said, not "none".
  testing_support::TempDir bare("devbare");
  ASSERT_TRUE(bare.ok());
  std::ofstream(bare.path() + "/ttyS0").put('x');
  EXPECT_EQ(host::describePorts(bare.path(), sys.path()), bare.path() + "/ttyS0 (the system console)\n");
}

}  // namespace

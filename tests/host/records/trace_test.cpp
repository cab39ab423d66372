// The COM1 byte trace: one line per burst of bytes in one direction,
// "SECONDS DIR HEX...", with six decimals, '>' to the camera, '<' from it and
// upper-case hexadecimal.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/records/trace_file.h"
#include "pc/machine.h"
#include "pc/pc_services.h"
#include "serial/serial_line.h"
#include "tests/support/rig.h"
#include "tests/support/temp_dir.h"

using testing_support::Rig;

namespace {

// "SECONDS DIR HEX...": digits, a point, six decimals, a blank, '>' or '<',
// then one or more " HH" in upper case.
bool wellFormed(const std::string& l) {
  std::size_t i = 0;
  while (i < l.size() && l[i] >= '0' && l[i] <= '9') ++i;
  if (i == 0 || i >= l.size() || l[i] != '.') return false;
  for (int d = 0; d < 6; ++d)
    if (++i >= l.size() || l[i] < '0' || l[i] > '9') return false;
  if (++i + 1 >= l.size() || l[i] != ' ' || (l[i + 1] != '>' && l[i + 1] != '<')) return false;
  std::string hex = l.substr(i + 2);
  if (hex.empty() || hex.size() % 3 != 0) return false;
  for (std::size_t k = 0; k < hex.size(); k += 3) {
    if (hex[k] != ' ') return false;
    for (char c : {hex[k + 1], hex[k + 2]})
      if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }
  std::vector<std::string> lines() const {
    std::ifstream f(path_);
    std::vector<std::string> v;
    for (std::string l; std::getline(f, l);) v.push_back(l);
    return v;
  }
  testing_support::TempDir dir_{"trace"};
  std::string path_ = dir_.file("trace.txt");
};

TEST_F(TraceTest, OneLinePerBurstWithTimeDirectionAndHex) {
  Rig rig;
  std::string error;
  ASSERT_TRUE(host::openTrace(rig.machine(), path_, &error)) << error;
  ASSERT_EQ(serial::serialOpen(), serial::LineSetup::kReceiving);
  // A read of the firmware byte: 6 bytes out, 4 back.
  for (std::uint8_t b : {0x02, 0x01, 0x01, 0x37, 0x00, 0x3B}) serial::serialPutByte(b);
  pc::sleepSeconds(0.05);
  serial::serialPutByte(0xAB);
  serial::serialPutByte(0xCD);
  rig.machine().flushTrace();

  std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "0.000000 > 02 01 01 37 00 3B");
  for (const std::string& l : got) EXPECT_TRUE(wellFormed(l)) << l;
  EXPECT_FALSE(wellFormed("0.00001 > 02"));
  EXPECT_FALSE(wellFormed("0.000010 > 0a"));
  EXPECT_FALSE(wellFormed("0.000010 = 02"));
  // The answer starts after the six characters have arrived, the camera's
  // turnaround and its own first character, all at 9600 baud.
  char when[32];
  std::snprintf(when, sizeof when, "%.6f < 02 01 ", 7 * 11.0 / 9600 + 0.0005);
  EXPECT_EQ(got[1].rfind(when, 0), 0u) << got[1];
  EXPECT_EQ(got[1].size(), std::string(when).size() + 5);  // one data byte and the check byte
  EXPECT_EQ(got[2], "0.050000 > AB CD");
}

TEST_F(TraceTest, UnopenableFileIsReported) {
  Rig rig;
  std::string error;
  EXPECT_FALSE(host::openTrace(rig.machine(), dir_.file("no/such/folder/trace.txt"), &error));
  EXPECT_NE(error.find("cannot open trace file"), std::string::npos);
}

// Sessions appended to one trace are told apart by the comment each
// writes first; the byte lines keep their form.
TEST_F(TraceTest, EachSessionsCommentComesBeforeItsBytes) {
  for (std::uint8_t session : {1, 2}) {
    Rig rig;
    std::string error;
    ASSERT_TRUE(host::openTrace(rig.machine(), path_, &error, "session " + std::to_string(session))) << error;
    ASSERT_EQ(serial::serialOpen(), serial::LineSetup::kReceiving);
    serial::serialPutByte(session);
    rig.machine().flushTrace();
  }
  EXPECT_EQ(lines(), (std::vector<std::string>{"# session 1", "0.000000 > 01", "# session 2", "0.000000 > 02"}));
}

// What the driver learns of the camera on the way (how its replies end)
// stands as a comment where it was learnt: after the bytes before it, in
// time order with the bytes after.
TEST_F(TraceTest, ACommentOnTheWayComesBetweenTheBytesWhereItWasSaid) {
  Rig rig;
  std::string error;
  ASSERT_TRUE(host::openTrace(rig.machine(), path_, &error)) << error;
  ASSERT_EQ(serial::serialOpen(), serial::LineSetup::kReceiving);
  serial::serialPutByte(0x01);
  pc::traceComment("reply check byte: sum of the data bytes (learnt from 3 replies)");
  serial::serialPutByte(0x02);  // within 5 ms of the first: a new line all the same
  rig.machine().flushTrace();
  EXPECT_EQ(lines(), (std::vector<std::string>{"0.000000 > 01",
                                               "# reply check byte: sum of the data bytes (learnt from 3 replies)",
                                               "0.000000 > 02"}));
}

// A trace given a terminal (a character device) writes to it; the node is
// not replaced by a file.
TEST_F(TraceTest, ATerminalIsWrittenInPlace) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  std::string slave = ptsname(master);
  {
    Rig rig;
    std::string error;
    ASSERT_TRUE(host::openTrace(rig.machine(), slave, &error, "on a terminal")) << error;
    ASSERT_EQ(serial::serialOpen(), serial::LineSetup::kReceiving);
    serial::serialPutByte(0x5A);
    rig.machine().flushTrace();
  }
  std::string got;
  char buf[256];
  while (got.find("5A") == std::string::npos) {
    pollfd p{master, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 5000), 0) << got;  // a bound, not a pace
    ssize_t n = read(master, buf, sizeof buf);
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_NE(got.find("# on a terminal"), std::string::npos) << got;
  EXPECT_NE(got.find("0.000000 > 5A"), std::string::npos) << got;
  struct stat st;
  ASSERT_EQ(stat(slave.c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  close(master);
}

// A FIFO is written in place while it has a reader; without one the trace
// is refused at once instead of waiting for a reader that may never come.
TEST_F(TraceTest, AFifoNeedsItsReaderFirst) {
  const std::string fifo = dir_.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  {
    Rig rig;
    std::string error;
    EXPECT_FALSE(host::openTrace(rig.machine(), fifo, &error, "nobody reads"));
    EXPECT_EQ(error, "cannot open trace file " + fifo + ": no reader on FIFO");
  }
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  {
    Rig rig;
    std::string error;
    ASSERT_TRUE(host::openTrace(rig.machine(), fifo, &error, "read")) << error;
    ASSERT_EQ(serial::serialOpen(), serial::LineSetup::kReceiving);
    serial::serialPutByte(0x5A);
    rig.machine().flushTrace();
  }
  char buf[256];
  ssize_t n = read(reader, buf, sizeof buf);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "# read\n0.000000 > 5A\n");
  close(reader);
}

// A trace that cannot be written is reported once, then no more: the
// session goes on without it.
TEST_F(TraceTest, AFullDeviceIsReportedOnce) {
  Rig rig;
  std::vector<std::string> failures;
  rig.machine().setOutputFailureHandler([&](const std::string& m) { failures.push_back(m); });
  std::string error;
  ASSERT_TRUE(host::openTrace(rig.machine(), "/dev/full", &error, "a session")) << error;
  EXPECT_TRUE(rig.machine().traceFailed());
  ASSERT_EQ(serial::serialOpen(), serial::LineSetup::kReceiving);
  for (int i = 0; i < 3; ++i) {
    serial::serialPutByte(0x11);
    pc::sleepSeconds(0.1);
  }
  rig.machine().flushTrace();
  EXPECT_EQ(failures, std::vector<std::string>{"cannot write trace file /dev/full: No space left on device"});
}

TEST_F(TraceTest, NotOntoASocketOrADirectory) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string sock = dir_.file("sock");
  ASSERT_LT(sock.size(), sizeof addr.sun_path);
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
  Rig rig;
  std::string error;
  EXPECT_FALSE(host::openTrace(rig.machine(), sock, &error));
  EXPECT_EQ(error, "cannot open trace file " + sock + ": it is a socket, not a file");
  EXPECT_FALSE(host::openTrace(rig.machine(), dir_.path(), &error));
  EXPECT_EQ(error, "cannot open trace file " + dir_.path() + ": Is a directory");
}

}  // namespace

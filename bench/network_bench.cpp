// How close does a full-frame download over the network come to the wire's
// own limit? st4sim serves the simulated camera on a pseudo-terminal,
// ser2net serves that terminal with an RFC 2217 accepter on a loopback
// port, and the driver, on the real clock with COM1 on
// rfc2217://127.0.0.1:PORT, switches the link to 57600 and downloads all
// 165 lines at full width. The wire-time limit is every byte on the line,
// both ways, at 11 bits a character; the figure is the slower of two
// downloads over that limit. Both must be complete and alike (that the
// picture is the camera's own is tested through ser2net in tests/host).
//
// ser2net's accepter has nodelay and its connection chardelay off: its
// default waits at least 1 ms after the last character before sending, to
// fill packets, which costs every line of the download that much.
//
// Prints "FIGURE|name|value|target" for bench/run_all; "failed" in place of
// the value when ser2net or st4sim cannot be had.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "guider/st4_guider.h"
#include "host/com1/network_port.h"
#include "host/process/real_time.h"
#include "pc/machine.h"
#include "serial/serial_line.h"
#include "tests/host/program_session.h"
#include "tests/host/pty_pair.h"
#include "tests/support/console_doubles.h"
#include "tests/support/programs.h"

namespace {

constexpr double kBaud = 57600.0;
constexpr double kBitsPerCharacter = 11.0;  // start, 8 data, even parity, stop
constexpr int kDownloads = 2;
constexpr double kBound = 10.0;
const char* const kFigure = "full-frame download at 57600 baud over RFC 2217 through ser2net (time / wire limit)";

std::vector<pid_t> gChildren;

// A child with its standard descriptors on `in` and `out`, or on /dev/null
// where they are -1, and its errors on /dev/null.
pid_t spawn(const std::vector<std::string>& args, int in, int out) {
  int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  host_test::ChildSetup how;
  how.in = in >= 0 ? in : devNull;
  how.out = out >= 0 ? out : devNull;
  how.err = devNull;
  pid_t pid = host_test::spawnProgram(args, how);
  if (devNull >= 0) close(devNull);
  if (pid > 0) gChildren.push_back(pid);
  return pid;
}

void stopChildren() {
  for (pid_t pid : gChildren) host_test::killAndReap(pid);
  gChildren.clear();
}

int fail(const std::string& why) {
  stopChildren();
  std::fprintf(stderr, "network_bench: %s\n", why.c_str());
  std::printf("FIGURE|%s|failed|<= 1.05\n", kFigure);
  return 1;
}

}  // namespace

int main() {
  signal(SIGPIPE, SIG_IGN);
  std::string ser2net = host_test::findSer2net();
  if (ser2net.empty()) return fail("ser2net is not installed (make deps, or apt-get install ser2net)");

  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) return fail("no pipes");
  fcntl(in[1], F_SETFD, FD_CLOEXEC);
  fcntl(out[0], F_SETFD, FD_CLOEXEC);
  spawn({testing_support::builtProgram("st4sim")}, in[0], out[1]);
  close(in[0]);
  close(out[1]);
  std::string first;
  if (!host_test::readUntilText(out[0], first, "\n", kBound)) return fail("st4sim printed no port");
  std::string pts = first.substr(0, first.find('\n'));

  int port = host_test::freePort();
  std::string config = "connection: &camera#  accepter: telnet(rfc2217),tcp(nodelay),127.0.0.1," + std::to_string(port) +
                       "#  connector: serialdev," + pts + ",9600e81,local#  options:#    chardelay: false";
  pid_t server = spawn({ser2net, "-n", "-Y", config}, -1, -1);
  if (!host_test::waitListening(server, port, kBound)) return fail("ser2net did not listen on 127.0.0.1:" + std::to_string(port));

  pc::Machine machine(pc::Clock::Kind::kReal, 1.0, &host::realTime());
  machine.makeCurrent();
  auto sink = std::make_unique<testing_support::CaptureSink>();
  testing_support::CaptureSink* captured = sink.get();
  machine.console().setOutput(std::move(sink));
  serial::serialResetModule();
  std::string error;
  const std::string address = "rfc2217://127.0.0.1:" + std::to_string(port);
  auto far = host::openNetworkPort(address, machine, error);
  if (!far) return fail(error);
  std::size_t wireBytes = 0;
  machine.setWireObserver([&](char, std::uint8_t) { ++wireBytes; });
  machine.attachCom1(far.get());

  guider::St4Guider* g = guider::St4Guider::create();
  g->setLinkFast();
  double worst = 0, worstSeconds = 0, worstLimit = 0;
  std::size_t bytes = 0;
  bool exact = true;
  std::vector<std::uint8_t> firstPicture;
  for (int run = 0; run < kDownloads; ++run) {
    wireBytes = 0;
    double start = machine.clock().now();
    const guider::LineDownload got = g->readImageLines(0, 0, guider::kChipLines, guider::kChipColumns - 1, 1);
    double seconds = machine.clock().now() - start;
    double limit = static_cast<double>(wireBytes) * kBitsPerCharacter / kBaud;
    // Every line complete, and the same picture each time.
    std::vector<std::uint8_t> picture(g->imageBuffer(), g->imageBuffer() + guider::kImageBytes);
    exact = exact && got.status() == 0 && (run == 0 || picture == firstPicture);
    if (run == 0) firstPicture = picture;
    std::printf("download %d: %zu bytes on the line, limit %.3f s, took %.3f s, ratio %.4f, status %d\n", run + 1,
                wireBytes, limit, seconds, seconds / limit, got.status());
    if (seconds / limit > worst) {
      worst = seconds / limit;
      worstSeconds = seconds;
      worstLimit = limit;
      bytes = wireBytes;
    }
  }
  guider::St4Guider::destroy(g);
  machine.detachCom1();
  far.reset();
  stopChildren();
  if (!captured->errText.empty()) std::fputs(captured->errText.c_str(), stderr);
  if (!exact) return fail("a download was incomplete, or the two differ");

  std::printf("\nFull frame, 192 x 165, at 57600 baud over %s (ser2net, loopback, real time)\n",
              "RFC 2217");
  std::printf("  slower of %d: %zu wire bytes, limit %.3f s, took %.3f s\n", kDownloads, bytes, worstLimit,
              worstSeconds);
  std::printf("FIGURE|%s|%.4f|<= 1.05\n", kFigure, worst);
  return 0;
}

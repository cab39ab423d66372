#include "host/com1/pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/com1/serial_port.h"

namespace host {

PtyServer::PtyServer(pc::Clock& clock, st4sim::Simulator& sim) : clock_(clock), sim_(sim) {}

PtyServer::~PtyServer() {
  if (lookEvent_ != 0) clock_.cancel(lookEvent_);
  if (watch_ != 0) clock_.unwatch(watch_);
  sim_.setOutput(nullptr);
  if (master_ >= 0) close(master_);
}

bool PtyServer::open(std::string& error) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0) {
    error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  if (grantpt(master_) != 0 || unlockpt(master_) != 0) {
    error = std::string("cannot set up the pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  const char* name = ptsname(master_);
  if (!name) {
    error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
    return false;
  }
  slavePath_ = name;
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  fcntl(master_, F_SETFD, FD_CLOEXEC);

  // The slave starts raw at 9600 baud, the camera's waking speed; settings
  // made on the master act on the slave's side.
  termios t{};
  if (tcgetattr(master_, &t) == 0) {
    pc::LineSettings camera = sim_.ownSettings();
    camera.baud = 9600;
    termiosForLine(camera, t);
    tcsetattr(master_, TCSANOW, &t);
  }

  sim_.setOutput([this](std::uint8_t b) { sendToPeer(b); });
  watch_ = clock_.watch(master_, [this] { onReadable(); });
  return true;
}

pc::LineSettings PtyServer::pcSide() const {
  pc::LineSettings line = sim_.ownSettings();
  termios t{};
  if (master_ < 0 || tcgetattr(master_, &t) != 0) return line;
  line.baud = baudForSpeed(cfgetospeed(&t));
  line.divisor = static_cast<std::uint16_t>(line.baud > 0 ? 115200 / line.baud : 0);
  line.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
  return line;
}

void PtyServer::onReadable() {
  std::uint8_t buf[4096];
  ssize_t n = read(master_, buf, sizeof buf);
  if (n > 0) {
    peer_ = true;
    // The speed is looked at as the bytes come: a pseudo-terminal gives no
    // word when the slave side changes its settings.
    pc::LineSettings pc = pcSide();
    sim_.setPcSettings(pc);
    for (ssize_t i = 0; i < n; ++i) sim_.fromPc(buf[i], pc);
    bytesIn_ += static_cast<std::uint64_t>(n);
    return;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
  // EIO: no program has the slave side open (yet, or any more).
  lostPeer();
}

void PtyServer::lostPeer() {
  peer_ = false;
  if (watch_ != 0) clock_.unwatch(watch_);
  watch_ = 0;
  if (lookEvent_ == 0) {
    // Process seconds: on a scaled clock this is still kPeerPollSeconds of real time.
    lookEvent_ = clock_.after(kPeerPollSeconds * clock_.scale(), [this] {
      lookEvent_ = 0;
      lookForPeer();
    });
  }
}

void PtyServer::lookForPeer() {
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, 0) >= 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN)) {
    lostPeer();
    return;
  }
  watch_ = clock_.watch(master_, [this] { onReadable(); });
}

void PtyServer::sendToPeer(std::uint8_t byte) {
  for (;;) {
    ssize_t w = write(master_, &byte, 1);
    if (w == 1) return;
    if (w < 0 && errno == EINTR) continue;
    // No room (nobody reads the slave) or nobody there: a line keeps no
    // characters for a receiver that is not listening.
    return;
  }
}

}  // namespace host

#include "host/com1/serial_port.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "host/com1/line_receiver.h"

namespace host {

using pc::Clock;
using pc::FarEnd;
using pc::LineSettings;
using pc::Machine;
using pc::Uart8250;

namespace {

struct SpeedEntry {
  std::int32_t baud;
  speed_t code;
};

// Every speed 115200 / divisor can give that termios names. 134 is the
// integer part of 115200 / 857, termios' 134.5 baud.
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},       {75, B75},       {110, B110},     {134, B134},     {150, B150},
    {200, B200},     {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200},
};

// How long a write may wait for room in the port's output buffer before the
// byte is given up: at 9600 baud the kernel's buffer drains in well under
// this, so only a wedged adapter gets there.
constexpr int kWriteStallMs = 1000;

// Bytes taken from the port per readable wake-up.
constexpr std::size_t kReadChunk = 4096;

// The open descriptor and the settings it was found with. Shared with the
// machine's exit action, which puts the settings back when the program ends
// through exitProgram() (Q's normal return runs the destructor instead).
struct PortHandle {
  int fd = -1;
  termios original{};

  void release() {
    if (fd < 0) return;
    tcsetattr(fd, TCSANOW, &original);
    ioctl(fd, TIOCNXCL);
    flock(fd, LOCK_UN);
    close(fd);
    fd = -1;
  }
  ~PortHandle() { release(); }
};

bool sameTermios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME] &&
         cfgetospeed(&a) == cfgetospeed(&b) && cfgetispeed(&a) == cfgetispeed(&b);
}

class SerialPort : public FarEnd {
 public:
  SerialPort(Machine& machine, std::string path, std::shared_ptr<PortHandle> handle)
      : machine_(machine),
        clock_(machine.clock()),
        path_(std::move(path)),
        handle_(std::move(handle)),
        receiver_(clock_, [this] { startReading(); }) {
    std::weak_ptr<PortHandle> weak = handle_;
    machine_.addExitAction([weak] {
      if (auto h = weak.lock()) h->release();
    });
  }

  ~SerialPort() override { stop(); }

  void connect(Uart8250& uart) override {
    FarEnd::connect(uart);
    // A UART whose divisor was never programmed has no speed to give yet;
    // its modem lines are already meant.
    LineSettings line = uart.settings();
    if (line.divisor != 0) {
      settingsChanged(line);
    } else {
      applyModemLines(line);
    }
    receiver_.setUart(&uart);
    startReading();
  }

  void disconnect() override {
    stop();
    FarEnd::disconnect();
  }

  void fromPc(std::uint8_t byte, const LineSettings&) override { writeAll(&byte, 1); }

  void settingsChanged(const LineSettings& line) override {
    if (dead_) return;
    applyModemLines(line);
    termios t{};
    if (tcgetattr(handle_->fd, &t) != 0) return;
    termios was = t;
    if (!termiosForLine(line, t)) {
      if (refusedBaud_ != line.baud) {
        refusedBaud_ = line.baud;
        message(path_ + " has no setting for " + std::to_string(line.baud) + " baud (divisor " +
                std::to_string(line.divisor) + "); the port keeps its settings");
      }
      return;
    }
    if (sameTermios(was, t)) {  // only the modem lines changed
      refusedBaud_ = 0;
      return;
    }
    // TCSADRAIN: bytes already written leave at the speed they were written with.
    while (tcsetattr(handle_->fd, TCSADRAIN, &t) != 0) {
      if (errno == EINTR) continue;
      if (errno == EIO) hangUp();
      return;
    }
    // A pseudo-terminal keeps CS8 and drops PARENB whatever is asked; the
    // speed is all it carries, and that is nothing to report. An adapter
    // that quietly keeps another speed is.
    termios now{};
    if (tcgetattr(handle_->fd, &now) == 0 && cfgetospeed(&now) != cfgetospeed(&t)) {
      if (refusedBaud_ != line.baud) {
        refusedBaud_ = line.baud;
        message(path_ + " does not take " + std::to_string(line.baud) + " baud");
      }
      return;
    }
    refusedBaud_ = 0;
  }

 private:
  void stop() {
    receiver_.setUart(nullptr);
    stopReading();
    handle_->release();
  }

  void startReading() {
    if (!dead_ && watch_ == 0 && handle_->fd >= 0 && uart_) {
      watch_ = clock_.watch(handle_->fd, [this] { onReadable(); });
    }
  }
  void stopReading() {
    if (watch_ != 0) clock_.unwatch(watch_);
    watch_ = 0;
  }

  void message(const std::string& text) { machine_.console().write(true, "zorvath: " + text + "\n"); }

  void applyModemLines(const LineSettings& line) {
    if (!modemLines_ || (haveModem_ && line.dtr == dtr_ && line.rts == rts_)) return;
    int bits = 0;
    if (ioctl(handle_->fd, TIOCMGET, &bits) != 0) {
      // A pseudo-terminal has no modem lines.
      if (errno == ENOTTY || errno == EINVAL) modemLines_ = false;
      return;
    }
    bits = line.dtr ? (bits | TIOCM_DTR) : (bits & ~TIOCM_DTR);
    bits = line.rts ? (bits | TIOCM_RTS) : (bits & ~TIOCM_RTS);
    if (ioctl(handle_->fd, TIOCMSET, &bits) != 0) {
      if (errno == ENOTTY || errno == EINVAL) modemLines_ = false;
      return;
    }
    haveModem_ = true;
    dtr_ = line.dtr;
    rts_ = line.rts;
  }

  void writeAll(const std::uint8_t* data, std::size_t n) {
    if (dead_ || handle_->fd < 0) return;
    while (n > 0) {
      ssize_t w = ::write(handle_->fd, data, n);
      if (w > 0) {
        data += w;
        n -= static_cast<std::size_t>(w);
        continue;
      }
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (waitWritable()) continue;
        if (!stallReported_) {
          stallReported_ = true;
          message(path_ + " takes no more bytes; what the program sends is lost");
        }
        return;
      }
      hangUp();
      return;
    }
  }

  // Waits up to kWriteStallMs of real time for room in the output buffer.
  bool waitWritable() {
    for (int waited = 0; waited < kWriteStallMs; waited += 50) {
      pollfd p{handle_->fd, POLLOUT, 0};
      int r = poll(&p, 1, 50);
      if (r > 0) return (p.revents & POLLOUT) != 0;
    }
    return false;
  }

  void onReadable() {
    std::uint8_t buf[kReadChunk];
    std::size_t room = std::min(sizeof buf, receiver_.room());
    if (room == 0) {
      // The backlog is full: the rest waits in the kernel until it drains.
      stopReading();
      return;
    }
    ssize_t n = ::read(handle_->fd, buf, room);
    if (n > 0) {
      for (ssize_t i = 0; i < n; ++i) receiver_.push(buf[i]);
      if (receiver_.room() == 0) stopReading();
      return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Woken with nothing to read: only an error or hang-up condition does that.
      pollfd p{handle_->fd, POLLIN, 0};
      if (poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) hangUp();
      return;
    }
    // A read of 0 bytes or EIO: the other side is gone (a USB plug pulled,
    // st4sim ended).
    hangUp();
  }

  void hangUp() {
    if (dead_) return;
    dead_ = true;
    stopReading();
    machine_.noteLineLost("zorvath: " + path_ +
                          " hung up (adapter unplugged, or the camera's side closed); "
                          "the line is silent from now on\n");
  }

  Machine& machine_;
  Clock& clock_;
  std::string path_;
  std::shared_ptr<PortHandle> handle_;
  LineReceiver receiver_;
  int watch_ = 0;
  bool dead_ = false;
  bool stallReported_ = false;
  std::int32_t refusedBaud_ = 0;
  bool modemLines_ = true;
  bool haveModem_ = false;
  bool dtr_ = false, rts_ = false;
};

std::string noDevice(const std::string& path) {
  return "cannot open " + path + ": no such device (is the adapter plugged in? "
         "zorvath --list-ports shows the ports)";
}

std::string groupOf(const struct stat& st) {
  if (group* g = getgrgid(st.st_gid)) return g->gr_name;
  return std::to_string(st.st_gid);
}

std::string permissionMessage(const std::string& path, const struct stat* st) {
  std::string text = "cannot open " + path + ": permission denied";
  if (st && (st->st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP)) {
    // Not a group's device (a pseudo-terminal of another user's, say).
    std::string owner = std::to_string(st->st_uid);
    if (passwd* pw = getpwuid(st->st_uid)) owner = pw->pw_name;
    return text + "; only its owner " + owner + " may use it";
  }
  // Serial adapters belong to a group, usually dialout.
  std::string group = st ? groupOf(*st) : "dialout";
  return text + "; members of the group " + group + " may use it (sudo usermod -aG " + group +
         " $USER, then log in again)";
}

// "ttyUSB10" after "ttyUSB9": the prefix, then the number.
bool portNameLess(const std::string& a, const std::string& b) {
  auto split = [](const std::string& s) {
    std::size_t i = s.size();
    while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') --i;
    long n = i < s.size() ? std::strtol(s.c_str() + i, nullptr, 10) : -1;
    return std::make_pair(s.substr(0, i), n);
  };
  return split(a) < split(b);
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end(), portNameLess);
  return names;
}

// Why the character device `st` must not be COM1, or nullptr. The
// program's own terminal would mix the camera's bytes with the operator's
// keys and put raw settings on the operator's screen; /dev/ptmx hands out
// a new pseudo-terminal master at every open, with nobody on its other side.
// Compared by device number, so other names for them (/dev/stdin, a pts
// path, /dev/pts/ptmx) are caught too.
const char* notForCom1(const struct stat& st) {
  auto same = [&](const struct stat& other) { return S_ISCHR(other.st_mode) && other.st_rdev == st.st_rdev; };
  struct stat other {};
  if (stat("/dev/tty", &other) == 0 && same(other)) return "it is this program's own terminal";
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (isatty(fd) && fstat(fd, &other) == 0 && same(other)) return "it is the terminal zorvath runs on";
  }
  if (stat("/dev/ptmx", &other) == 0 && same(other))
    return "it makes new pseudo-terminals (st4sim prints the one it serves on)";
  return nullptr;
}

}  // namespace

speed_t termiosSpeed(std::int32_t baud) {
  for (const SpeedEntry& s : kSpeeds) {
    if (s.baud == baud) return s.code;
  }
  return B0;
}

std::int32_t baudForSpeed(speed_t speed) {
  for (const SpeedEntry& s : kSpeeds) {
    if (s.code == speed) return s.baud;
  }
  return 0;
}

bool termiosForLine(const LineSettings& line, termios& t) {
  speed_t speed = termiosSpeed(line.baud);
  if (speed == B0) return false;
  termios n = t;
  cfmakeraw(&n);
  // The 8250 hands over a character whatever its parity, and the driver
  // checks none: no parity checking or marking on input either.
  n.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK | ISTRIP));
  n.c_cflag &= static_cast<tcflag_t>(~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS));
  n.c_cflag |= CLOCAL | CREAD;
  switch (line.dataBits) {
    case 5: n.c_cflag |= CS5; break;
    case 6: n.c_cflag |= CS6; break;
    case 7: n.c_cflag |= CS7; break;
    default: n.c_cflag |= CS8; break;
  }
  switch (line.parity) {
    case 'E': n.c_cflag |= PARENB; break;
    case 'O': n.c_cflag |= PARENB | PARODD; break;
    case 'M': n.c_cflag |= PARENB | CMSPAR | PARODD; break;  // stick parity, always 1
    case 'S': n.c_cflag |= PARENB | CMSPAR; break;           // stick parity, always 0
    default: break;
  }
  if (line.stopBits == 2) n.c_cflag |= CSTOPB;
  n.c_cc[VMIN] = 1;
  n.c_cc[VTIME] = 0;
  cfsetispeed(&n, speed);
  cfsetospeed(&n, speed);
  t = n;
  return true;
}

std::unique_ptr<FarEnd> openSerialPort(const std::string& path, Machine& machine, std::string& error) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (errno == EACCES) {
      error = permissionMessage(path, nullptr);
    } else if (errno == ENOENT || errno == ENOTDIR) {
      error = noDevice(path);
    } else {
      error = "cannot open " + path + ": " + std::strerror(errno);
    }
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    error = "cannot use " + path + ": it is a directory, not a serial port";
    return nullptr;
  }
  if (S_ISREG(st.st_mode)) {
    error = "cannot use " + path + ": it is a regular file, not a serial port";
    return nullptr;
  }
  if (!S_ISCHR(st.st_mode)) {
    error = "cannot use " + path + ": it is not a serial port";
    return nullptr;
  }
  if (const char* why = notForCom1(st)) {
    error = "cannot use " + path + ": " + why + ", not a serial port";
    return nullptr;
  }

  int fd;
  do {
    fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) {
      error = permissionMessage(path, &st);
    } else if (errno == EBUSY) {
      error = path + " is in use by another program";
    } else if (errno == ENOENT || errno == ENXIO || errno == ENODEV) {
      error = noDevice(path);
    } else {
      error = "cannot open " + path + ": " + std::strerror(errno);
    }
    return nullptr;
  }
  auto handle = std::make_shared<PortHandle>();
  if (tcgetattr(fd, &handle->original) != 0) {
    close(fd);
    error = "cannot use " + path + ": it is not a serial port";
    return nullptr;
  }
  // flock is what keeps out a second program run by root; TIOCEXCL keeps
  // out other users' programs that do not lock.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    error = path + " is in use by another program";
    return nullptr;
  }
  handle->fd = fd;
  ioctl(fd, TIOCEXCL);

  // Raw at once, so nothing is echoed or translated before the UART's
  // settings arrive; stale input from before the program started is not
  // for it.
  termios t = handle->original;
  cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag &= static_cast<tcflag_t>(~CRTSCTS);
  t.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | IXANY));
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
  tcflush(fd, TCIOFLUSH);

  return std::make_unique<SerialPort>(machine, path, std::move(handle));
}

namespace {

// The first word of a small sysfs file, "" when it cannot be read.
std::string sysfsWord(const std::string& path) {
  std::ifstream f(path);
  std::string word;
  f >> word;
  return word;
}

}  // namespace

std::string describePorts(const std::string& devDir, const std::string& ttyClassDir) {
  std::string text;
  std::string byId = devDir + "/serial/by-id";
  for (const std::string& name : entries(byId)) {
    std::string link = byId + "/" + name;
    char target[PATH_MAX];
    std::string shown;
    if (char* resolved = realpath(link.c_str(), target)) {
      shown = resolved;
    } else {
      ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      shown = n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string("?");
    }
    text += link + " -> " + shown + "\n";
  }
  // The kernel's consoles, "tty0 ttyS0": a port that carries the system
  // console is no camera's, and opening it would disturb the console.
  std::vector<std::string> consoles;
  {
    std::ifstream f(ttyClassDir + "/console/active");
    for (std::string word; f >> word;) consoles.push_back(word);
  }
  auto isConsole = [&](const std::string& name) {
    return std::find(consoles.begin(), consoles.end(), name) != consoles.end();
  };
  std::string last;  // the consoles, after everything else
  auto list = [&](const std::string& name) {
    if (isConsole(name)) {
      last += devDir + "/" + name + " (the system console)\n";
    } else {
      text += devDir + "/" + name + "\n";
    }
  };
  std::vector<std::string> names = entries(devDir);
  for (const char* prefix : {"ttyUSB", "ttyACM"}) {
    for (const std::string& name : names) {
      if (name.rfind(prefix, 0) == 0) list(name);
    }
  }
  // The PC's own RS-232 ports, an old camera's natural line. The kernel
  // makes a ttyS node for every possible port; sysfs tells, without opening
  // the device, which have a UART behind them (type 0: none).
  for (const std::string& name : names) {
    if (name.rfind("ttyS", 0) != 0 || name.size() == 4 ||
        name.find_first_not_of("0123456789", 4) != std::string::npos)
      continue;
    std::string type = sysfsWord(ttyClassDir + "/" + name + "/type");
    if (!type.empty() && type != "0" && type.find_first_not_of("0123456789") == std::string::npos) list(name);
  }
  text += last;
  if (text.empty()) text = "no serial ports found in " + devDir + " (is the USB adapter plugged in?)\n";
  return text;
}

int listPorts() {
  std::fputs(describePorts().c_str(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace host

#include "host/process/place_worker.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <mutex>

namespace host {

namespace {

using motion::PlaceAnswer;
using motion::PlaceCall;
using motion::PlaceWorker;

double monotonicSeconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// One child process works out the places for the whole program, asked over
// a socket pair: a place costs two small messages (some tens of
// microseconds), not a process of its own, and one that PAL has not
// finished in time is given up by killing the child, which the next place
// starts again. The child is in a process group of its own, so the
// terminal's Ctrl-C and Ctrl-Z reach only the program, and dies with the
// program (a child spinning in PAL would otherwise outlive it). A socket
// rather than a pipe: a message to a child that has died is an error to
// see, not a SIGPIPE that ends the program.
class ProcessWorker : public PlaceWorker {
 public:
  ~ProcessWorker() override { end(); }

  bool ask(const PlaceCall& call) override {
    std::lock_guard<std::mutex> hold(mutex_);
    asked_ = call.id;
    if (socket_ >= 0 && sendAll(&call, sizeof call)) return true;
    // No child yet, or one that died since the last place (killed from
    // outside): a new one.
    end();
    if (!start()) return false;
    if (sendAll(&call, sizeof call)) return true;
    end();
    return false;
  }

  Answer wait(double seconds, PlaceAnswer& out) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (socket_ < 0) return Answer::kGone;
    const double deadline = monotonicSeconds() + seconds;
    for (;;) {
      // What is left of a message begun is read whatever the wait: the
      // child writes an answer whole.
      const Received r = receive(deadline);
      if (r == Received::kNothing) return Answer::kWaiting;
      if (r == Received::kEnded) {
        end();
        return Answer::kGone;
      }
      // An answer to a place given up before (the caller moved on) is not
      // this place's.
      if (reply_.id != asked_) continue;
      out = reply_;
      return Answer::kAnswered;
    }
  }

  void stop() override {
    std::lock_guard<std::mutex> hold(mutex_);
    end();
  }

  double seconds() override { return monotonicSeconds(); }

 private:
  enum class Received { kWhole, kNothing, kEnded };

  bool start() {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    const pid_t child = fork();
    if (child < 0) {
      close(pair[0]);
      close(pair[1]);
      return false;
    }
    if (child == 0) serve(pair[1]);
    close(pair[1]);
    socket_ = pair[0];
    pid_ = child;
    got_ = 0;
    return true;
  }

  [[noreturn]] static void serve(int fd) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    setpgid(0, 0);
    // Nothing of the program's stays open here: a serial port's lock, a
    // log, the terminal are the program's alone.
    for (int other = 0; other < 1024; ++other)
      if (other != fd) close(other);
    PlaceCall call;
    while (recv(fd, &call, sizeof call, MSG_WAITALL) == static_cast<ssize_t>(sizeof call)) {
      PlaceAnswer r;
      motion::workOutPlace(call, r);
      if (send(fd, &r, sizeof r, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof r)) break;
    }
    _exit(0);
  }

  void end() {
    if (socket_ >= 0) close(socket_);
    socket_ = -1;
    got_ = 0;
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
  }

  bool sendAll(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = send(socket_, p, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  // One answer into reply_, kept across waits: a wait that ends half-way
  // through one goes on with it next time.
  Received receive(double deadline) {
    char* p = reinterpret_cast<char*>(&reply_);
    while (got_ < sizeof reply_) {
      const double left = deadline - monotonicSeconds();
      pollfd w{socket_, POLLIN, 0};
      const int ready = poll(&w, 1, left > 0 ? static_cast<int>(std::ceil(left * 1000.0)) : 0);
      if (ready < 0 && errno == EINTR) continue;  // a signal: its flag is seen after
      if (ready < 0) return Received::kEnded;
      if (ready == 0) return Received::kNothing;
      const ssize_t n = recv(socket_, p + got_, sizeof reply_ - got_, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return Received::kEnded;
      got_ += static_cast<std::size_t>(n);
    }
    got_ = 0;
    return Received::kWhole;
  }

  std::mutex mutex_;
  int socket_ = -1;
  pid_t pid_ = -1;
  std::uint64_t asked_ = 0;
  PlaceAnswer reply_;
  std::size_t got_ = 0;
};

}  // namespace

PlaceWorker& processWorker() {
  static ProcessWorker worker;
  return worker;
}

}  // namespace host

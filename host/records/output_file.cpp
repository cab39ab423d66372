#include "host/records/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <cstring>

namespace host {

const char* fileKind(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a file";
}

namespace {

// Empty when a file of this kind may be appended to, else why not.
std::string refusal(mode_t mode, bool allowStreams) {
  if (S_ISREG(mode)) return "";
  if (allowStreams && (S_ISFIFO(mode) || S_ISCHR(mode))) return "";
  if (S_ISDIR(mode)) return std::strerror(EISDIR);
  return std::string("it is ") + fileKind(mode) + (allowStreams ? ", not a file" : ", not a regular file");
}

}  // namespace

int openForAppend(const std::string& path, bool allowStreams, std::string& why) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    why = refusal(st.st_mode, allowStreams);
    if (!why.empty()) return -1;
  } else if (errno != ENOENT) {
    why = std::strerror(errno);
    return -1;
  }
  const int flags = O_WRONLY | O_APPEND | O_CREAT | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(path.c_str(), flags | O_NONBLOCK, 0666);
  if (fd < 0 && errno == ENXIO) {
    // A FIFO nobody reads: a blocking open would wait, silently, until
    // someone does. The reader is to be there first.
    why = "no reader on FIFO";
    return -1;
  }
  if (fd < 0) {
    why = std::strerror(errno);
    return -1;
  }
  if (::fstat(fd, &st) != 0 || !(why = refusal(st.st_mode, allowStreams)).empty()) {
    if (why.empty()) why = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  // O_NONBLOCK was for the opening; a full pipe or a slow terminal must
  // make a write wait, not fail.
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

PipeSignalHeld::PipeSignalHeld() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
  sigset_t pending;
  wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

PipeSignalHeld::~PipeSignalHeld() {
  // A SIGPIPE that our write raised is taken here, before the mask is put
  // back; one that was already waiting (sent from outside) is left to come.
  sigset_t pending;
  if (!wasPending_ && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    struct timespec none {};
    sigtimedwait(&pipe, nullptr, &none);
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace host

// A write to a pipe whose reader has gone, made while SIGPIPE is held off:
// the write reports EPIPE and the program goes on, with no SIGPIPE left
// waiting to end it later. (Standard output is not written this way: a
// closed pipe there ends the program quietly, as a filter ends.)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "host/records/output_file.h"

namespace {

TEST(PipeSignalHeld, AWriteToAPipeWithoutReaderFailsInsteadOfEndingTheProgram) {
  // In a child, so that a SIGPIPE that got through ends only the child.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int p[2];
    if (pipe(p) != 0) _exit(10);
    close(p[0]);
    int error = 0;
    {
      host::PipeSignalHeld quiet;
      if (write(p[1], "x", 1) != -1) _exit(11);
      error = errno;
    }
    if (error != EPIPE) _exit(12);
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE)) _exit(13);
    // Outside the guard the usual rule holds again.
    (void)!write(p[1], "x", 1);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGPIPE);
}

}  // namespace

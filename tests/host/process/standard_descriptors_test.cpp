// zorvath started with one of its standard descriptors closed, as a shell's
// `exec 1>&-` leaves it: the files it opens must not take the free number.
// A closed standard output must not put the screen into the trace or the
// log, a closed error stream must not put its messages there, and a closed
// standard input reads as the end of the input, which ends the program.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/support/program_in_folder.h"

namespace {

class ClosedDescriptors : public testing_support::ProgramInFolder {
 protected:
  ClosedDescriptors() : ProgramInFolder("closed-fd") { onTheVirtualClock(); }

  // Runs zorvath with descriptor `closed` shut and the others on files;
  // `timeout` only keeps a hang from holding the suite (status 124).
  int runWithClosed(int closed, const std::string& args) {
    if (!dir_.write("keys", "q")) return -1;
    std::string redirect;
    if (closed != 0) redirect += " <keys";
    if (closed != 1) redirect += " >out";
    if (closed != 2) redirect += " 2>err";
    std::string cmd = "cd '" + dir_.path() + "' && exec " + std::to_string(closed) + ">&- && " + environment_ +
                      "timeout 30 '" + binary_ + "' " + args + redirect;
    int status = std::system(("sh -c \"" + cmd + "\"").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

TEST_F(ClosedDescriptors, NothingOfTheScreenOrTheErrorsGoesIntoTheFilesAndAClosedInputEnds) {
  const struct {
    int closed;
    bool config;          // guider.cfg there; without it start-up complains on the error stream
    const char* args;
    const char* notIn;    // text of the screen or the error stream
  } cases[] = {
      {1, true, "--trace trace.txt --log log.csv", "guider mode"},
      {2, false, "--trace trace.txt --log log.csv", "Cant open"},
      {0, true, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("descriptor " + std::to_string(c.closed) + " closed");
    std::remove(dir_.file("guider.cfg").c_str());
    std::remove(dir_.file("trace.txt").c_str());
    std::remove(dir_.file("log.csv").c_str());
    if (c.config) {
      ASSERT_TRUE(dir_.write("guider.cfg", "closed descriptors\n500 1\n"));
    }
    EXPECT_EQ(runWithClosed(c.closed, c.args), 0);  // not 124: it ended by itself
    if (!c.notIn) continue;
    std::string trace = dir_.read("trace.txt");
    EXPECT_EQ(trace.rfind("# ", 0), 0u) << trace;  // the header first, as ever
    EXPECT_EQ(trace.find(c.notIn), std::string::npos) << trace;
    EXPECT_EQ(trace.find("\x1b["), std::string::npos) << trace;
    std::string log = dir_.read("log.csv");
    EXPECT_EQ(log.find(c.notIn), std::string::npos) << log;
    EXPECT_EQ(log.find("\x1b["), std::string::npos) << log;
  }
}

}  // namespace

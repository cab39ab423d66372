// The built zorvath given files it cannot use: a --trace or --snap path that
// cannot be written (a directory, a path through a regular file, a folder
// that is not there) and a --com1 path that is a directory or a regular
// file. Each must end with one clear message and a non-zero status before
// the program starts, and leave nothing behind: no picture or temporary
// file, no trace with traffic in it, the regular file as it was.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include "tests/support/temp_dir.h"
#include "tests/support/programs.h"

namespace {

const char* const kRegularContents = "a file that is no serial port and no folder\n";

class BadFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    binary_ = testing_support::builtProgram("zorvath");
    ASSERT_EQ(access(binary_.c_str(), X_OK), 0) << binary_ << " is not built";
    ASSERT_TRUE(tmp_.ok() && outputs_.ok());
    ASSERT_EQ(mkdir((dir_ + "/adir").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir_ + "/adir.pgm").c_str(), 0755), 0);
    ASSERT_TRUE(tmp_.write("regular", kRegularContents));
  }

  // Runs zorvath in the folder with `args`, no keyboard, output to files
  // outside it.
  int run(const std::string& args) {
    std::string cmd = "cd '" + dir_ + "' && '" + binary_ + "' " + args + " </dev/null >'" +
                      outputs_.file("out") + "' 2>'" + outputs_.file("err") + "'";
    int status = std::system(cmd.c_str());
    out_ = outputs_.read("out");
    err_ = outputs_.read("err");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::string slurp(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  // Every name in the folder and in adir/, adir's own marked with a slash.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const std::string& sub : {std::string(), std::string("adir/")}) {
      if (DIR* d = opendir((dir_ + "/" + sub).c_str())) {
        while (dirent* e = readdir(d)) {
          std::string n = e->d_name;
          if (n != "." && n != "..") names.insert(sub + n);
        }
        closedir(d);
      }
    }
    return names;
  }

  testing_support::TempDir tmp_{"badfiles"};
  testing_support::TempDir outputs_{"badfiles-out"};  // outside the folder the program sees
  std::string dir_ = tmp_.path();
  std::string binary_, out_, err_;
};

struct BadFileCase {
  const char* name;
  const char* args;
  const char* message;  // the whole error stream
};

TEST_F(BadFiles, OneMessageANonZeroStatusAndNothingLeftBehind) {
  const BadFileCase cases[] = {
      {"trace is a folder", "--trace adir", "zorvath: cannot open trace file adir: Is a directory\n"},
      {"trace through a file", "--trace regular/trace", "zorvath: cannot open trace file regular/trace: Not a directory\n"},
      {"trace in no folder", "--trace nodir/trace", "zorvath: cannot open trace file nodir/trace: No such file or directory\n"},
      {"snap is a folder", "--snap adir.pgm", "zorvath: cannot write adir.pgm: Is a directory\n"},
      {"snap through a file", "--snap regular/p.pgm", "zorvath: cannot write regular/p.pgm: Not a directory\n"},
      {"snap in no folder", "--snap nodir/p.pgm",
       "zorvath: cannot write nodir/p.pgm: No such file or directory\n"},
      {"com1 is a folder", "--com1 adir", "zorvath: cannot use adir: it is a directory, not a serial port\n"},
      {"com1 is a file", "--com1 regular",
       "zorvath: cannot use regular: it is a regular file, not a serial port\n"},
      // The port is refused before the trace is opened: no trace file.
      {"com1 is a file, with a trace", "--com1 regular --trace trace",
       "zorvath: cannot use regular: it is a regular file, not a serial port\n"},
  };
  const std::set<std::string> before = entries();
  for (const BadFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.args), 1);
    EXPECT_EQ(err_, c.message);
    EXPECT_EQ(out_, "");  // no screen clear, no banner: nothing started
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(slurp(dir_ + "/regular"), kRegularContents);
  }
}

TEST_F(BadFiles, ASnapThatCannotBeSavedFailsBeforeAskingTheCamera) {
  // The trace shows whether the camera heard anything: a picture that
  // could never be saved must not cost an exposure and a download first.
  for (const char* path : {"adir.pgm", "regular/p.pgm", "nodir/p.pgm"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(run(std::string("--trace trace --snap ") + path), 1);
    EXPECT_EQ(err_.rfind("zorvath: cannot write ", 0), 0u) << err_;
    EXPECT_EQ(std::count(err_.begin(), err_.end(), '\n'), 1) << err_;
    EXPECT_EQ(slurp(dir_ + "/trace"), "");
    std::remove((dir_ + "/trace").c_str());
  }
}

}  // namespace

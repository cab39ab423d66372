// make install: cmake --install of the build folder puts zorvath and st4sim
// into DESTDIR/PREFIX/bin, executable, and the installed programs run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/host/pty_pair.h"
#include "tests/support/programs.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs `args` with DESTDIR set (when `destdir` is not empty) and its output
// into `output`; the exit status, or -1 when it could not be run.
int run(const std::vector<std::string>& args, const std::string& destdir, std::string& output) {
  int out[2];
  if (pipe(out) != 0) return -1;
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    if (!destdir.empty()) setenv("DESTDIR", destdir.c_str(), 1);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return -1;
  }
  host_test::readUntil(out[0], output, 60.0, [](const std::string&) { return false; });
  close(out[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR) &&
         (st.st_mode & S_IXGRP) && (st.st_mode & S_IXOTH);
}

class Install : public ::testing::TestWithParam<const char*> {};

TEST_P(Install, PutsBothProgramsIntoPrefixBinUnderDestdir) {
  testing_support::TempDir dest("install");
  ASSERT_TRUE(dest.ok());
  const std::string prefix = GetParam();
  const std::string zorvath = testing_support::builtProgram("zorvath");
  const std::string buildDir = zorvath.substr(0, zorvath.rfind('/'));

  std::string output;
  ASSERT_EQ(run({ZORVATH_CMAKE_COMMAND, "--install", buildDir, "--prefix", prefix}, dest.path(), output), 0)
      << output;
  const std::string bin = dest.path() + prefix + "/bin/";
  for (const char* program : {"zorvath", "st4sim"}) {
    SCOPED_TRACE(program);
    EXPECT_TRUE(isExecutableFile(bin + program)) << output;
  }
  // Nothing outside DESTDIR: the library and the test programs stay behind.
  EXPECT_EQ(dest.entries(), std::vector<std::string>{prefix.substr(1, prefix.find('/', 1) - 1)});

  // The installed copies are the programs, not stand-ins.
  std::string version;
  EXPECT_EQ(run({bin + "zorvath", "--version"}, "", version), 0) << version;
  EXPECT_FALSE(version.empty());
  std::string help;
  EXPECT_EQ(run({bin + "st4sim", "--help"}, "", help), 0) << help;
  EXPECT_NE(help.find("usage: st4sim"), std::string::npos) << help;

  // Installed, it names only the installed example where it finds no
  // guider.cfg, never the tree it was built from.
  testing_support::TempDir empty("install-run");
  std::string started;
  EXPECT_EQ(run({"/bin/sh", "-c", "cd '" + empty.path() + "' && exec '" + bin + "zorvath' </dev/null"}, "", started),
            0)
      << started;
  EXPECT_NE(started.find("  and /usr/share/doc/zorvath/examples/guider.cfg)\n"), std::string::npos) << started;
  EXPECT_EQ(started.find("source tree"), std::string::npos) << started;
}

INSTANTIATE_TEST_SUITE_P(, Install, ::testing::Values("/usr/local", "/opt/zorvath"));

}  // namespace

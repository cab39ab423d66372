// zorvath --help: after the options, every command key with one line, in
// the order of the keyboard's table, and the four orientation codes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "console/command_keys.h"
#include "host/program/help.h"
#include "tests/host/pty_pair.h"
#include "tests/support/program_in_folder.h"
#include "tests/support/programs.h"

namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(CommandHelp, EveryKeyHasOneLineInTableOrder) {
  std::string keys;
  for (const std::string& line : linesOf(host::commandHelp())) {
    // "  K  what it does"
    if (line.size() > 5 && line.compare(0, 2, "  ") == 0 && line[2] >= 'A' && line[2] <= 'Z' &&
        line.compare(3, 2, "  ") == 0)
      keys += line[2];
  }
  EXPECT_EQ(keys, "AFGHIKLMOPQRSTVZ");
  EXPECT_EQ(std::string(host::commandHelp()).rfind(console::commandKeysHelp(), 0), 0u)
      << "the keys come first";
}

// As the simulated sky shows it: with orientation 1 a comet at position
// angle 0 moves down the picture and at 90 to the right.
TEST(CommandHelp, SaysWhereNorthAndEastLieForEachOrientation) {
  const std::string help = host::commandHelp();
  const char* lines[] = {
      "\n  1  north down (larger y), east right (larger x)\n",
      "\n  2  north down (larger y), east left (smaller x)\n",
      "\n  3  north up (smaller y), east right (larger x)\n",
      "\n  4  north up (smaller y), east left (smaller x)\n",
      "the guide star's reference move the other way (with 1: position angle 0\n"
      "toward smaller y, 90 toward smaller x). Z does not track with any other code.\n",
  };
  for (const char* line : lines) EXPECT_NE(help.find(line), std::string::npos) << line << help;
}

// What the built `program --help` prints, read through a pipe; `status`
// is its exit status, -1 when it did not exit by itself.
std::string printedHelp(const char* program, int& status) {
  status = -1;
  int out[2];
  if (pipe(out) != 0) return {};
  const std::string path = testing_support::builtProgram(program);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    execl(path.c_str(), program, "--help", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  if (pid > 0) host_test::readUntil(out[0], text, 10.0, [](const std::string&) { return false; });
  close(out[0]);
  int raw = 0;
  if (pid > 0 && waitpid(pid, &raw, 0) == pid && WIFEXITED(raw)) status = WEXITSTATUS(raw);
  return text;
}

TEST(CommandHelp, ProgramPrintsItAfterTheUsage) {
  int status = -1;
  const std::string text = printedHelp("zorvath", status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(text.rfind("usage: zorvath", 0), 0u) << text;
  std::size_t commands = text.find(host::commandHelp());
  ASSERT_NE(commands, std::string::npos) << text;
  EXPECT_EQ(commands + std::string(host::commandHelp()).size(), text.size()) << "the command help comes last";
}

// The operator's terminal is 80 columns; a wider line wraps there and
// breaks the help's columns. Plain ASCII, so that a terminal or a pager in
// any locale shows it as written.
TEST(CommandHelp, EveryLineFitsEightyColumnsInPlainAscii) {
  for (const char* program : {"zorvath", "st4sim"}) {
    SCOPED_TRACE(program);
    int status = -1;
    const std::string text = printedHelp(program, status);
    EXPECT_EQ(status, 0);
    ASSERT_NE(text.find("--sim-log FILE"), std::string::npos) << text;
    for (const std::string& line : linesOf(text)) {
      EXPECT_LE(line.size(), 80u) << line;
      for (unsigned char c : line) {
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << static_cast<int>(c) << " in: " << line;
      }
    }
  }
}

// At the command line of the built program, ? lists the same keys --help
// does, and the command line comes back.
class KeysAtTheCommandLine : public testing_support::ProgramInFolder {
 protected:
  KeysAtTheCommandLine() : ProgramInFolder("helpkeys") { onTheVirtualClock(); }
};

TEST_F(KeysAtTheCommandLine, QuestionMarkListsTheKeys) {
  ASSERT_EQ(run("", "?q"), 0);
  const std::string kCommandLine = "Commands: L-Load Comet Parms, Z-start step guiding, Q-Exit Program\n";
  EXPECT_NE(file("out").find(kCommandLine + console::commandKeysHelp() + kCommandLine + "\nfini....\n"),
            std::string::npos)
      << file("out");
}

}  // namespace

// The host's command-line options: what is accepted, what is refused with
// which message, and that the built program refuses a bad option with
// status 2 before anything starts.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/program/host_options.h"
#include "tests/host/pty_pair.h"
#include "tests/support/program_in_folder.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/programs.h"
#include "tests/support/host_args.h"

namespace {

bool parse(std::vector<std::string> args, host::HostOptions& o, std::string& error) {
  return testing_support::parseArgs(std::move(args), o, error);
}

struct Refused {
  std::vector<std::string> args;
  const char* message;  // part of the error
};

TEST(HostOptions, UnknownOrMalformedOptionsAreRefused) {
  const Refused cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"-x"}, "unknown option -x"},
      {{"guider.cfg"}, "unexpected argument 'guider.cfg'"},
      {{"--com1", "rfc2217://127.0.0.1"}, "--com1 rfc2217://127.0.0.1: no port (rfc2217://HOST:PORT"},
      {{"--com1=tcp://:4000"}, "--com1 tcp://:4000: no host (tcp://HOST:PORT"},
      {{"--com1", "tcp://scope:99999"}, "the port must be a number from 1 to 65535"},
      {{"--sim-bogus", "1"}, "unknown option --sim-bogus"},
      {{"--com1"}, "--com1 needs"},
      {{"--com1", ""}, "--com1 needs"},
      {{"--trace"}, "--trace needs"},
      {{"--time-scale"}, "--time-scale needs"},
      {{"--time-scale", "0"}, "--time-scale needs"},
      {{"--time-scale", "-5"}, "--time-scale needs"},
      {{"--time-scale", "fast"}, "--time-scale needs"},
      {{"--time-scale", "10x"}, "--time-scale needs"},
      {{"--time-scale", "101"}, "--time-scale needs"},
      {{"--time-scale", "nan"}, "--time-scale needs"},
      {{"--time-scale", "0.001"}, "--time-scale needs a factor from 0.01 to 100"},
      {{"--time-scale", "1e-300"}, "--time-scale needs"},
      {{"--time-scale", "100.001"}, "--time-scale needs"},
      {{"--snap", "f.pgm", "--exposure", "0"}, "--exposure needs"},
      {{"--snap", "f.pgm", "--exposure", "0.001"}, "--exposure needs seconds from 0.01 to 655.35"},
      {{"--snap", "f.pgm", "--exposure", "655.36"}, "--exposure needs seconds from 0.01 to 655.35"},
      {{"--sim-baud", "1200"}, "--sim-baud: must be 9600 or 57600"},
      {{"--sim-baud"}, "--sim-baud: needs a value"},
      {{"--sim-star", "200,10"}, "--sim-star: must be"},
      {{"--sim-star", "10"}, "--sim-star: must be"},
      {{"--sim-orientation", "5"}, "--sim-orientation: must be"},
      {{"--sim-orientation", "1.5"}, "--sim-orientation: must be"},
      {{"--sim-seed", "-1"}, "--sim-seed: must be"},
      {{"--sim-guide-rate", "0"}, "--sim-guide-rate: must be pixels per second, above 0, at most 100"},
      {{"--sim-guide-rate", "100.5"}, "--sim-guide-rate: must be pixels per second, above 0, at most 100"},
      {{"--sim-guide-rate", "-2"}, "--sim-guide-rate: must be pixels per second, above 0, at most 100"},
      {{"--time-scale", "0.009"}, "--time-scale needs a factor from 0.01 to 100"},
      {{"--log"}, "--log needs a file name"},
      {{"--log="}, "--log needs a file name"},
      {{"--com1="}, "--com1 needs sim or a device path"},
      {{"--sim-baud="}, "--sim-baud: must be 9600 or 57600"},
      {{"--help=yes"}, "--help takes no value"},
      {{"--sim-silent=1"}, "--sim-silent takes no value"},
      {{"--sim-s", "1"}, "ambiguous option --sim-s (--sim-silent, --sim-star, --sim-scale, --sim-seed)"},
      {{"--com", "x"}, "ambiguous option --com ("},
      {{"--snap", "f.pgm", "--log", "l.csv"}, "--log records tracking runs"},
      // After "--" nothing is an option, and no arguments are taken.
      {{"--", "--com1", "/dev/ttyUSB0"}, "unexpected argument '--com1'"},
      {{"--trace", "t.txt", "--", "extra"}, "unexpected argument 'extra'"},
  };
  for (const Refused& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    host::HostOptions o;
    std::string error;
    EXPECT_FALSE(parse(c.args, o, error));
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(HostOptions, AcceptedOptionsFillTheSettings) {
  host::HostOptions o;
  std::string error;
  ASSERT_TRUE(parse({}, o, error)) << error;
  EXPECT_EQ(o.com1, "sim");  // the simulated camera unless told otherwise
  EXPECT_EQ(o.timeScale, 0);
  EXPECT_FALSE(o.simOptionGiven);

  host::HostOptions p;
  ASSERT_TRUE(parse({"--com1", "/dev/ttyUSB0", "--time-scale", "60", "--trace", "t.txt", "--sim-baud",
                     "57600", "--sim-silent", "--snap", "f.pgm", "--exposure", "2.5"},
                    p, error))
      << error;
  EXPECT_EQ(p.com1, "/dev/ttyUSB0");
  EXPECT_EQ(p.timeScale, 60);
  EXPECT_EQ(p.tracePath, "t.txt");
  EXPECT_EQ(p.sim.baud, 57600);
  EXPECT_TRUE(p.sim.silent);
  EXPECT_TRUE(p.simOptionGiven);
  EXPECT_EQ(p.snapPath, "f.pgm");
  EXPECT_EQ(p.exposure, 2.5);

  // The field view V exposes for --exposure too.
  host::HostOptions v;
  ASSERT_TRUE(parse({"--exposure", "0.5"}, v, error)) << error;
  EXPECT_EQ(v.exposure, 0.5);
}

TEST(HostOptions, TimeScaleTakesAHundredthToAHundred) {
  for (const char* scale : {"0.01", "1", "100", "1e2"}) {
    SCOPED_TRACE(scale);
    host::HostOptions o;
    std::string error;
    ASSERT_TRUE(parse({"--time-scale", scale}, o, error)) << error;
    EXPECT_EQ(o.timeScale, std::strtod(scale, nullptr));
  }
}

// --NAME=VALUE is --NAME VALUE; a value may itself begin with "-"; an
// unambiguous abbreviation names its option; "--" ends the options.
TEST(HostOptions, GnuForms) {
  const struct {
    std::vector<std::string> args;
    std::string com1, trace, log;
    double timeScale;
  } cases[] = {
      {{"--com1=/dev/ttyUSB1"}, "/dev/ttyUSB1", "", "", 0},
      {{"--com1=rfc2217://host:2217", "--trace=a=b.txt"}, "rfc2217://host:2217", "a=b.txt", "", 0},
      {{"--com1", "/dev/ttyUSB1", "--log=night.csv", "--time-scale=0.01"}, "/dev/ttyUSB1", "", "night.csv", 0.01},
      {{"--trace", "-odd-name", "--time-sc", "100"}, "sim", "-odd-name", "", 100},
      {{"--log", "night.csv", "--"}, "sim", "", "night.csv", 0},
      {{"--"}, "sim", "", "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    host::HostOptions o;
    std::string error;
    ASSERT_TRUE(parse(c.args, o, error)) << error;
    EXPECT_EQ(o.com1, c.com1);
    EXPECT_EQ(o.tracePath, c.trace);
    EXPECT_EQ(o.logPath, c.log);
    EXPECT_EQ(o.timeScale, c.timeScale);
  }
  host::HostOptions s;
  std::string error;
  ASSERT_TRUE(parse({"--sim-baud=57600", "--sim-star", "10,20", "--sim-silent", "--time-scale", "10"}, s, error))
      << error;
  EXPECT_EQ(s.sim.baud, 57600);
  EXPECT_EQ(s.sim.starX, 10);
  EXPECT_TRUE(s.sim.silent);
  EXPECT_EQ(host::com1Settings(s), "--com1 sim --time-scale 10 --sim-baud 57600 --sim-star 10,20 --sim-silent");
}

// The built program, run in a folder of its own with no keyboard.
class HostProgram : public testing_support::ProgramInFolder {
 protected:
  HostProgram() : ProgramInFolder("host") {}
};

// A usage error is two lines, the error and where to read more, so that in
// an 80 x 25 terminal the error itself stays on the screen.
TEST_F(HostProgram, ABadCommandLineIsOneLineAndAHintWithStatus2BeforeAnythingStarts) {
  const struct {
    const char* args;
    const char* message;  // the first line, without "zorvath: "
  } cases[] = {
      {"--no-such-option", "unknown option --no-such-option"},
      {"foo", "unexpected argument 'foo'"},
      {"-- --help", "unexpected argument '--help'"},
      {"--time-scale 1000", "--time-scale needs a factor from 0.01 to 100"},
      {"--time-scale 0.001", "--time-scale needs a factor from 0.01 to 100"},
      {"--time-scale 0", "--time-scale needs a factor from 0.01 to 100"},
      {"--sim-baud 300", "--sim-baud: must be 9600 or 57600"},
      {"--com1", "--com1 needs sim or a device path"},
      {"--com1 rfc2217://127.0.0.1",
       "--com1 rfc2217://127.0.0.1: no port (rfc2217://HOST:PORT, an IPv6 address in brackets: "
       "rfc2217://[::1]:PORT)"},
      {"--com1 /dev/null --time-scale 10",
       "--time-scale is for the simulated camera; a real camera runs in real time"},
      {"--com1 /dev/null --sim-silent", "--sim-... options are for --com1 sim"},
      {"--com1=/dev/null --time-scale=10",
       "--time-scale is for the simulated camera; a real camera runs in real time"},
      {"--snap pic.jpg", "--snap needs a name ending in .pgm, .fits or .fit, not pic.jpg"},
      {"--snap pic", "--snap needs a name ending in .pgm, .fits or .fit, not pic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(run(c.args), 2);
    EXPECT_EQ(file("err"), std::string("zorvath: ") + c.message + "\nTry 'zorvath --help' for more information.\n");
    EXPECT_EQ(file("out"), "");  // no screen clear, no banner
    EXPECT_EQ(dir_.entries(), std::vector<std::string>({"err", "keys", "out"}));  // no picture begun
  }
}

TEST_F(HostProgram, OwnTerminalAsCom1IsRefusedBeforeAnythingStarts) {
  EXPECT_EQ(run("--com1 /dev/tty"), 1);
  EXPECT_EQ(file("err"), "zorvath: cannot use /dev/tty: it is this program's own terminal, not a serial port\n");
  EXPECT_EQ(file("out"), "");
}

// The virtual clock is for a scripted session on the simulated camera:
// a real camera, a time scale or keys that may still be on their way
// (a pipe) are refused, as a bad command line is.
TEST_F(HostProgram, TheVirtualClockIsOnlyForScriptedSessionsOnTheSimulatedCamera) {
  const struct {
    const char* clock;
    const char* args;
    bool piped;  // the keys through a pipe, else from the file
    const char* message;
  } cases[] = {
      {"virtual", "--com1 /dev/null", false,
       "ZORVATH_CLOCK=virtual is for the simulated camera; a real camera runs in real time"},
      {"virtual", "--time-scale 10", false, "ZORVATH_CLOCK=virtual has no time to scale: leave out --time-scale"},
      {"virtual", "", true, "ZORVATH_CLOCK=virtual needs the keys from a file"},
      {"real", "", false, "ZORVATH_CLOCK=real: the one clock to ask for is virtual"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.clock) + " " + c.args + (c.piped ? " piped" : ""));
    ASSERT_TRUE(dir_.write("keys", "Q"));
    const std::string program = "ZORVATH_CLOCK=" + std::string(c.clock) + " '" + binary_ + "' " + c.args;
    const std::string cmd = "cd '" + dir_.path() + "' && " + (c.piped ? "cat keys | " + program : program + " <keys") +
                            " >out 2>err";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_EQ(file("err"), std::string("zorvath: ") + c.message + "\nTry 'zorvath --help' for more information.\n");
    EXPECT_EQ(file("out"), "");
  }
  // The keys from a file: the session runs, and ends with Q.
  ASSERT_TRUE(dir_.write("keys", "Q"));
  const std::string cmd = "cd '" + dir_.path() + "' && ZORVATH_CLOCK=virtual '" + binary_ + "' <keys >out 2>err";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << file("err");
  EXPECT_NE(file("out").find("\nfini....\n"), std::string::npos) << file("out");
}

TEST_F(HostProgram, HelpAndVersionEndWithStatus0) {
  EXPECT_EQ(run("--help"), 0);
  EXPECT_EQ(file("out").rfind("usage: zorvath", 0), 0u);
  EXPECT_NE(file("out").find("--sim-baud"), std::string::npos);
  EXPECT_EQ(run("--version"), 0);
  EXPECT_EQ(file("out").rfind("zorvath ", 0), 0u);
  EXPECT_EQ(file("err"), "");
  const std::string st4sim = testing_support::builtProgram("st4sim");
  std::string cmd = "cd '" + dir_.path() + "' && '" + st4sim + "' --version >out 2>err </dev/null";
  int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(file("out"), "st4sim (zorvath) 0.1.0\n");
  EXPECT_EQ(file("err"), "");
}

#define ST4SIM_HINT "Try 'st4sim --help' for more information.\n"

// st4sim reads the same --sim-* options the same way; with its input
// closed it ends at once, so a good set of options ends with status 0.
TEST_F(HostProgram, St4simTakesTheSameOptions) {
  const std::string st4sim = testing_support::builtProgram("st4sim");
  const struct {
    const char* args;
    int status;
    const char* message;  // the whole error stream
  } cases[] = {
      {"--sim-baud=57600 --sim-star 10,20 --time-scale=2", 0, ""},
      {"--sim-baud 57600 --", 0, ""},
      // A usage error: one line, then the hint.
      {"--sim-baud=300", 2, "st4sim: --sim-baud: must be 9600 or 57600\n" ST4SIM_HINT},
      {"--sim-baud", 2, "st4sim: --sim-baud: needs a value\n" ST4SIM_HINT},
      {"--sim-bogus", 2, "st4sim: unknown option --sim-bogus\n" ST4SIM_HINT},
      {"--time-scale 0.001", 2, "st4sim: --time-scale needs a factor from 0.01 to 100\n" ST4SIM_HINT},
      {"-- --sim-silent", 2, "st4sim: unexpected argument '--sim-silent'\n" ST4SIM_HINT},
      {"foo", 2, "st4sim: unexpected argument 'foo'\n" ST4SIM_HINT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // st4sim serves until it is told to stop: once its first line (the
    // pty's path) is out, a SIGTERM ends it, with status 0.
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    std::string cmd = "cd '" + dir_.path() + "' && exec '" + st4sim + "' " + c.args + " </dev/null 2>err";
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    std::string first;
    bool served = host_test::readUntilText(out[0], first, "\n", 10.0);
    if (served) kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    close(out[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_EQ(file("err"), c.message);
    if (c.status == 0) {
      EXPECT_EQ(first.rfind("/dev/pts/", 0), 0u) << first;
    }
  }
}

}  // namespace

namespace {

// The simulated sky is seen through the telescope guider.cfg describes,
// unless --sim-scale says otherwise.
TEST(SimScaleDefault, FollowsGuiderCfgsFocalLength) {
  struct Case {
    const char* config;  // nullptr: no guider.cfg
    std::vector<std::string> args;
    double scale;
  };
  const Case cases[] = {
      {"guide scope\n800 1\n", {}, 3034.0 / 800},
      {"guide scope\n2032 4\n", {}, 3034.0 / 2032},
      {"guide scope\n500 1\n", {}, 6.068},
      {nullptr, {}, 6.068},
      {"guide scope\n0 1\n", {}, 6.068},
      {"guide scope\n-800 1\n", {}, 6.068},
      {"guide scope\nno numbers\n", {}, 6.068},
      {"guide scope\n800 1\n", {"--sim-scale", "2.5"}, 2.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config ? c.config : "(no guider.cfg)");
    testing_support::TempDir dir("simscale");
    ASSERT_TRUE(dir.enter());
    if (c.config) {
      ASSERT_TRUE(dir.write("guider.cfg", c.config));
    }
    host::HostOptions o;
    std::string error;
    ASSERT_TRUE(parse(c.args, o, error)) << error;
    host::applySimScaleDefault(o, testing_support::readSetUp());
    EXPECT_DOUBLE_EQ(o.sim.scale, c.scale);
  }
}

}  // namespace

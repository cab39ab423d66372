// The program's place worker, a child process of its own: an element set
// PAL cannot finish is bounded by ending the child, and a child stopped or
// killed from outside is waited for or replaced.
#include "host/process/place_worker.h"
#include "motion/orbit.h"
#include "tests/support/comet_lines.h"
#include "tests/support/utc_time.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using testing_support::utc;

// The elements of a line, and C/2023 A3's.
motion::CometElements elements(const std::string& line) { return testing_support::elementsOf(line); }
const std::string& kTsuchinshan = testing_support::kTsuchinshanLine;

}  // namespace

// An element set PAL spins on for ever (a perihelion distance of 1e-120 AU,
// which the reader refuses; made here by hand), in the program's own
// worker process, given a quarter of a second a place here so that the
// test is quick: each place is given up by ending the child, asked again
// of a new one, and after three running the element set is given up and
// gives no place after, at once.
TEST(OrbitMotion, AnOrbitPalCannotFinishIsGivenUpNotWaitedFor) {
  motion::CometElements c = elements(kTsuchinshan);
  c.q = 1e-120;
  c.e = 0.5;
  const motion::OrbitSource orbit(c, {50, 10, 0}, {}, &host::processWorker(), 0.25);
  motion::Motion m;
  std::string why;
  EXPECT_FALSE(orbit.motionAt(utc(2024, 10, 12), m, why));
  EXPECT_EQ(why, "PAL ran out of time (0.25 s) on the orbit of C/2023 A3 (Tsuchinshan-ATLAS) at 2024-10-11 "
                 "23:59:30 UTC");
  EXPECT_FALSE(orbit.givenUp());
  why.clear();
  motion::Place place;
  EXPECT_FALSE(orbit.placeAt(utc(2024, 10, 12), place));
  EXPECT_FALSE(orbit.motionAt(utc(2024, 10, 13), m, why));
  EXPECT_EQ(why.rfind("given up, 3 times running: PAL ran out of time (0.25 s) on the orbit of C/2023 A3 ", 0), 0u)
      << why;
  EXPECT_TRUE(orbit.givenUp());
  EXPECT_FALSE(orbit.motionAt(utc(2024, 10, 14), m, why));
  EXPECT_EQ(why, "given up: PAL ran out of time on this orbit 3 times running");
  // The same comet as it is, in the same way, as before.
  const motion::OrbitSource real(elements(kTsuchinshan), {50, 10, 0}, {}, &host::processWorker());
  EXPECT_TRUE(real.motionAt(utc(2024, 10, 12), m, why)) << why;
}

namespace {

// The processes this test's process started, from their parent in /proc.
std::vector<pid_t> children() {
  std::vector<pid_t> pids;
  DIR* proc = opendir("/proc");
  if (!proc) return pids;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
    std::string stat;
    std::getline(in, stat);
    // pid (comm) state ppid ...: the name may hold blanks, not a ')'.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int parent = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2 && parent == getpid() &&
        state != 'Z')
      pids.push_back(pid);
  }
  closedir(proc);
  return pids;
}

}  // namespace

// The program's own worker process, stopped and continued, then killed,
// between places (the signals go to the child this test's process
// started): a place asked of the stopped child with a short wait is left
// with it and taken once it goes on; a killed child is replaced at the next
// place, which comes as ever.
TEST(OrbitMotion, TheWorkerProcessStoppedOrKilledGoesOn) {
  const motion::OrbitSource orbit(elements(kTsuchinshan), {50, 10, 0}, {}, &host::processWorker());
  motion::Motion m;
  std::string why;
  ASSERT_TRUE(orbit.motionAt(utc(2024, 10, 12), m, why)) << why;
  const std::vector<pid_t> before = children();
  ASSERT_EQ(before.size(), 1u);
  const pid_t worker = before[0];

  ASSERT_EQ(kill(worker, SIGSTOP), 0);
  orbit.setWait(0.02);
  EXPECT_FALSE(orbit.motionAt(utc(2024, 10, 12, 1), m, why));
  EXPECT_TRUE(orbit.pending());
  EXPECT_EQ(why, "the place at 2024-10-12 00:59:30 UTC is still being worked out");
  ASSERT_EQ(kill(worker, SIGCONT), 0);
  orbit.setWait(-1);
  EXPECT_TRUE(orbit.motionAt(utc(2024, 10, 12, 1), m, why)) << why;
  EXPECT_EQ(children(), before);  // the same child

  ASSERT_EQ(kill(worker, SIGKILL), 0);
  EXPECT_TRUE(orbit.motionAt(utc(2024, 10, 12, 2), m, why)) << why;
  const std::vector<pid_t> after = children();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_NE(after[0], worker);
  EXPECT_FALSE(orbit.givenUp());
}

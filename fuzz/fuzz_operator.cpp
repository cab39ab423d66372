// The operator's input to L and S: whatever is typed after each key, then
// Q. The whole program runs on the simulated camera, from start-up to
// shut-down, so what the prompts leave unread goes on to the command loop
// as keys, as it would at the keyboard.
//
// Every prompt must end in one of its own results (the Parms line, the new
// position, a refusal) or, at the end of the input, in nothing; the program
// must come to its "fini" and return 0. Ctrl-C bytes are taken out: they end
// the program at once, by design.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "console/console.h"
#include "fuzz/fuzz_support.h"
#include "host/records/guider_file.h"
#include "st4sim/simulator.h"

namespace {

using fuzz_support::fail;

const std::string kCommandLine = "Commands: L-Load Comet Parms, Z-start step guiding, Q-Exit Program\n";
const std::string kCometPrompt = "--> enter speed(arcsec/min) and pos.angle (ie. 6.543 235) \n";
const std::string kStarPrompt = "--> enter new guidestar x,y\n";

// The second prompt of each entry, shown once the first number has been
// read and again after each empty line until the second comes.
const std::string kAnglePrompt = "--> and the position angle (degrees):\n";
const std::string kYPrompt = "--> and y:\n";

bool startsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

std::string afterPrompts(std::string s, const std::string& prompt) {
  while (startsWith(s, prompt)) s.erase(0, prompt.size());
  return s;
}

bool cometOutcome(const std::string& entry) {
  const std::string s = afterPrompts(entry, kAnglePrompt);
  if (s.empty()) return true;  // the input ended at a prompt
  if (startsWith(s, "Parms: Speed:")) {
    float speed = 0;
    int angle = 0, interval = 0;
    // Without a guider.cfg (as here) the Parms line says that Z will not track.
    const std::string parms = s.substr(0, s.find('\n') + 1);
    std::string after = s.substr(parms.size());
    // A comet faster than the mount's guide rate gets a note first.
    const std::string guideRate = "--> the comet is faster than the mount's guide rate (";
    if (startsWith(after, guideRate)) {
      after.erase(0, after.find('\n') + 1);
      // Broken to fit the screen: its rest on indented lines.
      while (startsWith(after, "    ")) after.erase(0, after.find('\n') + 1);
    }
    return std::sscanf(parms.c_str(), "Parms: Speed:%f, PosAngle:%d, Interval:%d secs.\n", &speed, &angle,
                       &interval) == 3 &&
           parms.back() == '\n' && speed > 0 && interval >= 0 &&
           (after.empty() || after == "no focal length and no orientation 1-4 in guider.cfg: Z will not track\n");
  }
  if (startsWith(s, "--> too fast to follow: the camera's line allows at most "))
    return s.find("comet parms unchanged.\n") == s.size() - 23;
  return s == "--> type it as 6.543 235\n" || s == "--> not a number, comet parms unchanged.\n" ||
         s == "--> nothing entered, comet parms unchanged.\n" ||
         s == "--> line longer than 4096 characters, comet parms unchanged.\n" ||
         s == "--> number out of range, comet parms unchanged.\n" ||
         s == "--> more than two numbers, comet parms unchanged.\n" ||
         s == "--> speed must be above 0, comet parms unchanged.\n" ||
         s == "--> speed too slow to step (32768 secs or more a pixel), comet parms unchanged.\n";
}

bool starOutcome(const std::string& entry) {
  const std::string s = afterPrompts(entry, kYPrompt);
  if (s.empty()) return true;
  if (startsWith(s, "new guidestar entered.")) {
    long x = -1, y = -1;
    return std::sscanf(s.c_str(), "new guidestar entered. x:%ld. y:%ld.\n", &x, &y) == 2 && x >= 0 &&
           x <= 191 && y >= 0 && y <= 164 && std::count(s.begin(), s.end(), '\n') == 1;
  }
  return s == "--> not a number, guidestar unchanged.\n" ||
         s == "--> nothing entered, guidestar unchanged.\n" ||
         s == "--> line longer than 4096 characters, guidestar unchanged.\n" ||
         s == "--> x must be 0-191 and y 0-164, guidestar unchanged.\n" ||
         s == "--> more than two numbers, guidestar unchanged.\n" ||
         s == "--> whole pixels, 0-191 and 0-164, guidestar unchanged.\n";
}

// Every occurrence of `prompt`: what follows it up to the next command line
// must be one of the prompt's outcomes.
void checkPrompts(const std::string& out, const std::string& prompt, bool (*outcome)(const std::string&),
                  const char* what) {
  for (std::size_t at = out.find(prompt); at != std::string::npos; at = out.find(prompt, at + 1)) {
    std::size_t from = at + prompt.size();
    std::size_t to = out.find(kCommandLine, from);
    if (to == std::string::npos) fail(what, "no command line after the prompt");
    std::string result = out.substr(from, to - from);
    if (!outcome(result)) fail(what, "prompt ended in \"" + result + "\"");
  }
}

}  // namespace

namespace {
const fuzz_support::WorkFolder* gFolder = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Empty, so that start-up finds no guider.cfg and is short and the same every time.
  static const fuzz_support::WorkFolder folder("operator");
  gFolder = &folder;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  std::string comet = in.ConsumeRandomLengthString(256);
  std::string star = in.ConsumeRemainingBytesAsString();
  for (std::string* s : {&comet, &star}) s->erase(std::remove(s->begin(), s->end(), '\x03'), s->end());

  gFolder->enter();
  fuzz_support::FuzzPc machine(nullptr);
  std::unique_ptr<st4sim::Simulator> camera = st4sim::makeSimulator(machine.clock(), st4sim::SimConfig{});
  machine.machine().attachCom1(camera.get());
  machine.keys().type("L" + comet + "S" + star + "Q");

  host::GuiderFile setUp;  // guider.cfg read as main reads it, and lent
  console::ConsoleServices services;
  services.setUpFile = &setUp;
  int status = console::runZorvath(nullptr, services);
  const std::string& out = machine.out();
  if (status != 0) fail("runZorvath", "status " + std::to_string(status));
  if (out.size() < fuzz_support::KeptOutput::kLimit) {
    if (out.size() < 10 || out.compare(out.size() - 10, 10, "\nfini....\n") != 0)
      fail("runZorvath", "the session did not end with fini");
    checkPrompts(out, kCometPrompt, cometOutcome, "L");
    checkPrompts(out, kStarPrompt, starOutcome, "S");
  }
  machine.machine().detachCom1();
  gFolder->leave();
  return 0;
}

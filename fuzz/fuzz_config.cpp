// guider.cfg with any contents at all: long lines, no line break, binary
// bytes, numbers too large for any integer. The configuration is loaded
// against a silent camera, so the greeting fails the same way every time
// and what is printed depends on the file alone.
//
// The file is written into a folder of the target's own (made once, at
// start-up, and entered), under one of the spellings the loader accepts.
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "fuzz/fuzz_support.h"
#include "guider/st4_guider.h"
#include "host/records/guider_file.h"

namespace {

using fuzz_support::fail;

const char* const kNames[] = {"guider.cfg", "GUIDER.CFG", "Guider.Cfg"};

void removeAll() {
  for (const char* n : kNames) std::remove(n);
}

const fuzz_support::WorkFolder* gFolder = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const fuzz_support::WorkFolder folder("config");
  gFolder = &folder;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte picks the spelling; the rest is the file.
  if (size == 0) return 0;
  const char* name = kNames[data[0] % 3];
  std::string contents(reinterpret_cast<const char*>(data) + 1, size - 1);
  gFolder->enter();
  removeAll();
  std::FILE* f = std::fopen(name, "wb");
  if (!f) fail("start-up", "cannot write the configuration");
  std::fwrite(contents.data(), 1, contents.size(), f);
  std::fclose(f);

  {
    fuzz_support::FuzzPc machine(nullptr);
    fuzz_support::SilentCamera camera(machine.clock());
    machine.machine().attachCom1(&camera);
    guider::St4Guider* g = guider::St4Guider::create();
    if (!g) fail("create", "no record");
    std::size_t before = machine.out().size();
    guider::GuiderConfig config;
    host::readGuiderConfig(config);  // as main reads it
    const double cameraAngle = console::loadConfiguration(*g, config);

    // A focal length is 1-32767 mm or none (0).
    if (g->focalLength < 0) fail("loadConfiguration", "focal length " + std::to_string(g->focalLength));
    if (g->focalLength != 0 && g->resolution != static_cast<std::int16_t>(3034.0 / g->focalLength))
      fail("loadConfiguration", "resolution " + std::to_string(g->resolution) + " for focal length " +
                                    std::to_string(g->focalLength));
    if (g->focalLength == 0 && g->resolution != 6)
      fail("loadConfiguration", "no focal length, resolution " + std::to_string(g->resolution));
    if (g->interval != 32000 || g->home.x != 50 || g->home.y != 50 || g->home.value != 100)
      fail("loadConfiguration", "defaults not set");

    // Two failed greetings, no camera, the set-up block: nothing else,
    // whatever the file held (what is wrong with it goes to the error stream).
    char block[320];
    std::snprintf(block, sizeof block,
                  "Hello did not work !!\nHello did not work !!\n"
                  "no camera answered on COM1;\n  check the cable and the camera's power\n"
                  "Config: GuideFl(mm):%d \n\tResolution: %d arcsec per pixel \n\tOrientation:%d\n",
                  g->focalLength, g->resolution, g->orientation);
    std::string expected = block;
    // A camera's angle of the file's (a fourth number of -180 to 180) is one more line.
    if (cameraAngle < -180 || cameraAngle > 180 || !std::isfinite(cameraAngle))
      fail("loadConfiguration", "camera angle " + std::to_string(cameraAngle));
    if (cameraAngle != 0) {
      char angle[80];
      std::snprintf(angle, sizeof angle, "\tCamera angle: %.1f deg %s\n", std::fabs(cameraAngle),
                    cameraAngle > 0 ? "Counter CW" : "CW");
      expected += angle;
    }
    if (machine.out().substr(before) != expected)
      fail("loadConfiguration", "printed \"" + machine.out().substr(before) + "\"");

    guider::St4Guider::destroy(g);
    machine.machine().detachCom1();
  }
  removeAll();
  gFolder->leave();
  return 0;
}

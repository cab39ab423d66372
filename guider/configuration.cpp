// Start-up configuration: the record's starting values, the optical set-up
// from guider.cfg, the greeting of the camera and the set-up lines.
//
// guider.cfg holds one line of free text (skipped), then the guide scope's
// focal length in millimetres and the camera's orientation code as two
// decimal integers, on one line or two. The file is looked for in the current
// directory; when "guider.cfg" is not there, a file whose name matches it
// without regard to case (GUIDER.CFG, Guider.cfg, ...) is taken: a file
// copied from a DOS disk keeps its upper-case name.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "guider/st4_guider.h"
#include "pc/console.h"

namespace {

constexpr const char* kConfigName = "guider.cfg";
// Arcseconds per pixel times millimetres of focal length for the ST-4's chip.
constexpr double kScaleTimesFocalLength = 3034.0;
constexpr std::int16_t kDefaultResolution = 6;
// The first line is taken by one line read into this buffer: at most 79
// characters, so a longer line's rest is where the integers are read from.
constexpr int kFirstLineBuffer = 80;

// A regular file opened for reading, or null. A directory would open too but
// read nothing.
std::FILE* openRegular(const char* name) {
  std::FILE* f = std::fopen(name, "r");
  if (!f) return nullptr;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(f);
    errno = EISDIR;
    return nullptr;
  }
  return f;
}

// Opens guider.cfg, or failing that name, the first (in byte order, so the
// choice does not depend on the directory's order) file whose name matches
// it without regard to case. `opened` receives the name used.
std::FILE* openConfiguration(std::string& opened) {
  opened = kConfigName;
  if (std::FILE* f = openRegular(kConfigName)) return f;
  if (errno != ENOENT) return nullptr;  // there, but not to be read
  DIR* dir = opendir(".");
  if (!dir) return nullptr;
  std::string best;
  while (dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, kConfigName) != 0) continue;
    if (best.empty() || best > entry->d_name) best = entry->d_name;
  }
  closedir(dir);
  if (best.empty()) return nullptr;
  opened = best;
  return openRegular(best.c_str());
}

}  // namespace

bool readGuiderConfig(GuiderConfig& config) {
  config = GuiderConfig{};
  std::FILE* file = openConfiguration(config.name);
  if (!file) return false;
  char firstLine[kFirstLineBuffer];
  // Free text, ignored; a file that ends here just yields no integers.
  if (!std::fgets(firstLine, sizeof firstLine, file)) firstLine[0] = '\0';
  // %d as the C library reads it: a sign, any white space before each.
  int values[2] = {0, 0};
  config.converted = std::fscanf(file, "%d %d", &values[0], &values[1]);
  if (config.converted < 0) config.converted = 0;
  if (config.converted == 2) {
    // The rest of the orientation's line: the guide rate, if one is there.
    char rest[kFirstLineBuffer];
    float rate = 0;
    if (std::fgets(rest, sizeof rest, file) && std::sscanf(rest, "%f", &rate) == 1 &&
        rate > 0 && rate < 1e6f)
      config.guideRate = rate;
  }
  std::fclose(file);
  // Into 16 bits as the record holds them.
  config.focalLength = static_cast<std::int16_t>(values[0]);
  config.orientation = static_cast<std::int16_t>(values[1]);
  return true;
}

std::uint8_t St4Guider::loadConfiguration() {
  currentStar = StarPoint{50, 50, 100};
  home = currentStar;
  speed = 0.0f;
  positionAngle = 0;
  interval = 32000;
  resolution = kDefaultResolution;

  GuiderConfig config;
  if (!readGuiderConfig(config)) {
    pc::printErr("Cant open Guider.CFG.\n");
    return 0;
  }
  // A value not converted leaves the field as it was (0 from creation).
  int converted = config.converted;
  const std::string& name = config.name;
  if (converted >= 1) focalLength = config.focalLength;
  if (converted >= 2) orientation = config.orientation;
  if (config.guideRate > 0) guideRate = config.guideRate;

  if (focalLength != 0) {
    resolution = static_cast<std::int16_t>(kScaleTimesFocalLength / focalLength);
  } else {
    // No image scale without a focal length; the default scale keeps the
    // comet's step interval finite, and the operator learns why.
    pc::printErr("%s: %s, resolution left at %d arcsec per pixel\n", name.c_str(),
                 converted >= 1 ? "focal length 0" : "no focal length", kDefaultResolution);
  }

  // Greet, put the link-speed selector back in step with a read, greet again.
  greet();
  std::uint8_t selector = 0;
  readBlock(kLinkSpeed, &selector, 1);
  greet();
  int version = readFirmwareVersion();  // 0 to 255
  pc::printOut("ST4 Firmware Version:%d\n", version);
  pc::printOut("Config: GuideFl(mm):%d \n\tResolution: %d arcsec per pixel \n\tOrientation:%d\n",
               focalLength, resolution, orientation);
  return 0;
}

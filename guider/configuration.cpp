// Start-up configuration: the record's starting values, the optical set-up
// from guider.cfg and the greeting of the camera (the console prints what
// they found).
//
// guider.cfg holds one line of free text (skipped), then the guide scope's
// focal length in millimetres and the camera's orientation code as two
// decimal integers, on one line or two. The file is looked for in the current
// directory; when "guider.cfg" is not there, a file whose name matches it
// without regard to case (GUIDER.CFG, Guider.cfg, ...) is taken: a file
// copied from a DOS disk keeps its upper-case name.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "guider/st4_guider.h"

namespace guider {

namespace {

constexpr const char* kConfigName = "guider.cfg";
// The first line is taken by one line read into this buffer: at most 79
// characters, so a longer line's rest is where the integers are read from.
constexpr int kFirstLineBuffer = 80;
// Of the rest, only so much is read: the numbers are at its start.
constexpr std::size_t kMostRead = 65536;
// Of a line quoted in a message, at most this many characters.
constexpr std::size_t kMostShown = 40;
constexpr long kFirstOrientation = 1;
constexpr long kLastOrientation = 4;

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
  if (best.empty()) {
    errno = ENOENT;  // not there under any spelling
    return nullptr;
  }
  opened = best;
  return openRegular(best.c_str());
}

// Where `name` in the current folder is, for the messages.
std::string fullPath(const std::string& name) {
  char here[PATH_MAX];
  if (!::getcwd(here, sizeof here)) return name;
  return std::string(here) + (std::strcmp(here, "/") == 0 ? "" : "/") + name;
}

// The text of the line that holds `at`, without its line break, cut to a
// length a message line can carry.
std::string lineAround(const std::string& text, std::size_t at) {
  std::size_t begin = text.rfind('\n', at);
  begin = begin == std::string::npos ? 0 : begin + 1;
  std::size_t end = text.find('\n', at);
  std::string line = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMostShown) line = line.substr(0, kMostShown) + "...";
  return line;
}

}  // namespace

bool readGuiderConfig(GuiderConfig& config) {
  config = GuiderConfig{};
  std::FILE* file = openConfiguration(config.name);
  if (!file) {
    config.openError = errno;
    config.path = fullPath(config.name);
    return false;
  }
  config.path = fullPath(config.name);
  char firstLine[kFirstLineBuffer];
  // Free text, ignored; a file that ends here just yields no integers.
  if (!std::fgets(firstLine, sizeof firstLine, file)) firstLine[0] = '\0';
  std::size_t length = std::strlen(firstLine);
  const bool firstLineEnded = length > 0 && firstLine[length - 1] == '\n';
  config.firstLine.assign(firstLine, firstLineEnded ? length - 1 : length);
  if (!config.firstLine.empty() && config.firstLine.back() == '\r') config.firstLine.pop_back();
  // The rest is read whole, so that a message can name the line the
  // numbers were looked for on; what is read is what "%d %d" would read.
  std::string rest;
  char chunk[4096];
  while (rest.size() < kMostRead) {
    std::size_t n = std::fread(chunk, 1, sizeof chunk, file);
    if (n == 0) break;
    rest.append(chunk, n);
  }
  std::fclose(file);
  if (rest.find('\0') != std::string::npos) rest.resize(rest.find('\0'));

  const int restLine = firstLineEnded ? 2 : 1;
  std::size_t pos = 0;
  // %d as the C library reads it: a sign, any white space before each.
  auto readNumber = [&](long& value, int& line, std::string& text, bool& atEnd) {
    std::size_t at = pos;
    while (at < rest.size() && std::isspace(static_cast<unsigned char>(rest[at]))) ++at;
    line = restLine + static_cast<int>(std::count(rest.begin(), rest.begin() + static_cast<long>(at), '\n'));
    atEnd = at >= rest.size();
    text = atEnd ? std::string() : lineAround(rest, at);
    long v = 0;
    int used = 0;
    if (std::sscanf(rest.c_str() + pos, "%ld%n", &v, &used) != 1) return false;
    pos += static_cast<std::size_t>(used);
    value = v;
    return true;
  };
  if (readNumber(config.focalValue, config.focalLine, config.focalText, config.focalAtEnd)) {
    config.converted = 1;
    if (readNumber(config.orientationValue, config.orientationLine, config.orientationText,
                   config.orientationAtEnd)) {
      config.converted = 2;
      // The rest of the orientation's line: the mount's guide rate, if one
      // is there.
      const std::size_t end = rest.find('\n', pos);
      const std::string tail = rest.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      config.extraLine = config.orientationLine;
      // The number as written, for a message about it.
      auto token = [&tail](int from, int to) {
        std::string t = tail.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
        t.erase(0, t.find_first_not_of(" \t"));
        if (t.size() > kMostShown) t = t.substr(0, kMostShown) + "...";
        return t;
      };
      float rate = 0;
      int rateUsed = 0;
      if (std::sscanf(tail.c_str(), "%f%n", &rate, &rateUsed) == 1) {
        if (rate > 0 && rate < 1e6f) {
          config.guideRate = rate;
        } else {
          config.guideRateRefused = true;
          config.guideRateText = token(0, rateUsed);
        }
        // The camera's angle, after the guide rate.
        double angle = 0;
        int angleUsed = 0;
        if (std::sscanf(tail.c_str() + rateUsed, "%lf%n", &angle, &angleUsed) == 1) {
          if (std::isfinite(angle) && angle >= -180 && angle <= 180) {
            config.cameraAngle = angle;
            config.hasCameraAngle = true;
          } else {
            config.cameraAngleRefused = true;
            config.cameraAngleText = token(rateUsed, rateUsed + angleUsed);
          }
        }
      }
    }
  }
  // Into 16 bits as the record holds them.
  config.focalLength = static_cast<std::int16_t>(config.focalValue);
  config.orientation = static_cast<std::int16_t>(config.orientationValue);
  return true;
}

std::string configurationProblem(const GuiderConfig& config) {
  const bool focalGood = config.hasFocalLength();
  const bool orientationGood = config.converted >= 2 && config.orientationValue >= kFirstOrientation &&
                               config.orientationValue <= kLastOrientation;
  if (focalGood && orientationGood) return "";
  std::string problem;
  int line = config.focalLine;
  bool atEnd = config.focalAtEnd;
  std::string text = config.focalText;
  if (config.converted == 0) {
    problem = "no focal length (mm) and orientation (1-4)";
  } else {
    if (!focalGood)
      problem = config.focalValue < GuiderConfig::kMinFocalLength
                    ? "the focal length must be above 0 mm"
                    : "the focal length must be at most 32767 mm";
    if (!orientationGood) {
      if (problem.empty()) {
        line = config.orientationLine;
        atEnd = config.orientationAtEnd;
        text = config.orientationText;
      }
      if (!problem.empty()) problem += " and ";
      problem += config.converted < 2 ? "no orientation (1-4) after the focal length"
                                      : "the orientation must be 1-4";
    }
  }
  std::string found = atEnd ? "the end of the file" : "\"" + text + "\"";
  std::string message = config.path + " line " + std::to_string(line) + ": " + problem + "; found " + found;
  // "500 1" alone: the numbers were taken for the title line.
  long a = 0, b = 0;
  if (config.converted == 0 && std::sscanf(config.firstLine.c_str(), "%ld %ld", &a, &b) == 2)
    message += " (line 1, \"" + config.firstLine + "\", is the title line; the numbers go after it)";
  return message;
}

std::vector<std::string> extraNumbersProblems(const GuiderConfig& config, double defaultGuideRate) {
  std::vector<std::string> lines;
  const std::string where = config.path + " line " + std::to_string(config.extraLine) + ": ";
  if (config.guideRateRefused) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g", defaultGuideRate);
    lines.push_back(where + "\"" + config.guideRateText + "\" is not a guide rate (\"/s, above 0); the default " +
                    rate + "\"/s is used");
  }
  if (config.cameraAngleRefused)
    lines.push_back(where + "\"" + config.cameraAngleText +
                    "\" is not a camera angle (degrees, -180 to 180); 0 is used");
  return lines;
}

namespace {

// The whole of a file, at most kMostRewritten bytes; false with errno set.
constexpr std::size_t kMostRewritten = 1 << 20;

bool readWhole(const char* path, std::string& text) {
  std::FILE* f = openRegular(path);
  if (!f) return false;
  text.clear();
  char chunk[4096];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    text.append(chunk, n);
    if (text.size() > kMostRewritten) {
      std::fclose(f);
      errno = EFBIG;
      return false;
    }
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) errno = EIO;
  return !failed;
}

// Writes `text` to a new file beside `path` with `path`'s mode (and owner,
// where the process may give it), flushes it to the disk and renames it
// over `path`, then flushes the folder so the rename itself is kept. On
// failure the new file is removed and `path` is as it was.
bool replaceAtomically(const std::string& path, const std::string& text, std::string& error) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string temporary = path + ".new-XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    error = "cannot write in " + folder + ": " + std::strerror(errno);
    return false;
  }
  temporary = name.data();
  auto give = [&](const std::string& what) {
    const int saved = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    error = what + ": " + std::strerror(saved);
    return false;
  };
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return give("cannot write " + temporary);
    done += static_cast<std::size_t>(n);
  }
  // The owner first: a change of owner may clear the set-id bits of the mode.
  if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
    // Not ours to give (another user's file in a folder we may write): the
    // new file stays the process's own, with the old one's mode.
  }
  if (::fchmod(fd, st.st_mode & 07777) != 0) return give("cannot set the mode of " + temporary);
  if (::fsync(fd) != 0) return give("cannot write " + temporary + " to the disk");
  if (::close(fd) != 0) {
    const int saved = errno;
    ::unlink(temporary.c_str());
    error = "cannot write " + temporary + ": " + std::strerror(saved);
    return false;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temporary.c_str());
    error = "cannot replace " + path + ": " + std::strerror(saved);
    return false;
  }
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);  // the rename on the disk too; a folder that cannot is no failure of the file
    ::close(dir);
  }
  return true;
}

}  // namespace

bool writeGuiderConfigValues(int orientation, double guideRate, double cameraAngle, std::string& written,
                             std::string& error) {
  GuiderConfig config;
  if (!readGuiderConfig(config)) {
    error = "cannot open " + config.path + ": " + std::strerror(config.openError);
    return false;
  }
  if (!config.hasFocalLength()) {
    error = config.path + " gives no focal length to keep";
    return false;
  }
  // The file itself, where guider.cfg is a link: the link stays a link.
  char real[PATH_MAX];
  if (!::realpath(config.name.c_str(), real)) {
    error = "cannot find " + config.path + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  if (!readWhole(real, text)) {
    error = "cannot read " + config.path + ": " + std::strerror(errno);
    return false;
  }
  if (text.find('\0') != std::string::npos) text.resize(text.find('\0'));
  const std::size_t titleEnd = text.find('\n');
  if (titleEnd == std::string::npos || titleEnd >= static_cast<std::size_t>(kFirstLineBuffer)) {
    // The numbers were read from within the title line: the file would be
    // read otherwise once a line of its own holds them.
    error = config.path + "'s first line is longer than 79 characters; numbers and title are not apart";
    return false;
  }
  // The numbers as the reader found them: the focal length's line, up to
  // the end of the line the orientation (or, without one, the focal
  // length) stands on; of that line's rest, a guide rate and an angle are
  // replaced, anything else (a note) kept.
  std::size_t pos = titleEnd + 1;
  auto skipNumber = [&text, &pos](bool integer) {
    int used = 0;
    long l = 0;
    double d = 0;
    const int got = integer ? std::sscanf(text.c_str() + pos, "%ld%n", &l, &used)
                            : std::sscanf(text.c_str() + pos, "%lf%n", &d, &used);
    if (got != 1) return false;
    pos += static_cast<std::size_t>(used);
    return true;
  };
  std::size_t focalAt = pos;
  while (focalAt < text.size() && std::isspace(static_cast<unsigned char>(text[focalAt]))) ++focalAt;
  const std::size_t lineStart = text.rfind('\n', focalAt) + 1;
  if (!skipNumber(true)) {
    error = config.path + " gives no focal length to keep";
    return false;
  }
  skipNumber(true);  // the orientation, when there is one
  std::size_t lineEnd = text.find('\n', pos);
  if (lineEnd == std::string::npos) lineEnd = text.size();
  const bool carriageReturn = lineEnd > pos && text[lineEnd - 1] == '\r';
  const std::size_t restEnd = carriageReturn ? lineEnd - 1 : lineEnd;
  // Only numbers on this line are the old rate and angle.
  const std::string line = text.substr(pos, restEnd - pos);
  std::size_t kept = 0;
  {
    int used = 0;
    double d = 0;
    if (std::sscanf(line.c_str(), "%lf%n", &d, &used) == 1) {
      kept = static_cast<std::size_t>(used);
      if (std::sscanf(line.c_str() + kept, "%lf%n", &d, &used) == 1) kept += static_cast<std::size_t>(used);
    }
  }
  if (std::fabs(cameraAngle) < 0.05) cameraAngle = 0;  // never "-0.0"
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, "%ld %d %.2f %.1f", config.focalValue, orientation, guideRate,
                cameraAngle);
  const std::string replaced = std::string(numbers) + line.substr(kept) + (carriageReturn ? "\r" : "");
  const std::string newText = text.substr(0, lineStart) + replaced + text.substr(lineEnd);
  if (!replaceAtomically(real, newText, error)) return false;
  const int lineNumber = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(lineStart), '\n'));
  written = config.path + " line " + std::to_string(lineNumber) + ": " + numbers;
  return true;
}

void St4Guider::resetRecord() {
  currentStar = StarPoint{50, 50, 100};
  home = currentStar;
  speed = 0.0f;
  positionAngle = 0;
  interval = 32000;
  resolution = kStartingResolution;
  noCameraAnswered = false;
  lineEchoes = false;
}

void St4Guider::applyConfiguration(const GuiderConfig& config) {
  // A value not converted leaves the field as it was (0 from creation).
  // Only a focal length of 1-32767 mm is one: anything else (0, below 0,
  // too large for 16 bits) is no focal length, shown as 0, the default
  // scale stands (the comet's step interval stays finite) and Z refuses to
  // track. The orientation is kept as written; Z refuses codes other than 1-4.
  if (config.hasFocalLength()) {
    focalLength = config.focalLength;
    resolution = static_cast<std::int16_t>(kScaleTimesFocalLength / focalLength);
  }
  if (config.converted >= 2) orientation = config.orientation;
  if (config.guideRate > 0) guideRate = config.guideRate;
  cameraAngle = config.hasCameraAngle ? config.cameraAngle : 0;
}

std::optional<std::uint8_t> St4Guider::greetCamera() {
  // Greet, put the link-speed selector back in step with a read, greet again.
  greet();
  std::uint8_t selector = 0;
  readBlock(kLinkSpeed, &selector, 1);
  greet();
  const std::optional<std::uint8_t> version = readFirmwareVersion();
  if (!version) {
    // Nothing came back: a version of 0 would be a number nobody read.
    noCameraAnswered = true;
    lineEchoes = lastReplyWasEcho;
  }
  return version;
}

}  // namespace guider

// Start-up configuration: the record's starting values, the optical set-up
// guider.cfg gave (host/ reads the file and hands its reading down) and the
// greeting of the camera (the console prints what they found), and the
// words for what is wrong with a guider.cfg that was read.
#include <cstdio>
#include <string>
#include <vector>

#include "guider/st4_guider.h"

namespace guider {

std::string configurationProblem(const GuiderConfig& config) {
  const bool focalGood = config.hasFocalLength();
  const bool orientationGood = config.converted >= 2 && config.orientationValue >= kFirstOrientation &&
                               config.orientationValue <= kLastOrientation;
  if (focalGood && orientationGood) return "";
  std::string problem;
  int line = config.focalLine;
  bool atEnd = config.focalAtEnd;
  std::string text = config.focalText;
  if (config.focalNotWhole) {
    problem = "\"" + config.focalToken + "\" is not a focal length (whole mm)";
  } else if (config.converted == 0) {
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
      problem += config.orientationNotWhole
                     ? "\"" + config.orientationToken + "\" is not an orientation (a whole number 1-4)"
                 : config.converted < 2 ? "no orientation (1-4) after the focal length"
                                        : "the orientation must be 1-4";
    }
  }
  std::string found = atEnd ? "the end of the file" : "\"" + text + "\"";
  std::string message = config.path + " line " + std::to_string(line) + ": " + problem + "; found " + found;
  // "500 1" alone: the numbers were taken for the title line.
  long a = 0, b = 0;
  if (config.converted == 0 && !config.focalNotWhole && std::sscanf(config.firstLine.c_str(), "%ld %ld", &a, &b) == 2)
    message += " (line 1, \"" + config.firstLine + "\", is the title line; the numbers go after it)";
  return message;
}

std::vector<std::string> extraNumbersProblems(const GuiderConfig& config, double defaultGuideRate) {
  std::vector<std::string> lines;
  const std::string where = config.path + " line " + std::to_string(config.extraLine) + ": ";
  if (config.guideRateRefused) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%g", defaultGuideRate);
    lines.push_back(where + "\"" + config.guideRateText + "\" is not a guide rate (\"/s, above 0" +
                    (config.guideRateNotWhole ? ", with a decimal point" : "") + "); the default " + rate +
                    "\"/s is used");
  }
  if (config.cameraAngleRefused)
    lines.push_back(where + "\"" + config.cameraAngleText + "\" is not a camera angle (degrees, -180 to 180" +
                    (config.cameraAngleNotWhole ? ", with a decimal point" : "") + "); 0 is used");
  return lines;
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

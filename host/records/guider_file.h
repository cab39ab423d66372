// guider.cfg on the disk, the one place the program opens it: read once at
// start-up (the value main hands the operator's program, the FITS writer
// and the simulated camera's optics), and rewritten by K's save.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "console/setup_file.h"
#include "guider/st4_guider.h"

namespace host {

// guider.cfg from the current folder, read without a word on screen.
// False when no such file can be opened (`config.opened` false,
// `config.openError` set).
bool readGuiderConfig(guider::GuiderConfig& config);
// Rewrites guider.cfg's numbers as "FOCAL ORIENTATION GUIDE_RATE ANGLE"
// (the focal length as the file has it, the rate with two decimals, the
// angle with one), keeping every byte outside the line or lines that hold
// them (the title line, NUL bytes, carriage returns), whatever stood after
// the numbers on their line, and the file's owner, group and mode. The new
// file is written beside the old one, flushed to the disk and renamed over
// it, so that guider.cfg is at every moment either the old file or the new.
// `written` receives the file's path and the new line; false with `error`
// set (the file is then as it was) when it cannot be done: a file this
// user may not write (root included: a file without any write permission),
// one of several names (hard links), a number that does not read whole, a
// new file that could not keep the owner and group.
bool writeGuiderConfigValues(int orientation, double guideRate, double cameraAngle, std::string& written,
                             std::string& error);
// Writes all of `text` through `write` (a write(2) of the bytes given:
// the count written, or -1 with errno set), going on after a part written
// and after a signal (EINTR, nothing written); false with errno set when a
// write fails.
bool writeAllOf(const std::string& text, const std::function<long(const char* bytes, std::size_t size)>& write);


// What main lends the operator's program: the reading of start-up, and the
// save, after which the reading holds the values saved.
class GuiderFile : public console::SetUpFile {
 public:
  // Reads guider.cfg from the current folder.
  GuiderFile();
  // Takes a reading made already.
  explicit GuiderFile(guider::GuiderConfig config) : config_(std::move(config)) {}
  const guider::GuiderConfig& config() const override { return config_; }
  bool save(int orientation, double guideRate, double cameraAngle, std::string& written,
            std::string& error) override;

 private:
  guider::GuiderConfig config_;
};

}  // namespace host

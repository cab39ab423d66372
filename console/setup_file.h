// guider.cfg as the host lends it to the operator's program: the reading
// start-up was given, and K's save. host/ reads the file once, before the
// program starts, and owns the file's bytes; the console sees the values
// and says what was found.
#pragma once

#include <string>

#include "guider/st4_guider.h"

namespace console {

class SetUpFile {
 public:
  virtual ~SetUpFile() = default;
  // guider.cfg as read at start-up, and as the last save left it.
  virtual const guider::GuiderConfig& config() const = 0;
  // Rewrites the file's orientation, guide rate and camera angle, keeping
  // everything else it holds. `written` receives the file's path and its
  // new line ("PATH line 2: 500 3 12.14 12.0"); false with `error` set
  // when it could not be done (the file is then as it was).
  virtual bool save(int orientation, double guideRate, double cameraAngle, std::string& written,
                    std::string& error) = 0;
};

}  // namespace console

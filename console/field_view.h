// A seam, filled by host/ (host/terminal/terminal_field_view.h): the field
// view (V), the whole chip as the camera sees it, drawn on the host's own
// terminal. The emulated PC's text screen has no greys to draw
// it with, so the host does it all (the exposure, the download, the
// picture, the key that ends it) behind this one call; the console only
// asks. The host lends its viewer in the ConsoleServices
// (console/services.h); with none (a test's machine), V says there is none.
#pragma once

#include <cstdint>

#include "guider/st4_guider.h"

namespace console {

class FieldViewer {
 public:
  virtual ~FieldViewer() = default;
  // Exposes, downloads the chip and shows it until a key is pressed.
  // `orientation`: guider.cfg's code, where the picture puts north and
  // east. The camera's link is back at 9600 baud when this returns.
  virtual void viewField(guider::St4Guider& guider, std::int16_t orientation) = 0;
};

}  // namespace console

// A seam, filled by host/: the operator's window, how many columns and rows
// the terminal shows, as the host knows it (host/terminal/window_size.h asks the terminal and
// hears of each resize). The tracking run lays its screen out for it
// (console/tracking_screen.h) and asks again once a second, so that a
// window resized during a run is drawn again to its new size.
#pragma once

namespace console {

// What the host lends for it, in the ConsoleServices (console/services.h).
class TerminalWindow {
 public:
  virtual ~TerminalWindow() = default;
  // The window's columns and rows; false when there is no window to ask
  // (standard output is a pipe or a file) or it keeps no size: the screen
  // is then drawn as on the PC's, 80 x 25.
  virtual bool size(int& columns, int& rows) = 0;
};

}  // namespace console

// A seam, filled by host/: the screen drawn again after the program was
// stopped and continued (Ctrl-Z, then fg), when the shell has written over
// it. When and how is the host's to decide (host/terminal/terminal_repair.h): by default the last line
// printed comes again (the command line, a prompt). A part of the program
// whose screen is more than its last line lends its own drawing for as
// long as it shows that screen: the tracking run, its header and rows.
//
//   console::ScreenRedraw redraw(state.services.screenRepair, [this] { drawAgain(); });
#pragma once

#include <functional>

namespace console {

// What the host lends for it, in the ConsoleServices (console/services.h).
class ScreenRepair {
 public:
  virtual ~ScreenRepair() = default;
  // `draw` draws the screen again from now on (empty: the host's own way);
  // returns the one it replaces.
  virtual std::function<void()> setRedraw(std::function<void()> draw) = 0;
};

// While it lives, `draw` is what draws the screen again; the drawing it
// replaced comes back after it. With no repair (a test's console, a host
// that lends none) it does nothing.
class ScreenRedraw {
 public:
  ScreenRedraw(ScreenRepair* repair, std::function<void()> draw) : repair_(repair) {
    if (repair_) previous_ = repair_->setRedraw(std::move(draw));
  }
  ~ScreenRedraw() {
    if (repair_) repair_->setRedraw(std::move(previous_));
  }
  ScreenRedraw(const ScreenRedraw&) = delete;
  ScreenRedraw& operator=(const ScreenRedraw&) = delete;

 private:
  ScreenRepair* repair_;
  std::function<void()> previous_;
};

}  // namespace console

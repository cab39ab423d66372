// The operator's window as the tracking run lays its screen out for it
// (console/terminal_window.h): the size of the terminal on standard output
// (TIOCGWINSZ, through windowSize in host/terminal/terminal.h), asked the
// first time and again after each resize the signal handlers note
// (host::takeResized, host/process/signals.h), kept in between.
//
//   host::TerminalWindowSize window(host::takeResized);
//   services.window = &window;
#pragma once

#include <functional>
#include <utility>

#include "console/terminal_window.h"

namespace host {

class TerminalWindowSize : public console::TerminalWindow {
 public:
  // `resized` answers true once for each change of the window's size.
  explicit TerminalWindowSize(std::function<bool()> resized) : resized_(std::move(resized)) {}
  bool size(int& columns, int& rows) override;

 private:
  std::function<bool()> resized_;
  bool asked_ = false;
  bool known_ = false;
  int columns_ = 0;
  int rows_ = 0;
};

}  // namespace host

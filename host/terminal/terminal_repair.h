// The screen drawn again after the program was stopped and continued
// (Ctrl-Z or SIGTSTP, then fg): meanwhile the shell has written its
// "Stopped" and its prompt over what the program showed.
//
// The signal handlers note the continue (host::takeContinued, in
// host/process/signals.h). At the console's next moment where drawing
// cannot break into the program's output (pc::Console's input-wait hook:
// the program looks at its keys or a line, or waits for them) the screen is
// drawn again, once: by the drawing the program lent (the tracking run's
// header and rows, console/screen_repair.h), or else by printing its last
// whole line again (the command line, a prompt) unless the cursor stands
// mid-line after it; then what was typed of a line being read, for the
// typing to go on from.
//
//   host::TerminalScreenRepair repair(machine.console(), host::takeContinued);
//   services.screenRepair = &repair;
#pragma once

#include <functional>

#include "console/screen_repair.h"
#include "pc/text_console.h"

namespace host {

class TerminalScreenRepair : public console::ScreenRepair {
 public:
  // `continued` answers true once for each continue after a stop. The
  // repair hooks itself on `console`, which must outlive it.
  TerminalScreenRepair(pc::Console& console, std::function<bool()> continued);
  ~TerminalScreenRepair() override;
  TerminalScreenRepair(const TerminalScreenRepair&) = delete;
  TerminalScreenRepair& operator=(const TerminalScreenRepair&) = delete;

  std::function<void()> setRedraw(std::function<void()> draw) override;

 private:
  void atInputWait();

  pc::Console& console_;
  std::function<bool()> continued_;
  std::function<void()> redraw_;
  // Drawing, the console's output comes back to the hook: a continue that
  // arrives meanwhile is left for the next moment.
  bool drawing_ = false;
};

}  // namespace host

/*
 * Redraws the screen at the console's input wait after a continue, from the lent drawing or the
 * console's last line, then echoes the half-typed input.
 */
#include "host/terminal/terminal_repair.h"

#include <string>
#include <utility>

namespace host {

TerminalScreenRepair::TerminalScreenRepair(pc::Console& console, std::function<bool()> continued)
    : console_(console), continued_(std::move(continued)) {
  console_.setInputWaitHook([this] { atInputWait(); });
}

// The hook captures this, so it must not outlive the object.
TerminalScreenRepair::~TerminalScreenRepair() { console_.setInputWaitHook(nullptr); }

// An empty draw brings back the last-line fallback.
std::function<void()> TerminalScreenRepair::setRedraw(std::function<void()> draw) {
  std::function<void()> previous = std::move(redraw_);
  redraw_ = std::move(draw);
  return previous;
}

void TerminalScreenRepair::atInputWait() {
  // drawing_ is tested first because asking continued_() uses up the continue.
  if (drawing_ || !continued_ || !continued_()) return;
  drawing_ = true;
  if (redraw_) {
    redraw_();
  } else if (!console_.midLine() && !console_.lastLine().empty()) {
    // A copy: writing it makes it the last line again.
    const std::string line = console_.lastLine();
    console_.write(false, line);
  }
  console_.echoTypedLineAgain();
  drawing_ = false;
}

}  // namespace host

#include "host/terminal/window_size.h"

#include "host/terminal/terminal.h"

namespace host {

bool TerminalWindowSize::size(int& columns, int& rows) {
  // Both asked, so that one resize is never taken without the size after it.
  const bool resized = resized_ && resized_();
  if (!asked_ || resized) {
    asked_ = true;
    int c = 0, r = 0;
    // A terminal that keeps no size (a pseudo-terminal nobody set one on)
    // says 0 x 0: no window to lay out for.
    known_ = windowSize(c, r) && c > 0 && r > 0;
    columns_ = c;
    rows_ = r;
  }
  if (!known_) return false;
  columns = columns_;
  rows = rows_;
  return true;
}

}  // namespace host

/*
 * Formats into a fixed stack buffer, so a longer text is cut, never overrun.
 */
#include "console/formatted.h"

#include <cstdarg>
#include <cstdio>

namespace console {

std::string formatted(const char* fmt, ...) {
  char text[240];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  return text;
}

}  // namespace console

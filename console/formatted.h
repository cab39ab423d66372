// printf into a std::string, for the rows the console draws: texts of a
// screen line or two, cut at 239 characters.
#pragma once

#include <string>

namespace console {

std::string formatted(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace console

/*
 * Builds the row from optional pieces and tries whole wordings from fullest to barest, returning
 * the first that fits. When even the barest is too wide, the reason is shortened and the wordings
 * are tried again, so a dropped piece can come back. With no reason left to shorten, the text is
 * cut at the width.
 */
#include "console/motion_row.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "console/formatted.h"
#include "motion/text.h"

namespace console {

std::string utcClock(double utcSeconds) {
  bool known = false;
  // Floor, where a cast would round a time before 1970 up to the next second.
  const std::string text = motion::utcCalendarText(static_cast<std::int64_t>(std::floor(utcSeconds)), "%H:%M", &known);
  return known ? text : "??:??";
}

std::string fitMotionRow(const MotionRowText& m) {
  const std::string lead = m.horizon.empty() ? std::string() : m.horizon + "; ";
  auto motionText = [&](const std::string& why) {
    if (m.answered)
      return formatted("%s%s %.3f\"/min PA %.2f", lead.c_str(), lead.empty() ? "Motion" : "motion", m.speed,
                       m.positionAngle);
    return formatted("%sNo motion (%s): keeping %.3f\"/min PA %.2f", lead.c_str(), why.c_str(), m.speed,
                     m.positionAngle);
  };
  const std::string origin = m.answered ? std::string(", ") + m.origin : std::string();
  // Rounded down, so a limit of 99.7 shows as 99, not 100.
  const double followed = std::floor(m.followed);
  const std::string limit = m.limited ? formatted(", followed at %.0f\"/min (the line's limit)", followed) : "";
  const std::string shortLimit = m.limited ? formatted(", followed at %.0f\"/min", followed) : "";
  const std::string next = ", next at " + utcClock(m.nextUtc) + " UTC";
  const std::string shortNext = ", next " + utcClock(m.nextUtc);
  std::string why = m.why;
  for (;;) {
    const std::string motion = motionText(why);
    for (const std::string& text : {motion + origin + limit + next, motion + limit + next,
                                    motion + shortLimit + next, motion + shortLimit + shortNext,
                                    motion + shortLimit}) {
      if (text.size() <= kMotionRowWidth) return text;
    }
    // Only a long reason is left to shorten: its first words, then "...".
    if (why.size() <= 3) return (motion + shortLimit).substr(0, kMotionRowWidth);
    // Searching from four before the end skips an earlier "..." and makes each pass at least one
    // character shorter, so the loop ends: "no place yet..." becomes "no place...".
    std::size_t cut = why.rfind(' ', why.size() - 4);
    why = why.substr(0, cut == std::string::npos || cut == 0 ? why.size() - 4 : cut);
    while (!why.empty() && why.back() == '.') why.pop_back();
    why += "...";
  }
}

}  // namespace console

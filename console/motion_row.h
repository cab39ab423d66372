// Row 22 of the tracking run's screen: the motion in force, fitted to the
// 71 columns the row has from column 10 to the screen's last.
//
// "Motion 14.146"/min PA 83.74, from the orbit, next at 23:15 UTC", with
// the horizon ahead of it when the comet is below. What does not fit the
// row goes in this order: where the motion comes from, the words after the
// limit, the words of "next at", when the next comes; then a reason why
// there is no motion is cut short, at a word, with "...".
#pragma once

#include <cstddef>
#include <string>

namespace console {

// The room row 22 has from column 10 to the screen's last.
constexpr std::size_t kMotionRowWidth = 71;

struct MotionRowText {
  bool answered = true;      // the source gave this motion; false: the last one kept
  std::string why;           // why there is none, when not answered
  double speed = 0;          // "/min
  double positionAngle = 0;  // degrees
  std::string origin;        // "from the orbit", "from the table"
  bool limited = false;      // followed at the line's limit
  double followed = 0;       // that limit, "/min
  double nextUtc = 0;        // when the motion is asked for next
  std::string horizon;       // "Below the horizon", "Risen at 00:30 UTC"; empty when none
};

// The row's text, at most kMotionRowWidth characters.
std::string fitMotionRow(const MotionRowText& row);

// "23:15" of a UTC time; "??:??" for one the calendar cannot say.
std::string utcClock(double utcSeconds);

}  // namespace console

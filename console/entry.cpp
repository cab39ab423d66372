#include "console/entry.h"

#include <climits>
#include <cstdlib>
#include <utility>

#include "pc/text_console.h"
#include "pc/machine.h"

namespace console {

namespace {

bool isLineSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `text` from `p` on is blanks and then the start of a number.
bool blanksThenNumber(const std::string& text, std::size_t p) {
  std::size_t q = p;
  while (q < text.size() && (text[q] == ' ' || text[q] == '\t')) ++q;
  if (q == p || q >= text.size()) return false;
  if (text[q] == '+' || text[q] == '-') ++q;
  if (q < text.size() && text[q] == '.') ++q;
  return q < text.size() && isDigit(text[q]);
}

// Whether only blanks and the line's end follow `p`.
bool onlyBlanksAfter(const std::string& text, std::size_t p) {
  for (; p < text.size(); ++p)
    if (!isLineSpace(text[p])) return false;
  return true;
}

}  // namespace

Entry::Entry(std::string further, Comma comma)
    : Entry(pc::Machine::current().console(), std::move(further), comma) {}

// Whatever an earlier read left in the buffer is no part of this entry.
Entry::Entry(pc::Console& console, std::string further, Comma comma)
    : console_(console), further_(std::move(further)), comma_(comma) {
  console_.discardLine();
}

Entry::~Entry() { console_.discardLine(); }

// Moves to where the next number should start: over blanks, tabs and line
// breaks, and over one comma once a number has been read. Reads further
// lines as needed; false, with failure_ set, when there is no more to read
// for this entry.
bool Entry::skipToNumber() {
  bool comma = false;
  for (;;) {
    if (console_.lineTooLong()) {
      failure_ = ReadFailure::kLineTooLong;
      return false;
    }
    const std::string& line = console_.line();
    std::size_t p = console_.linePosition();
    while (p < line.size()) {
      char c = line[p];
      if (isLineSpace(c)) {
        ++p;
      } else if (c == ',' && numbers_ > 0 && !comma) {
        comma = true;
        ++p;
      } else {
        console_.setLinePosition(p);
        return true;  // a number, or what stands in its place
      }
    }
    console_.setLinePosition(p);
    // An entry whose first line holds nothing, or that is cut short by
    // Ctrl-D, is left without changing anything.
    if (console_.lineCancelled() || (numbers_ == 0 && lines_ > 0)) {
      failure_ = ReadFailure::kNothingEntered;
      return false;
    }
    // A number is still missing: say which, unless nothing more can come.
    if (numbers_ > 0 && !further_.empty() && console_.moreInputMayCome()) console_.write(false, further_);
    if (!console_.readLine()) {
      failure_ = ReadFailure::kEndOfInput;
      return false;
    }
    ++lines_;
  }
}

void Entry::took(std::size_t end) {
  console_.setLinePosition(end);
  ++numbers_;
  failure_ = ReadFailure::kNone;
}

bool Entry::readWhole(long& value) {
  console_.serviceRequests();
  if (!skipToNumber()) return false;
  const std::string& line = console_.line();
  std::size_t p = console_.linePosition();
  bool neg = false;
  if (p < line.size() && (line[p] == '+' || line[p] == '-')) {
    neg = line[p] == '-';
    ++p;
  }
  std::size_t digits = p;
  long v = 0;
  while (p < line.size() && isDigit(line[p])) {
    int d = line[p] - '0';
    // Saturate instead of overflowing: callers range-test the value.
    if (v > (LONG_MAX - d) / 10) {
      v = LONG_MAX;
    } else {
      v = v * 10 + d;
    }
    ++p;
  }
  if (p == digits) {
    failure_ = ReadFailure::kNotANumber;
    return false;
  }
  if (p < line.size() && line[p] == '.') {
    failure_ = ReadFailure::kNotWhole;
    return false;
  }
  value = neg ? -v : v;
  took(p);
  return true;
}

bool Entry::readDecimal(float& value) {
  console_.serviceRequests();
  if (!skipToNumber()) return false;
  const std::string& line = console_.line();
  const std::size_t start = console_.linePosition();
  std::size_t p = start;
  if (p < line.size() && (line[p] == '+' || line[p] == '-')) ++p;
  std::size_t mantissa = 0;
  while (p < line.size() && isDigit(line[p])) ++p, ++mantissa;
  bool point = p < line.size() && line[p] == '.';
  if (point) {
    ++p;
    while (p < line.size() && isDigit(line[p])) ++p, ++mantissa;
  }
  if (mantissa == 0) {
    failure_ = ReadFailure::kNotANumber;
    return false;
  }
  // Whole digits, a comma and digits: a decimal comma when a blank and the
  // next number follow ("6,5 235"), or when an earlier number of the entry
  // had one and the line ends here ("235,5"). Otherwise the comma
  // separates two numbers, as in "6,5" and "6.5,235". A second comma after
  // the digits ("6,5,235") leaves no reading that is surely meant.
  if (comma_ == Comma::kDecimal && !point && p + 1 < line.size() && line[p] == ',' && isDigit(line[p + 1])) {
    std::size_t end = p + 1;
    while (end < line.size() && isDigit(line[end])) ++end;
    if (end < line.size() && line[end] == ',') {
      failure_ = ReadFailure::kAmbiguousComma;
      return false;
    }
    if (blanksThenNumber(line, end) || (hadDecimalComma_ && onlyBlanksAfter(line, end))) {
      std::string token = line.substr(start, p - start) + "." + line.substr(p + 1, end - p - 1);
      value = std::strtof(token.c_str(), nullptr);
      hadDecimalComma_ = true;
      took(end);
      return true;
    }
  }
  if (p < line.size() && (line[p] == 'e' || line[p] == 'E')) {
    std::size_t q = p + 1;
    if (q < line.size() && (line[q] == '+' || line[q] == '-')) ++q;
    std::size_t expDigits = q;
    while (q < line.size() && isDigit(line[q])) ++q;
    if (q > expDigits) p = q;
  }
  std::string token = line.substr(start, p - start);
  value = std::strtof(token.c_str(), nullptr);
  took(p);
  return true;
}

// The buffer holds one line at most, so this is all of it.
bool Entry::moreOnLine() const {
  const std::string& line = console_.line();
  bool comma = false;
  for (std::size_t p = console_.linePosition(); p < line.size(); ++p) {
    const char c = line[p];
    if (isLineSpace(c)) continue;
    if (c == ',' && !comma) {
      comma = true;
      continue;
    }
    return true;
  }
  return false;
}

}  // namespace console

// What a prompt reads: the operator's entry of one or more numbers, read
// from the console's line buffer (pc/text_console.h), a line at a time.
//
// Numbers are separated by blanks, tabs, line breaks or one comma. An empty
// first line or a Ctrl-D is "nothing entered". When a number is still
// missing at the end of a line, the entry's further prompt ("--> and y:")
// says what the next line should hold, instead of a silent wait that would
// swallow the next command key. The entry ends with the object: what is
// left of the line it ended on is dropped, so nothing carries into the next
// prompt.
//
// A decimal comma, as much of Europe writes it, is read where the entry is
// made to take one (Comma::kDecimal): "6,5 235" is 6.5 and 235, while
// "6.5,235" and "6,5" stay two numbers; "6,5,235" cannot be told and is
// refused (kAmbiguousComma).
//
//   console::Entry entry("--> and y:\n");
//   bool read = entry.readWhole(x) && entry.readWhole(y);
//   if (!read) ... entry.failure() ...
//   if (read && entry.moreOnLine()) ... a number too many ...
#pragma once

#include <string>

namespace pc {
class Console;
}

namespace console {

// Why an entry's last read found no number.
enum class ReadFailure {
  kNone,
  kNotANumber,      // something else stands where the number should be
  kNothingEntered,  // an empty first line, or Ctrl-D
  kLineTooLong,     // a line beyond pc::kMaxLineLength
  kEndOfInput,      // the input has ended
  kNotWhole,        // a whole number was wanted and one with a fraction stands there ("100.7")
  kAmbiguousComma,  // "6,5,235": decimal commas or separators, the line cannot tell
};

class Entry {
 public:
  // How a comma between digits is read.
  enum class Comma {
    kSeparator,  // always between two numbers: "6,5" is 6 and 5
    kDecimal,    // a decimal comma where the line tells it (see the top of this file)
  };

  // An entry on the current machine's console, or on `console`. `further`
  // (a whole line, or empty for none) is shown each time a line is awaited
  // for a number after the first.
  explicit Entry(std::string further = {}, Comma comma = Comma::kSeparator);
  Entry(pc::Console& console, std::string further, Comma comma = Comma::kSeparator);
  // Ends the entry: what is left of its last line is dropped.
  ~Entry();
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;

  // Each skips the separators (reading further lines as needed) and
  // converts one number. On a failure nothing is taken beyond the
  // separators, `value` is left as it was and failure() tells why.
  // readWhole refuses a number with a fraction (kNotWhole) rather than
  // read its whole part and leave ".7" to be "not a number"; it saturates
  // at the ends of a long, and the caller range-tests. readDecimal reads
  // what %f reads.
  bool readWhole(long& value);
  bool readDecimal(float& value);
  ReadFailure failure() const { return failure_; }
  // True when the current line holds more than blanks (and a comma) after
  // the numbers read from it: a number too many, or a word.
  bool moreOnLine() const;

 private:
  bool skipToNumber();
  // The number read: the line's position moves to `end`.
  void took(std::size_t end);

  pc::Console& console_;
  std::string further_;
  Comma comma_;
  ReadFailure failure_ = ReadFailure::kNone;
  int lines_ = 0;                 // lines read for the entry so far
  int numbers_ = 0;               // numbers read so far; a comma may follow one
  bool hadDecimalComma_ = false;  // a number of this entry was written with one
};

}  // namespace console

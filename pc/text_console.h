// The text console: what the program's screen and keyboard were.
//
// Output: formatted text for standard output and the error stream, clear
// screen and cursor positioning by ANSI sequences, handed to the sink the
// host gives (host/process/outputs.h, flushed after each call so a line
// rewritten in place shows at once); until one is given it goes nowhere.
//
// Input comes from one byte source (the terminal, a pipe, or a test's
// script) and is taken two ways:
//   keys   raw and unechoed; a cursor or function key arrives as the
//          two-code form (0, then a code), decoded from the terminal's
//          escape sequence by the KeyDecoder the host gives (Alt+letter,
//          ESC and the letter, too); byte 0x03 is
//          Ctrl-C and becomes a break request instead of a key. While the
//          console is in key mode a Ctrl-C is noticed the moment it
//          arrives, in whatever wait the program is (a command that reads
//          no keys, a relay move, a download), not when the next key is
//          read. On a terminal, byte 0x1A (Ctrl-Z) suspends the program.
//   lines  read whole, in the terminal's normal echoing mode, into a line
//          buffer of their own: bytes that arrive while a line is read
//          belong to that line, never to the keys. A line holds text
//          only: a key's escape sequence (read by the KeyDecoder) and
//          control bytes other than the line's own (Enter, Tab, a CRLF
//          line's carriage return, Ctrl-D and the editing keys) are left
//          out of it; Left and Right do not
//          move in it. A line is kept up to
//          kMaxLineLength characters; the rest of a longer one is dropped
//          as it comes, and the line is marked too long. Byte 0x04 (Ctrl-D,
//          which a terminal's line mode hands over as a zero-length read)
//          ends the line and marks it cancelled. On a terminal the console
//          edits the line as the terminal's line editor would (erase,
//          Ctrl-U, Ctrl-W), and where the terminal leaves the echo to the
//          console, it shows what is typed. The operator's entries read their numbers from
//          this buffer (console/entry.h).
// At the end of the input getKey() answers kEndOfInput.
//
// The screen: once the program has drawn on it (a clear, a cursor move),
// leaveScreen() on the way out puts the cursor on the real screen's last
// line, so that the last words and the shell's prompt come below what was
// drawn, not over a tracking run's rows. The console keeps the last whole
// line written, and says when drawing cannot break into the program's
// output (the input-wait hook): that is where the host draws the screen
// again after the program was stopped and continued and the shell wrote
// over it (host/terminal/terminal_repair.h).
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace pc {

class Clock;
class Machine;

constexpr int kEndOfInput = -1;

// The longest line an operator's entry is read from. Longer lines are
// refused whole rather than read cut short; the terminal's own line editor
// holds no more than this either.
constexpr std::size_t kMaxLineLength = 4096;

// Ctrl-D: in a line, the end of the line and of the entry being typed.
constexpr std::uint8_t kEndOfEntry = 0x04;

// Where input bytes come from: a test's script (tests/support), or the host's standard
// input (host/terminal/terminal.h), which also switches the terminal's modes.
class InputSource {
 public:
  virtual ~InputSource() = default;
  // Moves whatever has arrived into `into` without blocking; false once the
  // input has ended and nothing more will come.
  virtual bool pull(std::deque<std::uint8_t>& into) = 0;
  // Blocks on the process clock until more input may be there, or `deadline`.
  virtual void wait(Clock& clock, double deadline) = 0;
  // The terminal modes, where there is a terminal.
  virtual void keyMode() {}
  virtual void lineMode() {}
  virtual void restore() {}
  virtual bool isTerminal() const { return false; }
  // The descriptor whose readability means input has arrived, watched in
  // real waits while keys are read; -1 for a source without one (a script,
  // whose bytes fall due on the process clock) or once the input has ended.
  virtual int descriptor() const { return -1; }
  // Ctrl-Z typed in key mode on a terminal: stop the program as the
  // terminal's suspend character would have, terminal put back meanwhile.
  virtual void suspend() {}
  // True when, in line mode, the console shows what is typed itself (and
  // takes erase, Ctrl-U and Ctrl-W): a terminal whose own line editing is
  // off, so that a line half typed is the console's to draw again after
  // the program was stopped and continued.
  virtual bool echoesInLineMode() const { return false; }
};

// Turns the bytes at the front of the input into the PC's key codes: one
// code for a plain key, 0 and then a scan code for an extended key. The PC
// knows bytes only; the escape sequences a terminal sends for its cursor,
// function and Alt keys are the host's to decode (host/terminal/terminal.h). Without
// a decoder every byte is a key of its own.
class KeyDecoder {
 public:
  virtual ~KeyDecoder() = default;
  // Takes the key at the front of `raw` (never empty), appends its codes to
  // `keys` and returns true; or returns false, taking nothing, while the
  // bytes there may still be the start of a longer sequence on its way.
  // With `final` (nothing more comes in time) it always takes a key.
  virtual bool take(std::deque<std::uint8_t>& raw, bool final, std::deque<int>& keys) = 0;
};

// Where output goes: the real machine's standard output and error stream,
// or a test's capture.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void out(const char* data, std::size_t n) = 0;
  virtual void err(const char* data, std::size_t n) = 0;
};

class Console {
 public:
  Console();
  ~Console();
  void setMachine(Machine* m) { machine_ = m; }
  void setInput(std::unique_ptr<InputSource> in);
  void setOutput(std::unique_ptr<OutputSink> out);
  void setKeyDecoder(std::unique_ptr<KeyDecoder> decoder) { decoder_ = std::move(decoder); }
  InputSource& input() { return *input_; }
  OutputSink& output() { return *output_; }

  // Output.
  void vprint(bool toErr, const char* fmt, va_list ap);
  void write(bool toErr, const std::string& text);
  void clearScreen();
  void gotoXY(int column, int row);  // both from 1

  // Keys.
  bool keyHit();
  // Waits on the process clock until a key is waiting (true, the key left
  // there) or `deadline` (false). False at once when the input has ended.
  bool waitForKey(double deadline);
  int getKey();  // blocks; 0 then a code for an extended key; kEndOfInput at the end
  // The key getKey() would give next, left there; -1 when none is waiting.
  int peekKey();

  // The line buffer: one line of input at a time. readLine() drops what
  // the buffer held and reads the next line into it, its '\n' included
  // (see the top of this file); false when the input ended before any byte
  // of a line. A reader takes the line from linePosition() on and moves
  // the position past what it took.
  bool readLine();
  const std::string& line() const { return lineBuf_; }
  std::size_t linePosition() const { return linePos_; }
  void setLinePosition(std::size_t at) { linePos_ = std::min(at, lineBuf_.size()); }
  bool lineTooLong() const { return lineTooLong_; }  // it went past kMaxLineLength
  bool lineCancelled() const { return lineCancelled_; }  // it ended in Ctrl-D
  // Drops what is left of the current line.
  void discardLine();
  // A line was asked for after the input had ended, and none is held.
  bool inputEnded() const { return lineEnded_ && lineBuf_.empty(); }
  // False once the input has ended and every byte read from it is taken:
  // a line asked for now would find nothing.
  bool moreInputMayCome() const { return !(rawEnded_ && raw_.empty()); }
  // Bytes held for input: read from the source but not yet taken.
  std::size_t bufferedBytes() const;

  // Serves the machine's pending requests (a break, a termination), as
  // every console call does before it does anything else.
  void serviceRequests();

  void restoreTerminal();

  // The real screen's height in rows, asked on the way out; a function that
  // answers 0 (or none) when standard output is no screen.
  void setScreenRows(std::function<int()> rows) { screenRows_ = std::move(rows); }
  // The way out, once: see the top of this file.
  void leaveScreen();

  // The last whole line written to standard output, its break included.
  const std::string& lastLine() const { return lastLine_; }
  // True when standard output has more since its last line break (or the
  // last clear or cursor move): the cursor stands after it, mid-line.
  bool midLine() const { return !outLine_.empty(); }
  // `hook` is called at each moment when drawing on the screen cannot
  // break into the program's output: each time the console looks at the
  // input for a key or a line, and from within the input's wait (through
  // serviceInputWait()). Empty: nothing is called.
  void setInputWaitHook(std::function<void()> hook) { inputWaitHook_ = std::move(hook); }
  // Called by the machine's service of its requests: the input-wait hook,
  // when that service comes from inside the input's wait.
  void serviceInputWait();
  // Shows again what has been typed of the line being read, where the
  // console shows what is typed: after the screen was drawn again, for
  // the typing to go on from.
  void echoTypedLineAgain();

  // Takes in what input has arrived and turns a Ctrl-C among it into a break
  // request, while in key mode; called from every wait (Machine::serviceRequests).
  void noticeBreakKeys();

 private:
  void setKeyMode(bool on);
  bool fillKeys(bool block, double deadline);
  bool decodeKey();
  // Takes the key at the front of raw_ (never empty) through the decoder
  // into `into`, giving a sequence on its way a moment to arrive.
  void decodeInto(std::deque<int>& into);
  // Drops the key at the front of raw_, an ESC and what the decoder reads
  // with it: a prompt's line holds no keys that are not text.
  void dropKeySequence();
  void inputWaitMoment();

  Machine* machine_ = nullptr;
  std::unique_ptr<InputSource> input_;
  std::unique_ptr<OutputSink> output_;
  std::unique_ptr<KeyDecoder> decoder_;
  std::deque<std::uint8_t> raw_;   // bytes from the source not yet taken
  std::deque<int> keys_;           // decoded key codes
  bool rawEnded_ = false;
  std::string lineBuf_;             // the current line, its '\n' included
  std::size_t linePos_ = 0;
  bool lineEnded_ = false;
  bool lineTooLong_ = false;        // the current line went past kMaxLineLength
  bool lineCancelled_ = false;      // the current line ended in Ctrl-D
  // Line mode on a terminal that leaves the echo to the console.
  void takeTyped(std::uint8_t b);
  void echo(const std::string& text);
  void eraseTyped(std::size_t bytes);
  bool echoing_ = false;

  std::function<int()> screenRows_;
  bool screenDrawn_ = false;     // a clear or a cursor move has been written
  bool screenLeft_ = false;      // leaveScreen() has been done
  bool readingLine_ = false;     // a line is being typed: the cursor may be mid-line
  bool waitingForInput_ = false; // inside the input's wait: no output half done
  std::function<void()> inputWaitHook_;
  std::string outLine_;          // standard output since its last line break
  std::string lastLine_;         // its last whole line, the break included
  bool keyModeOn_ = false;  // keys are being read: Ctrl-C is a byte, not SIGINT
  int breakWatch_ = 0;      // the clock's watch on the input's descriptor, 0 = none
};

// Free functions on the current machine's console.
int printOut(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int printErr(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The operator's terminal is 80 columns wide. A line longer than that is
// broken between words, never inside one, and goes on indented four
// places past the first line's own indent; a word longer than a whole
// line stands alone. Lines that fit are left exactly as they are.
constexpr std::size_t kScreenColumns = 80;
std::string fitToScreen(const std::string& text, std::size_t columns = kScreenColumns);
// printOut and printErr of the text fitToScreen() makes.
int printWrapped(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int printErrWrapped(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void clearScreen();
void gotoXY(int column, int row);
bool keyHit();
bool waitForKey(double deadline);
int getKey();
int peekKey();
void leaveScreen();

}  // namespace pc

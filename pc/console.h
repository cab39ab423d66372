// The text console: what the program's screen and keyboard were.
//
// Output: formatted text on standard output and the error stream, clear
// screen and cursor positioning by ANSI sequences, flushed after each call
// so a line rewritten in place shows at once.
//
// Input comes from one byte source (the terminal, a pipe, or a test's
// script) and is taken two ways:
//   keys   raw and unechoed; a cursor or function key's escape sequence
//          arrives as the two-code form (0, then a code); byte 0x03 is
//          Ctrl-C and becomes a break request instead of a key. While the
//          console is in key mode a Ctrl-C is noticed the moment it
//          arrives, in whatever wait the program is (a command that reads
//          no keys, a relay move, a download), not when the next key is
//          read. On a terminal, byte 0x1A (Ctrl-Z) suspends the program.
//   lines  formatted reads (%d, %f) take whole lines in the terminal's
//          normal echoing mode into a line buffer of their own, as the
//          C run time's stdin buffer did: what is left of a line waits
//          for the next formatted read and is never seen as keys.
// At the end of the input getKey() answers kEndOfInput.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace pc {

class Clock;
class Machine;

constexpr int kEndOfInput = -1;

// Where input bytes come from: a test's script, or the host's standard
// input (host/terminal.h), which also switches the terminal's modes.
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
};

// Where output goes.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void out(const char* data, std::size_t n) = 0;
  virtual void err(const char* data, std::size_t n) = 0;
};

// Standard streams, flushed after every write.
class StdioSink : public OutputSink {
 public:
  void out(const char* data, std::size_t n) override;
  void err(const char* data, std::size_t n) override;
};

// Keeps everything written, for tests; `mirror` copies it to the real streams too.
class CaptureSink : public OutputSink {
 public:
  std::string outText, errText;
  bool mirrorErr = false;
  void out(const char* data, std::size_t n) override { outText.append(data, n); }
  void err(const char* data, std::size_t n) override;
};

// Keys and lines typed by a test: bytes that become available at given
// process times (all at once unless told otherwise). When the script is
// used up the input has ended.
class ScriptedInput : public InputSource {
 public:
  explicit ScriptedInput(Clock& clock) : clock_(clock) {}
  // Bytes available from process time `t` on.
  void typeAt(double t, const std::string& bytes);
  void type(const std::string& bytes) { typeAt(0.0, bytes); }
  bool pull(std::deque<std::uint8_t>& into) override;
  void wait(Clock& clock, double deadline) override;

 private:
  struct Chunk {
    double t;
    std::string bytes;
  };
  Clock& clock_;
  std::deque<Chunk> chunks_;
};

class Console {
 public:
  Console();
  ~Console();
  void setMachine(Machine* m) { machine_ = m; }
  void setInput(std::unique_ptr<InputSource> in);
  void setOutput(std::unique_ptr<OutputSink> out);
  InputSource& input() { return *input_; }
  OutputSink& output() { return *output_; }

  // Output.
  void vprint(bool toErr, const char* fmt, va_list ap);
  void write(bool toErr, const std::string& text);
  void clearScreen();
  void gotoXY(int column, int row);  // both from 1

  // Keys.
  bool keyHit();
  int getKey();  // blocks; 0 then a code for an extended key; kEndOfInput at the end

  // Formatted reads from the line buffer. Each skips white space (reading
  // further lines as needed) and converts one number. On a failure nothing
  // is consumed beyond the white space; inputEnded() tells the end of input.
  bool scanInt(long& value);
  bool scanFloat(float& value);
  // Drops what is left of the current input line.
  void discardLine();
  bool inputEnded() const { return lineEnded_ && lineBuf_.empty(); }

  void restoreTerminal();

  // Takes in what input has arrived and turns a Ctrl-C among it into a break
  // request, while in key mode; called from every wait (Machine::serviceRequests).
  void noticeBreakKeys();

 private:
  void setKeyMode(bool on);
  bool fillKeys(bool block, double deadline);
  bool decodeKey();
  bool fillLine();
  bool skipLineSpace();
  void service();

  Machine* machine_ = nullptr;
  std::unique_ptr<InputSource> input_;
  std::unique_ptr<OutputSink> output_;
  std::deque<std::uint8_t> raw_;   // bytes from the source not yet taken
  std::deque<int> keys_;           // decoded key codes
  bool rawEnded_ = false;
  std::string lineBuf_;
  std::size_t linePos_ = 0;
  bool lineEnded_ = false;
  bool keyModeOn_ = false;  // keys are being read: Ctrl-C is a byte, not SIGINT
  int breakWatch_ = 0;      // the clock's watch on the input's descriptor, 0 = none
};

// Free functions on the current machine's console.
int printOut(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
int printErr(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void clearScreen();
void gotoXY(int column, int row);
bool keyHit();
int getKey();
bool scanInt(long& value);
bool scanFloat(float& value);
void discardLine();
bool inputEnded();

}  // namespace pc

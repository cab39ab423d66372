// Stand-ins for the operator's terminal in tests: a keyboard whose keys
// and lines are typed on the process clock, and a screen that keeps what
// is written.
//
// The fuzz targets, which do not link the rest of the test support, build
// console_doubles.cpp into their own library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "pc/clock.h"
#include "pc/text_console.h"

namespace testing_support {

// Keeps everything written, for tests; `mirrorErr` copies the error stream
// to the real one too (what a death test's expectation reads).
class CaptureSink : public pc::OutputSink {
 public:
  std::string outText, errText;
  bool mirrorErr = false;
  void out(const char* data, std::size_t n) override { outText.append(data, n); }
  void err(const char* data, std::size_t n) override;
};

// Keys and lines typed by a test: bytes that become available at given
// process times (all at once unless told otherwise), handed over at most
// 64 KiB a pull as a pipe would. When the script is used up the input has
// ended.
class ScriptedInput : public pc::InputSource {
 public:
  explicit ScriptedInput(pc::Clock& clock) : clock_(clock) {}
  // Bytes available from process time `t` on.
  void typeAt(double t, const std::string& bytes);
  void type(const std::string& bytes) { typeAt(0.0, bytes); }
  bool pull(std::deque<std::uint8_t>& into) override;
  void wait(pc::Clock& clock, double deadline) override;
  // As a terminal whose own line editing is off: the console shows what
  // is typed of a line, and edits it.
  void leaveEchoToConsole() { echoes_ = true; }
  bool echoesInLineMode() const override { return echoes_; }

 private:
  struct Chunk {
    double t;
    std::string bytes;
  };
  pc::Clock& clock_;
  std::deque<Chunk> chunks_;
  std::size_t at_ = 0;  // how much of the front chunk has been handed over
  bool echoes_ = false;
};

}  // namespace testing_support

// The host's standard input as the text console's input: the terminal's raw
// key mode and its normal line mode, or a pipe or file read as it comes; and
// the decoding of the terminal's key sequences into the PC's key codes.
//
// On a terminal the settings found at the first StdinInput are saved once
// and put back on every way out: restore() (from the console at exit and
// from the destructor), and restoreTerminalFromSignal() from the crash
// handlers of host/process/signals.h, which main gives it to. Key mode changes the input flags only (ICANON,
// ECHO, ISIG, IEXTEN, IXON): output processing stays on, so "\n" still
// returns the carriage. Ctrl-C then arrives as byte 0x03, which the console
// turns into a break request, and Ctrl-S and Ctrl-Q as keys. In line mode a
// Ctrl-D (a read of nothing from a terminal still there) comes as byte 0x04,
// which ends the entry being typed; only the end of a pipe or file, or a
// terminal that hung up, ends the input.
//
//   machine.console().setInput(std::make_unique<host::StdinInput>());
//   machine.console().setKeyDecoder(std::make_unique<host::TerminalKeys>());
#pragma once

#include <cstdint>
#include <deque>

#include "pc/clock.h"
#include "pc/text_console.h"

namespace host {

// File descriptor 0: a terminal (raw keys, canonical lines, restored on every
// way out) or a pipe or file.
class StdinInput : public pc::InputSource {
 public:
  StdinInput();
  ~StdinInput() override;
  bool pull(std::deque<std::uint8_t>& into) override;
  void wait(pc::Clock& clock, double deadline) override;
  void keyMode() override;
  void lineMode() override;
  void restore() override;
  bool isTerminal() const override { return tty_; }
  int descriptor() const override { return ended_ ? -1 : 0; }
  void suspend() override;
  // Line mode leaves the echo to the console (the terminal's own echo
  // setting decides whether there is one), so that a line half typed
  // survives Ctrl-Z and fg: the terminal's line editor would lose it.
  bool echoesInLineMode() const override { return tty_ && echo_; }

 private:
  bool tty_ = false;
  bool echo_ = false;
  bool ended_ = false;
  int mode_ = 0;  // 0 original, 1 keys, 2 lines
};

// The escape sequences terminals send for their keys, as the PC's extended
// keys (0, then the scan code): the cursor keys in both forms (ESC [ A and
// ESC O A), Home, End, Ins, Del, PgUp, PgDn, F1-F12, with modifiers ignored
// (ESC [ 1 ; 5 A is Up), and Alt+letter (ESC, then the letter) with the
// PC's Alt scan code. A sequence it does not know is one key (0, 0): a
// bracketed paste's markers (ESC [ 200 ~, ESC [ 201 ~), a terminal's
// answers (ESC [ ? 1 ; 2 c); an ESC that starts none is the key 27, and
// the bytes after it keys of their own.
//
//   machine.console().setKeyDecoder(std::make_unique<host::TerminalKeys>());
class TerminalKeys : public pc::KeyDecoder {
 public:
  bool take(std::deque<std::uint8_t>& raw, bool final, std::deque<int>& keys) override;
};

// The window of the terminal on standard output (TIOCGWINSZ): its columns
// and rows as the terminal keeps them, 0 for one it keeps none of. False,
// both left alone, when standard output has no window to ask. The one
// place the terminal's size is asked; screenRows and the field view's
// terminalSize read it.
bool windowSize(int& columns, int& rows);

// The height of the terminal on standard output in rows, as the terminal
// says it, 25 (the PC's screen) when it cannot say; 0 when standard output
// is no terminal. For the console's way out (pc::Console::setScreenRows).
int screenRows();

// Async-signal-safe: puts the terminal back as it was found.
void restoreTerminalFromSignal();

// Async-signal-safe, for job control: before the program stops, the
// terminal goes back to the settings it was found with (when the program
// holds the foreground); on SIGCONT key mode comes back if keys were being
// read, so one key still ends a tracking run after `fg`. A program continued
// in the background leaves the terminal alone; reading it then stops the
// program again (SIGTTIN) until it is brought to the foreground.
void suspendTerminalFromSignal();
void resumeTerminalFromSignal();

}  // namespace host

#include "pc/text_console.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "pc/clock.h"
#include "pc/machine.h"

namespace pc {

namespace {

bool isLineSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// How much input is taken from the source at a time, and the most that is
// held unread before more is taken: a pasted or piped flood then costs this
// much memory, not its own size.
constexpr std::size_t kInputBatch = 64 * 1024;

// How long the rest of a key's escape sequence is awaited on a terminal.
constexpr double kSequenceGraceSeconds = 0.03;

}  // namespace

// ---- console --------------------------------------------------------------------------

namespace {

// A console given no sink shows nothing.
class NoOutput : public OutputSink {
 public:
  void out(const char*, std::size_t) override {}
  void err(const char*, std::size_t) override {}
};

}  // namespace

Console::Console() : output_(std::make_unique<NoOutput>()) {}
Console::~Console() { restoreTerminal(); }

void Console::setInput(std::unique_ptr<InputSource> in) {
  setKeyMode(false);
  input_ = std::move(in);
  raw_.clear();
  keys_.clear();
  rawEnded_ = false;
}

void Console::setOutput(std::unique_ptr<OutputSink> out) { output_ = std::move(out); }

void Console::serviceRequests() {
  if (machine_) machine_->serviceRequests();
}

void Console::restoreTerminal() {
  setKeyMode(false);
  if (input_) input_->restore();
}

void Console::setKeyMode(bool on) {
  keyModeOn_ = on && input_ != nullptr;
  Clock* clock = machine_ ? &machine_->clock() : nullptr;
  int fd = keyModeOn_ && !rawEnded_ ? input_->descriptor() : -1;
  if (fd < 0 && breakWatch_ != 0) {
    if (clock) clock->unwatch(breakWatch_);
    breakWatch_ = 0;
  } else if (fd >= 0 && breakWatch_ == 0 && clock) {
    // Only pulls here: the wait's own loop calls serviceRequests next, which
    // serves the break (and drops the watch once the input has ended).
    breakWatch_ = clock->watch(fd, [this] {
      if (!rawEnded_ && input_ && !input_->pull(raw_)) rawEnded_ = true;
    });
  }
}

void Console::noticeBreakKeys() {
  if (!keyModeOn_ || !input_) return;
  if (breakWatch_ == 0 && !rawEnded_ && !input_->pull(raw_)) rawEnded_ = true;
  if (rawEnded_ && breakWatch_ != 0) setKeyMode(true);  // drops the watch of an ended input
  // Bytes typed ahead stay where they are; only the break goes.
  for (auto it = raw_.begin(); it != raw_.end(); ++it) {
    if (*it == 0x03) {
      raw_.erase(it);
      if (machine_) machine_->requestBreak();
      return;
    }
  }
}

void Console::write(bool toErr, const std::string& text) {
  serviceRequests();
  if (toErr) {
    output_->err(text.data(), text.size());
  } else {
    output_->out(text.data(), text.size());
    // The last whole line, to be printed again when the screen is drawn again.
    std::size_t lastBreak = text.rfind('\n');
    if (lastBreak == std::string::npos) {
      if (outLine_.size() < kMaxLineLength) outLine_ += text;
    } else {
      std::size_t previous = lastBreak == 0 ? std::string::npos : text.rfind('\n', lastBreak - 1);
      lastLine_ = previous == std::string::npos ? outLine_ + text.substr(0, lastBreak + 1)
                                                : text.substr(previous + 1, lastBreak - previous);
      outLine_ = text.substr(lastBreak + 1);
    }
  }
}

void Console::leaveScreen() {
  if (screenLeft_ || !screenDrawn_ || !screenRows_) return;
  int rows = screenRows_();
  if (rows <= 0) return;
  screenLeft_ = true;
  char buf[32];
  // Column 1 of the last line; a line being typed may hold the cursor
  // mid-line on it, so a fresh line then.
  std::snprintf(buf, sizeof buf, "\x1b[%d;1H%s", rows, readingLine_ ? "\n" : "");
  write(false, buf);
}

void Console::inputWaitMoment() {
  if (inputWaitHook_) inputWaitHook_();
}

void Console::serviceInputWait() {
  if (waitingForInput_) inputWaitMoment();
}

void Console::echoTypedLineAgain() {
  if (readingLine_ && echoing_) echo(lineBuf_.substr(0, lineBuf_.find('\n')));
}

void Console::vprint(bool toErr, const char* fmt, va_list ap) {
  char small[512];
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return;
  if (static_cast<std::size_t>(n) < sizeof small) {
    write(toErr, std::string(small, static_cast<std::size_t>(n)));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), fmt, ap);
  big.resize(static_cast<std::size_t>(n));
  write(toErr, big);
}

void Console::clearScreen() {
  write(false, "\x1b[2J\x1b[H");
  screenDrawn_ = true;
  outLine_.clear();  // no line to print again begins with the clear
}

void Console::gotoXY(int column, int row) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row, column);
  write(false, buf);
  screenDrawn_ = true;
  outLine_.clear();
}

bool Console::fillKeys(bool block, double deadline) {
  if (!input_) {
    rawEnded_ = true;
    return !keys_.empty();
  }
  input_->keyMode();
  setKeyMode(true);
  for (;;) {
    serviceRequests();
    inputWaitMoment();
    if (!rawEnded_ && raw_.size() < kInputBatch && !input_->pull(raw_)) rawEnded_ = true;
    // Decode only up to the next key: bytes typed ahead stay raw, so that a
    // line read after this key still finds its bytes (as with getch()
    // next to the C run time's stdin buffer).
    while (!raw_.empty() && keys_.empty() && decodeKey()) {
    }
    if (!keys_.empty()) return true;
    if (!block || (rawEnded_ && raw_.empty())) return false;
    Clock& clock = machine_->clock();
    if (clock.now() >= deadline) return false;
    waitingForInput_ = true;
    input_->wait(clock, deadline);
    waitingForInput_ = false;
  }
}

bool Console::decodeKey() {
  std::uint8_t b = raw_.front();
  if (b == 0x03) {
    raw_.pop_front();
    if (machine_) {
      machine_->requestBreak();
      serviceRequests();
    }
    return true;
  }
  if (b == 0x1A && input_->isTerminal()) {
    raw_.pop_front();
    input_->suspend();
    return true;
  }
  if (!decoder_) {
    raw_.pop_front();
    keys_.push_back(b);
    return true;
  }
  decodeInto(keys_);
  return true;
}

void Console::decodeInto(std::deque<int>& into) {
  // A terminal sends a key's sequence in one go, but it may still be on its
  // way: give the rest a moment, then take what has come as it is (a lone
  // ESC and ordinary keys), so that a stray ESC or ESC [ never swallows the
  // next key pressed. From a pipe or a script what is there is all there is.
  bool waitForMore = input_->isTerminal() && !rawEnded_ && machine_;
  if (decoder_->take(raw_, !waitForMore, into)) return;
  Clock& clock = machine_->clock();
  double until = clock.now() + kSequenceGraceSeconds;
  while (clock.now() < until && !rawEnded_) {
    input_->wait(clock, until);
    if (!input_->pull(raw_)) rawEnded_ = true;
    if (decoder_->take(raw_, false, into)) return;
  }
  decoder_->take(raw_, true, into);
}

bool Console::keyHit() {
  serviceRequests();
  if (!keys_.empty()) return true;
  return fillKeys(false, 0);
}

bool Console::waitForKey(double deadline) {
  serviceRequests();
  if (!keys_.empty()) return true;
  return fillKeys(true, deadline);
}

int Console::getKey() {
  serviceRequests();
  if (keys_.empty()) fillKeys(true, INFINITY);
  if (keys_.empty()) return kEndOfInput;
  int k = keys_.front();
  keys_.pop_front();
  return k;
}

int Console::peekKey() {
  if (!keyHit()) return -1;
  return keys_.front();
}

// A line longer than kMaxLineLength keeps its first part only; the rest is
// dropped as it arrives, so memory stays bounded however long it is.
bool Console::readLine() {
  lineBuf_.clear();
  linePos_ = 0;
  lineTooLong_ = false;
  lineCancelled_ = false;
  if (!input_) {
    lineEnded_ = true;
    return false;
  }
  setKeyMode(false);
  input_->lineMode();
  echoing_ = input_->echoesInLineMode();
  readingLine_ = true;
  bool got = false;
  bool done = false;
  for (;;) {
    serviceRequests();
    inputWaitMoment();
    while (!raw_.empty() && !done) {
      std::uint8_t b = raw_.front();
      if (b == 0x1B) {
        // A key that is no text (an arrow, a function key, Alt and a
        // letter, a paste's bracket): its whole sequence goes, and the
        // line stays as it was. Left and Right do not move in the line.
        got = true;
        dropKeySequence();
        continue;
      }
      raw_.pop_front();
      if (b == 0x03 && machine_) {
        machine_->requestBreak();
        serviceRequests();
        continue;
      }
      got = true;
      if (b == '\n') {
        lineBuf_.push_back('\n');
        if (echoing_) echo("\n");
        done = true;
      } else if (b == kEndOfEntry) {
        if (echoing_ && !lineBuf_.empty()) echo("\n");  // the line is over
        lineCancelled_ = true;
        done = true;
      } else if (b == 0x7F || b == 0x08 || b == 0x15 || b == 0x17) {
        // The line's editing keys, on a terminal whether it echoes or not;
        // from a pipe or a file they are control bytes like the rest.
        if (echoing_ || input_->isTerminal()) takeTyped(b);
      } else if (b < 0x20 && b != '\t' && b != '\r') {
        // Any other control byte (a NUL, a bell, a form feed) is no part
        // of a line's text. A carriage return stays: a CRLF file's lines
        // end in one, which the entries read as a blank.
      } else if (lineBuf_.size() >= kMaxLineLength) {
        lineTooLong_ = true;
      } else {
        lineBuf_.push_back(static_cast<char>(b));
        if (echoing_ && b != '\r') echo(std::string(1, static_cast<char>(b)));
      }
    }
    if (done) break;
    if (!rawEnded_ && !input_->pull(raw_)) rawEnded_ = true;
    if (!raw_.empty()) continue;
    if (rawEnded_) {
      if (!got) lineEnded_ = true;
      break;
    }
    waitingForInput_ = true;
    input_->wait(machine_->clock(), INFINITY);
    waitingForInput_ = false;
  }
  readingLine_ = false;
  input_->keyMode();
  setKeyMode(true);
  return got;
}

void Console::dropKeySequence() {
  if (!decoder_) {
    raw_.pop_front();  // without a decoder only the ESC is known to be no text
    return;
  }
  std::deque<int> dropped;
  decodeInto(dropped);
}

// The line editing a terminal's own line mode would do: erase (DEL or
// Backspace) takes off the last character, Ctrl-U the whole line, Ctrl-W
// the last word.
void Console::takeTyped(std::uint8_t b) {
  if (lineTooLong_ || lineBuf_.empty()) return;
  std::size_t keep = lineBuf_.size();
  if (b == 0x15) {
    keep = 0;
  } else if (b == 0x17) {
    while (keep > 0 && isLineSpace(lineBuf_[keep - 1])) --keep;
    while (keep > 0 && !isLineSpace(lineBuf_[keep - 1])) --keep;
  } else {
    --keep;
    // A UTF-8 character is taken off whole: its continuation bytes too.
    while (keep > 0 && (static_cast<unsigned char>(lineBuf_[keep]) & 0xC0) == 0x80) --keep;
  }
  eraseTyped(lineBuf_.size() - keep);
  lineBuf_.resize(keep);
}

void Console::eraseTyped(std::size_t bytes) {
  if (!echoing_) return;
  std::string back;
  for (std::size_t i = lineBuf_.size() - bytes; i < lineBuf_.size(); ++i) {
    if ((static_cast<unsigned char>(lineBuf_[i]) & 0xC0) == 0x80) continue;  // one cell a character
    back += "\b \b";
  }
  echo(back);
}

// Straight to the screen: the echo is no output of the program's, and the
// line it follows stays the last one printed (lastLine()).
void Console::echo(const std::string& text) {
  if (!text.empty()) output_->out(text.data(), text.size());
}

std::size_t Console::bufferedBytes() const {
  return raw_.size() + keys_.size() * sizeof(int) + lineBuf_.capacity();
}

void Console::discardLine() {
  lineBuf_.clear();
  linePos_ = 0;
  lineTooLong_ = false;
  lineCancelled_ = false;
}

// ---- free functions ------------------------------------------------------------------

namespace {
Console& con() { return Machine::current().console(); }
}  // namespace

int printOut(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  con().vprint(false, fmt, ap);
  va_end(ap);
  return 0;
}

namespace {

std::string fitLine(const std::string& line, std::size_t columns) {
  if (line.size() <= columns) return line;
  std::size_t indent = line.find_first_not_of(' ');
  if (indent == std::string::npos) return line;  // blanks only: nothing to break
  const std::string more(indent + 4 < columns / 2 ? indent + 4 : indent, ' ');
  std::string out;
  std::string pending = line;  // what is still to be placed, its indent included
  while (pending.size() > columns) {
    std::size_t cut = pending.rfind(' ', columns);
    const std::size_t lead = pending.find_first_not_of(' ');
    if (cut == std::string::npos || cut < lead) {
      // A word longer than the line: it stands alone, unbroken.
      cut = pending.find(' ', lead);
      if (cut == std::string::npos) break;
    }
    std::size_t end = cut;
    while (end > 0 && pending[end - 1] == ' ') --end;
    out += pending.substr(0, end) + "\n";
    std::size_t next = pending.find_first_not_of(' ', cut);
    if (next == std::string::npos) {
      pending.clear();
      break;
    }
    pending = more + pending.substr(next);
  }
  return out + pending;
}

std::string vformatted(const char* fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), fmt, ap);
  text.resize(static_cast<std::size_t>(n));
  return text;
}

}  // namespace

std::string fitToScreen(const std::string& text, std::size_t columns) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    const bool broken = end != std::string::npos;
    if (!broken) end = text.size();
    out += fitLine(text.substr(at, end - at), columns);
    if (broken) out += '\n';
    at = end + 1;
  }
  return out;
}

int printWrapped(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const std::string text = fitToScreen(vformatted(fmt, ap));
  va_end(ap);
  con().write(false, text);
  return 0;
}

int printErrWrapped(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const std::string text = fitToScreen(vformatted(fmt, ap));
  va_end(ap);
  con().write(true, text);
  return 0;
}

int printErr(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  con().vprint(true, fmt, ap);
  va_end(ap);
  return 0;
}

void clearScreen() { con().clearScreen(); }
void gotoXY(int column, int row) { con().gotoXY(column, row); }
bool keyHit() { return con().keyHit(); }
bool waitForKey(double deadline) { return con().waitForKey(deadline); }
int getKey() { return con().getKey(); }
int peekKey() { return con().peekKey(); }
void leaveScreen() { con().leaveScreen(); }

}  // namespace pc

#include "pc/machine.h"

#include <cmath>
#include <cstdlib>

#include "pc/pc_services.h"

namespace pc {

namespace {
Machine* gCurrent = nullptr;
// A calendar epoch for the virtual clock, on a whole second, so that runs
// are reproducible.
constexpr long kVirtualEpoch = 1800000000L;
}  // namespace

void Pic8259::line(int irq, bool level) {
  std::uint8_t bit = static_cast<std::uint8_t>(1u << irq);
  bool was = (levels_ & bit) != 0;
  if (level && !was) irr |= bit;  // edge-triggered: a rising edge latches a request
  if (level) {
    levels_ |= bit;
  } else {
    levels_ = static_cast<std::uint8_t>(levels_ & ~bit);
    irr = static_cast<std::uint8_t>(irr & ~bit);  // the request goes if the line drops before INTA
  }
}

void Pic8259::endOfInterrupt() {
  ++eois;
  // Non-specific EOI: clear the highest-priority bit in service.
  for (int i = 0; i < 8; ++i) {
    if (isr & (1u << i)) {
      isr = static_cast<std::uint8_t>(isr & ~(1u << i));
      return;
    }
  }
}

int Pic8259::pending() const {
  for (int i = 0; i < 8; ++i) {
    std::uint8_t bit = static_cast<std::uint8_t>(1u << i);
    if (isr & bit) return -1;  // a higher or equal priority interrupt is in service
    if ((irr & bit) && !(mask & bit)) return i;
  }
  return -1;
}

Machine::Machine(Clock::Kind kind, double scale, RealTime* real) : clock_(kind, scale, real) {
  console_.setMachine(this);
  if (kind == Clock::Kind::kVirtual) {
    utcOrigin_ = static_cast<double>(kVirtualEpoch);
  } else {
    utcOrigin_ = real->wallSeconds() - clock_.now();
  }
  uart_.setIrqListener([this](bool level) {
    pic_.line(4, level);  // COM1 at 0x3F8 is wired to IRQ4
    serviceInterrupts();
  });
  uart_.setTransmitListener([this](std::uint8_t b) { traceByte('>', b); });
  uart_.setReceiveListener([this](std::uint8_t b) { traceByte('<', b); });
  clock_.setWaitHook([this] { serviceRequests(); });
  previous_ = gCurrent;
  gCurrent = this;
}

Machine::~Machine() {
  detachCom1();
  flushTrace();
  if (gCurrent == this) gCurrent = previous_;
}

Machine& Machine::current() {
  if (!gCurrent) std::abort();  // the system's code runs only on a machine
  return *gCurrent;
}

bool Machine::hasCurrent() { return gCurrent != nullptr; }
void Machine::makeCurrent() { gCurrent = this; }

void Machine::noteLineLost(const std::string& message) {
  if (lineLostAt_ < 0) lineLostAt_ = calendarSeconds();
  if (message.empty()) return;
  if (lineNoticesHeld_) {
    heldLineNotice_ += message;
  } else {
    console_.write(true, message);
  }
}

void Machine::holdLineNotices(bool hold) {
  lineNoticesHeld_ = hold;
  if (hold || heldLineNotice_.empty()) return;
  std::string notice;
  notice.swap(heldLineNotice_);
  console_.write(true, notice);
}

void Machine::attachCom1(FarEnd* farEnd) {
  com1Present_ = farEnd != nullptr;
  lineLostAt_ = -1;
  biosComWords_[0] = com1Present_ ? kCom1Base : 0;
  uart_.attach(farEnd);
}

void Machine::detachCom1() {
  if (uart_.farEnd()) uart_.farEnd()->disconnect();
  uart_.attach(nullptr);
}

std::uint8_t Machine::in(std::uint16_t port) {
  std::uint8_t v = 0xFF;  // an empty bus reads all ones
  if (com1Present_ && port >= kCom1Base && port < kCom1Base + 8) {
    v = uart_.read(static_cast<std::uint16_t>(port - kCom1Base));
  } else if (port == kPicMask) {
    v = pic_.mask;
  } else if (port == kPicCommand) {
    v = pic_.irr;
  }
  if (portLog_) portLog_->push_back({false, port, v});
  return v;
}

void Machine::out(std::uint16_t port, std::uint8_t value) {
  if (portLog_) portLog_->push_back({true, port, value});
  if (com1Present_ && port >= kCom1Base && port < kCom1Base + 8) {
    uart_.write(static_cast<std::uint16_t>(port - kCom1Base), value);
  } else if (port == kPicMask) {
    pic_.mask = value;
    serviceInterrupts();
  } else if (port == kPicCommand) {
    if (value == kPicEoi) pic_.endOfInterrupt();
    serviceInterrupts();
  }
}

void Machine::sti() {
  interruptFlag_ = true;
  serviceInterrupts();
}

void Machine::serviceInterrupts() {
  // Interrupt entry: the CPU takes a request only with IF set, clears IF
  // for the handler, and IRET puts the flags back.
  while (interruptFlag_ && !inInterrupt_) {
    int irq = pic_.pending();
    if (irq < 0) return;
    std::uint8_t bit = static_cast<std::uint8_t>(1u << irq);
    pic_.irr = static_cast<std::uint8_t>(pic_.irr & ~bit);
    pic_.isr |= bit;
    InterruptHandler h = vectors_[0x08 + irq];
    if (!h) {
      // No handler: the BIOS default only acknowledges the interrupt.
      pic_.endOfInterrupt();
      continue;
    }
    inInterrupt_ = true;
    interruptFlag_ = false;
    ++interruptsServed_;
    h();
    interruptFlag_ = true;
    inInterrupt_ = false;
  }
}

std::uint16_t Machine::biosWord(std::uint16_t offset) const {
  if (offset < 8 && offset % 2 == 0) return biosComWords_[offset / 2];
  return 0;
}

void Machine::setBiosWord(std::uint16_t offset, std::uint16_t value) {
  if (offset < 8 && offset % 2 == 0) biosComWords_[offset / 2] = value;
}

void Machine::serviceRequests() {
  if (exiting_) return;
  console_.noticeBreakKeys();
  if (hostRequests_) {
    if (hostRequests_->takeBreak()) breakPending_ = true;
    int status = hostRequests_->terminationStatus();
    if (status >= 0) terminateStatus_ = status;
    if (int sig = hostRequests_->endingSignal(); sig > 0) endBySignal(sig);
  }
  console_.serviceInputWait();
  if (terminateStatus_ >= 0) exitProgram(terminateStatus_);
  if (breakPending_) {
    breakPending_ = false;
    // The handler's last words ("Still online.") below the screen's rows.
    // Both handlers there are (the serial line's and --snap's) end the program.
    console_.leaveScreen();
    // Without an installed handler the run time ends the program, as MS-DOS does.
    BreakHandler hook = hostBreakHook_ ? hostBreakHook_ : breakHook_;
    int answer = hook ? hook() : 0;
    if (answer == 0) exitProgram(0);
  }
}

void Machine::runExitActions(int status) {
  exiting_ = true;
  exitStatus_ = status;
  console_.leaveScreen();
  // By index, each copied before it runs: an action may take another off.
  for (std::size_t i = 0; i < exitActions_.size(); ++i) {
    std::function<void()> action = exitActions_[i].fn;
    if (action) action();
  }
  holdLineNotices(false);  // a lost line's message is not lost with the program
  console_.restoreTerminal();
  flushTrace();
}

ExitActionHandle Machine::holdExitAction(std::function<void()> fn) {
  const std::uint64_t id = ++lastExitActionId_;
  exitActions_.push_back({id, std::move(fn)});
  return ExitActionHandle(this, id);
}

void Machine::removeExitAction(std::uint64_t id) {
  for (auto it = exitActions_.begin(); it != exitActions_.end(); ++it) {
    if (it->id == id) {
      exitActions_.erase(it);
      return;
    }
  }
}

ExitActionHandle& ExitActionHandle::operator=(ExitActionHandle&& other) noexcept {
  if (this != &other) {
    reset();
    machine_ = other.machine_;
    id_ = other.id_;
    other.machine_ = nullptr;
  }
  return *this;
}

void ExitActionHandle::reset() {
  if (machine_) machine_->removeExitAction(id_);
  machine_ = nullptr;
}

void Machine::exitProgram(int status) {
  runExitActions(status);
  if (exitFn_) exitFn_(status);
  if (process_) process_->exit(status);
  std::abort();
}

void Machine::endBySignal(int sig) {
  runExitActions(128 + sig);
  if (process_) process_->flushOutput();
  if (hostRequests_) hostRequests_->endProcessBySignal(sig);
  // A signal whose default is to be ignored (or one held off by a debugger)
  // still ends the program, with the status a shell would show for it.
  if (process_) process_->exitNow(128 + sig);
  std::abort();
}

bool Machine::waitForInterrupt(double deadline) {
  std::uint64_t before = interruptsServed_;
  return clock_.waitUntil(deadline, [&] { return interruptsServed_ != before; });
}

long Machine::calendarSeconds() const { return static_cast<long>(std::floor(utcSeconds())); }

double Machine::utcSeconds() const { return utcOrigin_ + clock_.now(); }

void Machine::setTrace(std::unique_ptr<WireObserver> trace) {
  flushTrace();
  trace_ = std::move(trace);
}

void Machine::outputFailed(const std::string& message) {
  if (outputFailureHandler_) {
    outputFailureHandler_(message);
  } else if (process_) {
    process_->writeError(message + "\n");
  } else {
    const std::string line = message + "\n";
    console_.output().err(line.data(), line.size());
  }
}

void Machine::traceByte(char dir, std::uint8_t byte) {
  if (wireObserver_) wireObserver_(dir, byte);
  if (trace_) trace_->byte(dir, byte, clock_.now());
}

void Machine::flushTrace() {
  if (trace_) trace_->flush();
}

void Machine::traceComment(const std::string& text) {
  if (!trace_) return;
  trace_->flush();
  trace_->comment(text);
}

// ---- services -------------------------------------------------------------

std::uint8_t inPort(std::uint16_t port) { return Machine::current().in(port); }
void outPort(std::uint16_t port, std::uint8_t value) { Machine::current().out(port, value); }
void cli() { Machine::current().cli(); }
void sti() { Machine::current().sti(); }
std::uint16_t biosWord(std::uint16_t offset) { return Machine::current().biosWord(offset); }
InterruptHandler getVector(std::uint8_t number) { return Machine::current().vector(number); }
void setVector(std::uint8_t number, InterruptHandler handler) {
  Machine::current().setVector(number, handler);
}
void setBreakHook(BreakHandler handler) { Machine::current().setBreakHook(handler); }
double processSeconds() { return Machine::current().clock().now(); }
double clockScale() {
  const Clock& c = Machine::current().clock();
  return c.kind() == Clock::Kind::kScaled ? c.scale() : 1.0;
}
void sleepSeconds(double seconds) {
  Clock& c = Machine::current().clock();
  c.waitUntil(c.now() + (seconds > 0 ? seconds : 0));
}
bool waitForInterrupt(double deadline) { return Machine::current().waitForInterrupt(deadline); }
long calendarSeconds() { return Machine::current().calendarSeconds(); }
double utcSeconds() { return Machine::current().utcSeconds(); }
long lineLostAt() { return Machine::current().lineLostAt(); }
std::string com1Description() { return Machine::current().com1Description(); }
void holdLineNotices(bool hold) { Machine::current().holdLineNotices(hold); }
void traceComment(const std::string& text) { Machine::current().traceComment(text); }

}  // namespace pc

// The PC the program believes it runs on.
//
// A Machine holds what the serial line, the driver and the console expect of
// an IBM PC under MS-DOS: the I/O port bus with the COM1 UART and the 8259's
// two ports, the BIOS data area word that lists COM1, the interrupt vector
// table, the CPU interrupt flag, the Ctrl-Break hook, the text console and
// the process clock. The system's code reaches it only through the free
// functions of pc/pc_services.h and pc/text_console.h, which act on the current
// machine; a test makes a fresh Machine for every case.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/clock.h"
#include "pc/text_console.h"
#include "pc/uart8250.h"

namespace pc {

using InterruptHandler = void (*)();
using BreakHandler = int (*)();

constexpr std::uint16_t kCom1Base = 0x3F8;
constexpr std::uint16_t kPicCommand = 0x20;  // 8259 command port: 0x20 = non-specific EOI
constexpr std::uint16_t kPicMask = 0x21;     // 8259 interrupt mask register
constexpr std::uint8_t kPicEoi = 0x20;
constexpr std::uint8_t kIrq4Vector = 0x0C;   // COM1
constexpr std::uint8_t kIrq3Vector = 0x0B;   // COM2

// The master 8259, edge-triggered as the PC programs it.
class Pic8259 {
 public:
  std::uint8_t mask = 0xB8;  // what a DOS machine typically leaves: timer, keyboard, cascade open
  std::uint8_t irr = 0;      // requests latched on a rising edge
  std::uint8_t isr = 0;      // in service until the end of interrupt
  std::uint64_t eois = 0;

  void line(int irq, bool level);
  void endOfInterrupt();
  // The highest-priority request that may be served now, or -1.
  int pending() const;

 private:
  std::uint8_t levels_ = 0;
};

// Requests that come from outside the program's thread (the host's signals:
// Ctrl-C, a termination). Whoever makes them only records them, since they
// may arrive at any moment; serviceRequests() takes them in the program's
// thread. host/process/signals.h provides the process's own.
class HostRequests {
 public:
  virtual ~HostRequests() = default;
  // True once for each break request made since the last call.
  virtual bool takeBreak() = 0;
  // The exit status a pending termination asks for, or -1 when none is.
  virtual int terminationStatus() const = 0;
  // A signal that asks the program to end as that signal ends a process
  // (SIGQUIT, SIGPIPE, SIGUSR1, ...): terminal, port and files are put back
  // first, then the signal is raised again with its default action, so the
  // parent sees the program killed by it. 0 when none is pending.
  virtual int endingSignal() const { return 0; }
  // Ends the process by signal `sig` with its default action, once the
  // machine has put everything back. Returns only when the signal did not
  // end it (one whose default is to be ignored); the machine then exits
  // with the status a shell shows for it.
  virtual void endProcessBySignal(int sig) { (void)sig; }
};

// Ending the process, and a last line that nothing else would show: the
// real machine's to do. host/process/real_process.h fills it for the
// programs (the run time's exit, _Exit, the error stream); a test's machine
// may go without one, or give its own.
class Process {
 public:
  virtual ~Process() = default;
  // Ends the process with `status` the ordinary way, buffered output written.
  [[noreturn]] virtual void exit(int status) = 0;
  // Writes out what the process still holds buffered, before something
  // that writes nothing on its way out (a signal's default action).
  virtual void flushOutput() = 0;
  // Ends the process with `status` at once, nothing more run or written.
  [[noreturn]] virtual void exitNow(int status) = 0;
  // `text` on the process's error stream, whole.
  virtual void writeError(const std::string& text) = 0;
};

// Sees every byte on COM1, '>' to the camera and '<' from it, at the
// process time it passes; the --trace file (host/records/trace_file.h) is
// one. flush() writes out what it holds: when asked, and when the machine
// ends (every exit action has run by then, so no byte is left out).
class WireObserver {
 public:
  virtual ~WireObserver() = default;
  virtual void byte(char dir, std::uint8_t value, double t) = 0;
  virtual void flush() {}
  // A line of the session's own between the bytes ("# text" in a trace
  // file): what the program learnt of the far end, said where it was learnt.
  virtual void comment(const std::string& text) { (void)text; }
  // True once what it writes to could not be written.
  virtual bool failed() const { return false; }
};

struct PortAccess {
  bool write;
  std::uint16_t port;
  std::uint8_t value;
};

class ExitActions;

// An exit action held for as long as its handle lives (ExitActions::holdExitAction):
// what must be put back on every way out of one operation, and only while
// the operation runs. Destroying or resetting the handle takes the action
// off the machine's list, so an operation run again and again (the field
// view behind V) does not pile its actions up. Movable, not copyable.
class ExitActionHandle {
 public:
  ExitActionHandle() = default;
  ExitActionHandle(ExitActions* machine, std::uint64_t id) : machine_(machine), id_(id) {}
  ExitActionHandle(ExitActionHandle&& other) noexcept : machine_(other.machine_), id_(other.id_) {
    other.machine_ = nullptr;
  }
  ExitActionHandle& operator=(ExitActionHandle&& other) noexcept;
  ExitActionHandle(const ExitActionHandle&) = delete;
  ExitActionHandle& operator=(const ExitActionHandle&) = delete;
  ~ExitActionHandle() { reset(); }
  // Takes the action off now.
  void reset();

 private:
  ExitActions* machine_ = nullptr;
  std::uint64_t id_ = 0;
};

// Where an operation registers what must be put back on every way out
// while it runs (the camera's fast link during a download): the machine's
// list, handed to the operation rather than found by it.
class ExitActions {
 public:
  // An action for every way out, for as long as the handle lives.
  [[nodiscard]] virtual ExitActionHandle holdExitAction(std::function<void()> fn) = 0;
  virtual void removeExitAction(std::uint64_t id) = 0;

 protected:
  ~ExitActions() = default;
};

class Machine : public ExitActions {
 public:
  // A real or scaled machine reads the real machine's clocks through
  // `real` (host::realTime()), which must outlive it.
  explicit Machine(Clock::Kind kind = Clock::Kind::kVirtual, double scale = 1.0, RealTime* real = nullptr);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine the free functions act on.
  static Machine& current();
  static bool hasCurrent();
  void makeCurrent();

  Clock& clock() { return clock_; }
  Console& console() { return console_; }
  Pic8259& pic() { return pic_; }
  Uart8250* com1() { return com1Present_ ? &uart_ : nullptr; }
  Uart8250& uart() { return uart_; }

  // Puts a far end on COM1; the BIOS then lists a port at 0x3F8.
  void attachCom1(FarEnd* farEnd);
  void detachCom1();

  // Port bus.
  std::uint8_t in(std::uint16_t port);
  void out(std::uint16_t port, std::uint8_t value);
  void setPortLog(std::vector<PortAccess>* log) { portLog_ = log; }

  // CPU interrupt flag.
  void cli() { interruptFlag_ = false; }
  void sti();
  bool interruptFlag() const { return interruptFlag_; }
  std::uint64_t interruptsServed() const { return interruptsServed_; }

  // The BIOS data area's serial port table at 0x40:0 (COM1 to COM4, one
  // word each, 0 = absent). attachCom1 lists or unlists 0x3F8 for COM1; a
  // test may list another address to see what the program makes of it.
  std::uint16_t biosWord(std::uint16_t offset) const;
  void setBiosWord(std::uint16_t offset, std::uint16_t value);

  InterruptHandler vector(std::uint8_t n) const { return vectors_[n]; }
  void setVector(std::uint8_t n, InterruptHandler h) { vectors_[n] = h; }

  // The far end's line gone for good (a host serial port that hung up, a
  // network connection the server closed): the far end says so once with
  // its own message and notes it here, and the console shows it where the
  // operator will see it. The calendar second of the loss, or -1 while the
  // line has not been lost (again -1 when another far end is attached).
  // The message goes to the error stream at once, or, while the console
  // holds line notices (a tracking run, whose rows it would break into),
  // when the hold ends.
  void noteLineLost(const std::string& message = {});
  long lineLostAt() const { return lineLostAt_; }
  void holdLineNotices(bool hold);

  // Ctrl-Break: the request is noted (a 0x03 key, or the host's Ctrl-C
  // through HostRequests) and served in the program's thread at its next
  // console or clock call.
  void setBreakHook(BreakHandler h) { breakHook_ = h; }
  BreakHandler breakHook() const { return breakHook_; }
  // The host program's own answer to a break, served instead of the hook the
  // system installs (--snap ends with its own message and status 130 rather
  // than the serial line's "Still online." and 0). None by default.
  void setHostBreakHook(BreakHandler h) { hostBreakHook_ = h; }
  void requestBreak() { breakPending_ = true; }
  // A termination request (SIGTERM, SIGHUP): ends the program, terminal restored.
  void requestTermination(int status) { terminateStatus_ = status; }
  // Where the host's requests are polled from; none (the default) for a test's machine.
  void setHostRequests(HostRequests* requests) { hostRequests_ = requests; }
  // Serves a pending break or termination request; called by every wait and
  // every console call.
  void serviceRequests();

  // Ends the program: runs the exit actions (terminal restore), then the
  // exit function, if one is set, and the process's exit. A machine given
  // neither ends by abort(): no way out of its own was planned for it.
  [[noreturn]] void exitProgram(int status);
  // Ends the program as signal `sig` ends a process: the exit actions and the
  // terminal restore run as for exitProgram (with exitStatus() 128 + sig),
  // then the signal is raised with its default action.
  [[noreturn]] void endBySignal(int sig);
  // The status the program is ending with, for the exit actions (128 + the
  // signal for endBySignal); -1 while it runs.
  int exitStatus() const { return exitStatus_; }
  void setExitFunction(std::function<void(int)> fn) { exitFn_ = std::move(fn); }
  // The real machine's process, which ends the program (none by default).
  void setProcess(Process* process) { process_ = process; }
  // An action for every way out from now on, in the order added.
  void addExitAction(std::function<void()> fn) { exitActions_.push_back({0, std::move(fn)}); }
  // The same, for as long as the handle lives.
  [[nodiscard]] ExitActionHandle holdExitAction(std::function<void()> fn) override;
  void removeExitAction(std::uint64_t id) override;
  std::size_t exitActionCount() const { return exitActions_.size(); }

  // Waits until an interrupt has been served or the deadline passes, like
  // HLT with a timer. Returns true when an interrupt ended the wait.
  bool waitForInterrupt(double deadline);

  // Calendar clock: whole seconds, epoch-based, moving with the process clock.
  long calendarSeconds() const;
  // UTC now, seconds since 1970-01-01 with their fraction: the UTC at the
  // process clock's zero plus the process clock. That origin is the wall
  // clock when the machine was made (a virtual clock's is a fixed second),
  // or what setUtcOrigin() gave (zorvath --at): a scaled or virtual clock
  // then counts UTC at its own pace, as the simulated sky moves.
  double utcSeconds() const;
  void setUtcOrigin(double utcAtClockZero) { utcOrigin_ = utcAtClockZero; }
  // The same (calendar time to a fraction of a second, from one reading
  // of the process clock): the time an exposure starts at.
  double calendarTime() const { return utcSeconds(); }

  // What COM1 is, in the operator's words ("/dev/ttyUSB0", "the simulated
  // camera"), for messages about a camera that does not answer. Empty: not said.
  void setCom1Description(std::string text) { com1Description_ = std::move(text); }
  const std::string& com1Description() const { return com1Description_; }

  // The COM1 trace (host::openTrace makes it), kept for the machine's life
  // or until another replaces it; the one it replaces is flushed first.
  void setTrace(std::unique_ptr<WireObserver> trace);
  // An output of the real machine that cannot be written (a trace on a full
  // disk, a closed pipe) is said once by whoever writes it, through here:
  // `message` ("cannot write trace file NAME: REASON") goes to the failure
  // handler, or, without one, to the process's error stream, or, with no
  // process, to the console's.
  void setOutputFailureHandler(std::function<void(const std::string&)> fn) {
    outputFailureHandler_ = std::move(fn);
  }
  void outputFailed(const std::string& message);
  bool traceFailed() const { return trace_ && trace_->failed(); }
  // Sees every byte on COM1 as the trace does ('>' to the camera, '<' from it).
  void setWireObserver(std::function<void(char, std::uint8_t)> fn) { wireObserver_ = std::move(fn); }
  void flushTrace();
  // The bytes traced so far written out, then `text` as a comment line.
  void traceComment(const std::string& text);

 private:
  void serviceInterrupts();
  void runExitActions(int status);
  void traceByte(char dir, std::uint8_t byte);

  Clock clock_;
  Console console_;
  Pic8259 pic_;
  Uart8250 uart_;
  bool com1Present_ = false;
  std::uint16_t biosComWords_[4] = {};
  bool interruptFlag_ = true;
  bool inInterrupt_ = false;
  std::uint64_t interruptsServed_ = 0;
  InterruptHandler vectors_[256] = {};
  BreakHandler breakHook_ = nullptr;
  BreakHandler hostBreakHook_ = nullptr;
  HostRequests* hostRequests_ = nullptr;
  bool breakPending_ = false;
  int terminateStatus_ = -1;
  bool exiting_ = false;
  int exitStatus_ = -1;
  std::function<void(int)> exitFn_;
  Process* process_ = nullptr;
  struct ExitAction {
    std::uint64_t id;  // 0: for good (addExitAction)
    std::function<void()> fn;
  };
  std::vector<ExitAction> exitActions_;
  std::uint64_t lastExitActionId_ = 0;
  std::vector<PortAccess>* portLog_ = nullptr;
  double utcOrigin_ = 0;
  std::string com1Description_;
  long lineLostAt_ = -1;
  bool lineNoticesHeld_ = false;
  std::string heldLineNotice_;
  Machine* previous_ = nullptr;

  std::function<void(char, std::uint8_t)> wireObserver_;
  std::unique_ptr<WireObserver> trace_;
  std::function<void(const std::string&)> outputFailureHandler_;
};

}  // namespace pc

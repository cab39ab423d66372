// What the fuzz targets share: a fresh emulated PC per input and small far
// ends for COM1.
//
// FuzzPc is one input's machine: virtual clock, output kept (or dropped),
// scripted keys, the serial module back at its program-start state, and the
// program's exit turned into an abort (nothing a target runs may end the
// process). StreamCamera answers every packet and line command with the next
// piece of a byte stream; SilentCamera answers nothing at all.
//
// The fuzz build links of the test support only its console doubles
// (tests/support/console_doubles.cpp), so this stays small and header-only.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "guider/st4_wire.h"
#include "host/terminal/terminal.h"
#include "pc/clock.h"
#include "pc/text_console.h"
#include "pc/machine.h"
#include "pc/paced_far_end.h"
#include "pc/uart8250.h"
#include "serial/serial_line.h"
#include "st4sim/packet_parser.h"
#include "st4sim/simulator.h"
#include "tests/support/console_doubles.h"

namespace fuzz_support {

// Keeps what the program prints, up to a limit (a long input must not make
// the target's memory grow without bound); the rest is counted and dropped.
class KeptOutput : public pc::OutputSink {
 public:
  static constexpr std::size_t kLimit = 1 << 20;
  std::string outText, errText;
  void out(const char* data, std::size_t n) override { keep(outText, data, n); }
  void err(const char* data, std::size_t n) override { keep(errText, data, n); }

 private:
  static void keep(std::string& into, const char* data, std::size_t n) {
    if (into.size() < kLimit) into.append(data, n < kLimit - into.size() ? n : kLimit - into.size());
  }
};

[[noreturn]] inline void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "\n==== fuzz check failed: %s: %s\n", what, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

// A folder of the target's own under /tmp, made at start-up and removed at
// exit (every input leaves it empty). An input runs inside it and then goes
// back: libFuzzer's corpus and artifact paths are relative to the folder it
// was started in.
class WorkFolder {
 public:
  explicit WorkFolder(const char* tag) {
    std::string pattern = std::string("/tmp/zorvath-fuzz-") + tag + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()) || !getcwd(startedIn_, sizeof startedIn_))
      fail("start-up", "no folder to work in");
    path_ = name.data();
  }
  ~WorkFolder() { rmdir(path_.c_str()); }
  void enter() const {
    if (chdir(path_.c_str()) != 0) fail("start-up", "cannot enter " + path_);
  }
  void leave() const {
    if (chdir(startedIn_) != 0) fail("start-up", "cannot go back");
  }

 private:
  std::string path_;
  char startedIn_[4096] = {};
};

class FuzzPc {
 public:
  explicit FuzzPc(pc::FarEnd* farEnd) : machine_(std::make_unique<pc::Machine>(pc::Clock::Kind::kVirtual)) {
    serial::serialResetModule();
    auto sink = std::make_unique<KeptOutput>();
    output_ = sink.get();
    machine_->console().setOutput(std::move(sink));
    auto keys = std::make_unique<testing_support::ScriptedInput>(machine_->clock());
    keys_ = keys.get();
    machine_->console().setInput(std::move(keys));
    machine_->console().setKeyDecoder(std::make_unique<host::TerminalKeys>());
    machine_->setExitFunction([](int status) {
      fail("program ended", "exit status " + std::to_string(status));
    });
    if (farEnd) machine_->attachCom1(farEnd);
  }
  ~FuzzPc() {
    machine_->detachCom1();
    machine_.reset();
  }
  FuzzPc(const FuzzPc&) = delete;
  FuzzPc& operator=(const FuzzPc&) = delete;

  pc::Machine& machine() { return *machine_; }
  pc::Clock& clock() { return machine_->clock(); }
  testing_support::ScriptedInput& keys() { return *keys_; }
  const std::string& out() const { return output_->outText; }
  const std::string& err() const { return output_->errText; }

 private:
  std::unique_ptr<pc::Machine> machine_;
  KeptOutput* output_ = nullptr;
  testing_support::ScriptedInput* keys_ = nullptr;
};

// A far end that hears the PC's packets as the camera does and sends bytes
// back paced as the camera's 9600-baud line, after the camera's turnaround.
class PacketFarEnd : public pc::PacedFarEnd {
 public:
  explicit PacketFarEnd(pc::Clock& clock)
      : PacedFarEnd(clock, st4sim::cameraLineSettings(9600)),
        parser_([this](const st4sim::Packet& p) { onPacket(p); }) {}

  void fromPc(std::uint8_t byte, const pc::LineSettings&) override { parser_.feed(byte, clock_.now()); }
  // Events still on the clock deliver nothing once the machine is going.
  void disconnect() override {
    events_.stop();
    pc::FarEnd::disconnect();
  }

 protected:
  virtual void onPacket(const st4sim::Packet& p) = 0;

  void send(const std::vector<std::uint8_t>& bytes) { transmit(bytes, clock_.now() + st4sim::kTurnaroundSeconds); }

 private:
  st4sim::PacketParser parser_;
};

// Hears everything, answers nothing.
class SilentCamera : public PacketFarEnd {
 public:
  using PacketFarEnd::PacketFarEnd;

 protected:
  void onPacket(const st4sim::Packet&) override {}
};

// Answers each packet and line command with the next piece of `stream`,
// taken in order; once the stream is used up it falls silent. A piece
// starts with a tag byte:
//   0x00-0x7F  the next (tag & 0x3F) bytes of the stream, sent as they are
//   0x80-0xFF  a well-formed answer: 0x06 to a write (0x15 when the tag is
//              odd), a proper read reply whose data bytes are the next ones
//              of the stream, and to a line command its echo followed by
//              the next (tag & 0x3F) bytes
// so the fuzzer can reach the states behind a good answer as easily as the
// ones behind a bad one.
class StreamCamera : public PacketFarEnd {
 public:
  StreamCamera(pc::Clock& clock, const std::uint8_t* data, std::size_t size)
      : PacketFarEnd(clock), stream_(data, data + size) {}

  std::size_t left() const { return stream_.size() - at_; }

 protected:
  void onPacket(const st4sim::Packet& p) override {
    if (at_ >= stream_.size()) return;
    std::uint8_t tag = stream_[at_++];
    std::vector<std::uint8_t> reply;
    if (tag < 0x80) {
      take(reply, tag & 0x3F);
    } else if (p.kind == st4sim::Packet::Kind::kWrite) {
      reply = (tag & 1) ? std::vector<std::uint8_t>{0x15} : guider::encodeAcknowledge();
    } else if (p.kind == st4sim::Packet::Kind::kRead) {
      std::vector<std::uint8_t> data;
      take(data, p.count);
      reply = guider::encodeReadReply(p.count, data);
    } else {
      reply.push_back(static_cast<std::uint8_t>(guider::kLineCommand + p.line));
      take(reply, tag & 0x3F);
    }
    send(reply);
  }

 private:
  void take(std::vector<std::uint8_t>& into, std::size_t n) {
    for (; n > 0 && at_ < stream_.size(); --n) into.push_back(stream_[at_++]);
  }

  std::vector<std::uint8_t> stream_;
  std::size_t at_ = 0;
};

}  // namespace fuzz_support

/*
 * Gathers the bytes seen on the wire into text lines and appends them to a file descriptor. Bytes
 * build up in one pending line, which goes out when the next byte does not fit it or when flush()
 * is called. The first write error closes the descriptor, and from then on calls write nothing.
 */
#include "host/records/trace_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/records/output_file.h"

namespace host {

namespace {

class FileTrace : public pc::WireObserver {
 public:
  FileTrace(pc::Machine& machine, int fd, std::string name)
      : machine_(machine), fd_(fd), name_(std::move(name)) {}
  ~FileTrace() override { close(); }
  FileTrace(const FileTrace&) = delete;
  FileTrace& operator=(const FileTrace&) = delete;

  void comment(const std::string& text) override { write("# " + text + "\n"); }

  void byte(char dir, std::uint8_t value, double t) override {
    if (fd_ < 0) return;
    // The pause is measured from the previous byte, not the line's first: bytes at 0, 4 and 8 ms
    // share a line. Twenty such bytes give lines of 16 and 4.
    if (dir_ != dir || count_ >= 16 || t - lastTime_ > 0.005) flush();
    if (count_ == 0) {
      dir_ = dir;
      lineTime_ = t;
    }
    char hex[4];
    std::snprintf(hex, sizeof hex, " %02X", value);
    line_ += hex;
    ++count_;
    lastTime_ = t;
  }

  void flush() override {
    if (fd_ < 0 || count_ == 0) return;
    char head[48];
    std::snprintf(head, sizeof head, "%.6f %c", lineTime_, dir_);
    write(head + line_ + "\n");
    line_.clear();
    count_ = 0;
    dir_ = 0;
  }

  bool failed() const override { return failed_; }

 private:
  void write(const std::string& text) {
    if (fd_ < 0) return;
    PipeSignalHeld quiet;  // a trace FIFO whose reader left fails, not the program
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      // A write may take only part of the text, so the loop goes on from where it stopped.
      ssize_t n = ::write(fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        writeFailed(n < 0 ? errno : EIO);
        return;
      }
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  }

  void writeFailed(int error) {
    // Leaves fd_ at -1, which is what turns later calls into no-ops, so the failure is reported
    // once.
    close();  // what could not be written is lost either way
    failed_ = true;
    line_.clear();
    count_ = 0;
    machine_.outputFailed("cannot write trace file " + name_ + ": " + std::strerror(error));
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  pc::Machine& machine_;
  int fd_;
  std::string name_;
  bool failed_ = false;
  char dir_ = 0;
  double lineTime_ = 0, lastTime_ = 0;
  std::string line_;
  int count_ = 0;
};

}  // namespace

bool openTrace(pc::Machine& machine, const std::string& path, std::string* error, const std::string& comment) {
  std::string why;
  int fd = openForAppend(path, true, why);
  if (fd < 0) {
    if (error) *error = "cannot open trace file " + path + ": " + why;
    return false;
  }
  // The trace it replaces writes out what it holds before this one's first line.
  machine.flushTrace();
  // The trace owns fd from here and closes it when destroyed.
  auto trace = std::make_unique<FileTrace>(machine, fd, path);
  // Written before the machine has the trace, so no byte line can precede it.
  if (!comment.empty()) trace->comment(comment);
  machine.setTrace(std::move(trace));
  return true;
}

}  // namespace host

#include "host/records/trace_file.h"

#include <unistd.h>

#include <cerrno>
#include <memory>

#include "host/records/output_file.h"

namespace host {

namespace {

class FileTrace : public pc::TraceOutput {
 public:
  explicit FileTrace(int fd) : fd_(fd) {}
  ~FileTrace() override { ::close(fd_); }
  FileTrace(const FileTrace&) = delete;
  FileTrace& operator=(const FileTrace&) = delete;

  int write(const std::string& text) override {
    PipeSignalHeld quiet;  // a trace FIFO whose reader left fails, not the program
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      ssize_t n = ::write(fd_, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n < 0 ? errno : EIO;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    return 0;
  }

 private:
  int fd_;
};

}  // namespace

bool openTrace(pc::Machine& machine, const std::string& path, std::string* error, const std::string& comment) {
  std::string why;
  int fd = openForAppend(path, true, why);
  if (fd < 0) {
    if (error) *error = "cannot open trace file " + path + ": " + why;
    return false;
  }
  machine.setTrace(std::make_unique<FileTrace>(fd), path, comment);
  return true;
}

}  // namespace host

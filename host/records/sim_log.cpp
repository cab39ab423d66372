#include "host/records/sim_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {

namespace {

class FileSkyLog : public st4sim::SkyLog {
 public:
  explicit FileSkyLog(std::FILE* file) : file_(file) {}
  ~FileSkyLog() override { std::fclose(file_); }
  FileSkyLog(const FileSkyLog&) = delete;
  FileSkyLog& operator=(const FileSkyLog&) = delete;
  void write(const std::string& text) override { std::fwrite(text.data(), 1, text.size(), file_); }
  void flush() override { std::fflush(file_); }

 private:
  std::FILE* file_;
};

}  // namespace

std::unique_ptr<st4sim::SkyLog> openSimLog(const std::string& path, std::string& why) {
  std::FILE* file = std::fopen(path.c_str(), "w");
  if (!file) {
    why = std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<FileSkyLog>(file);
}

void simErrorToStderr(const std::string& line) { std::fputs(line.c_str(), stderr); }

}  // namespace host

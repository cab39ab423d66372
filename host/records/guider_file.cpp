// guider.cfg on the disk: found in the current folder, read into the one
// GuiderConfig the program is handed at start-up, and rewritten by K's save.
//
// guider.cfg holds one line of free text (skipped), then the guide scope's
// focal length in millimetres and the camera's orientation code as two
// decimal integers, on one line or two. The file is looked for in the current
// directory; when "guider.cfg" is not there, a file whose name matches it
// without regard to case (GUIDER.CFG, Guider.cfg, ...) is taken: a file
// copied from a DOS disk keeps its upper-case name.
#include "host/records/guider_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>


namespace host {

using guider::GuiderConfig;


namespace {

constexpr const char* kConfigName = "guider.cfg";
// The first line is taken by one line read into this buffer: at most 79
// characters, so a longer line's rest is where the integers are read from.
constexpr int kFirstLineBuffer = 80;
// Of the rest, only so much is read: the numbers are at its start.
constexpr std::size_t kMostRead = 65536;
// Of a line quoted in a message, at most this many characters.
constexpr std::size_t kMostShown = 40;

// A regular file opened for reading, or null. A directory would open too but
// read nothing.
std::FILE* openRegular(const char* name) {
  std::FILE* f = std::fopen(name, "r");
  if (!f) return nullptr;
  struct stat st;
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fclose(f);
    errno = EISDIR;
    return nullptr;
  }
  return f;
}

// Opens guider.cfg, or failing that name, the first (in byte order, so the
// choice does not depend on the directory's order) file whose name matches
// it without regard to case. `opened` receives the name used.
std::FILE* openConfiguration(std::string& opened) {
  opened = kConfigName;
  if (std::FILE* f = openRegular(kConfigName)) return f;
  if (errno != ENOENT) return nullptr;  // there, but not to be read
  DIR* dir = opendir(".");
  if (!dir) return nullptr;
  std::string best;
  while (dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, kConfigName) != 0) continue;
    if (best.empty() || best > entry->d_name) best = entry->d_name;
  }
  closedir(dir);
  if (best.empty()) {
    errno = ENOENT;  // not there under any spelling
    return nullptr;
  }
  opened = best;
  return openRegular(best.c_str());
}

// Where `name` in the current folder is, for the messages.
std::string fullPath(const std::string& name) {
  char here[PATH_MAX];
  if (!::getcwd(here, sizeof here)) return name;
  return std::string(here) + (std::strcmp(here, "/") == 0 ? "" : "/") + name;
}

// The text of the line that holds `at`, without its line break, cut to a
// length a message line can carry.
std::string lineAround(const std::string& text, std::size_t at) {
  std::size_t begin = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
  begin = begin == std::string::npos ? 0 : begin + 1;
  std::size_t end = text.find('\n', at);
  std::string line = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kMostShown) line = line.substr(0, kMostShown) + "...";
  return line;
}

// The line (counted from 1) that byte `at` stands on.
int lineOf(const std::string& text, std::size_t at) {
  return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(std::min(at, text.size())), '\n'));
}

// One number's place in the file: where the blanks before it ended (the
// end of what was read when there is none), and the token itself, up to
// the next blank.
struct Token {
  std::size_t at = 0;
  std::size_t begin = std::string::npos, end = std::string::npos;
  bool present() const { return begin != std::string::npos; }
};

// How a token reads as a number: not at all (a word, a note), only in part
// ("7,5" as a rate, "1.5" as an orientation: a number, but not the one
// written), or whole.
struct Reading {
  bool number = false;
  bool whole = false;
  long integer = 0;
  double decimal = 0;
};

Reading readToken(const std::string& text, const Token& t, bool integer) {
  Reading r;
  if (!t.present()) return r;
  const std::string token = text.substr(t.begin, t.end - t.begin);
  const char* s = token.c_str();
  char* stop = nullptr;
  if (integer)
    r.integer = std::strtol(s, &stop, 10);
  else
    r.decimal = std::strtod(s, &stop);
  r.number = stop != s;
  r.whole = r.number && *stop == '\0';
  return r;
}

// The next token from `from`: blanks skipped (line breaks too, for the
// focal length and the orientation, which may stand on lines of their
// own), then everything up to the next blank or `end`.
Token nextToken(const std::string& text, std::size_t from, std::size_t end, bool acrossLines) {
  Token t;
  std::size_t at = from;
  while (at < end && std::isspace(static_cast<unsigned char>(text[at]))) {
    if (text[at] == '\n' && !acrossLines) {
      t.at = at;
      return t;
    }
    ++at;
  }
  t.at = at;
  if (at >= end) return t;
  std::size_t stop = at;
  while (stop < end && !std::isspace(static_cast<unsigned char>(text[stop]))) ++stop;
  t.begin = at;
  t.end = stop;
  return t;
}

// Where the numbers stand in a guider.cfg's bytes, as start-up reads them
// and the save rewrites them: one reading for both, so that the save
// changes the numbers start-up found and nothing else.
struct Layout {
  std::size_t restStart = 0;  // the first byte after the title line's read
  std::size_t end = 0;        // the reading stops here: the end, a NUL byte, or as far as it reads
  bool firstLineEnded = false;
  Token focal, orientation, rate, angle;
  Reading focalRead, orientationRead, rateRead, angleRead;
};

Layout layoutOf(const std::string& text) {
  Layout l;
  // The title is taken by one line read of at most 79 characters, NUL bytes
  // and carriage returns counted as any other: of a longer line, the rest
  // is where the integers are read from.
  const std::size_t lineBreak = text.find('\n');
  const std::size_t most = static_cast<std::size_t>(kFirstLineBuffer - 1);
  l.firstLineEnded = lineBreak != std::string::npos && lineBreak < most;
  l.restStart = l.firstLineEnded ? lineBreak + 1 : std::min(most, text.size());
  // The numbers are read as text: a NUL byte ends it.
  l.end = std::min({text.find('\0', l.restStart), text.size(), l.restStart + kMostRead});
  l.focal = nextToken(text, l.restStart, l.end, true);
  l.focalRead = readToken(text, l.focal, true);
  if (!l.focalRead.whole) return l;  // a word, or a number not written whole: nothing more is read
  l.orientation = nextToken(text, l.focal.end, l.end, true);
  l.orientationRead = readToken(text, l.orientation, true);
  if (!l.orientationRead.number) return l;
  // On the orientation's line, the mount's guide rate and then the camera's
  // angle, where given; the first token that is no number begins a note.
  l.rate = nextToken(text, l.orientation.end, l.end, false);
  l.rateRead = readToken(text, l.rate, false);
  if (!l.rateRead.number) {
    l.rate = Token{};
    return l;
  }
  l.angle = nextToken(text, l.rate.end, l.end, false);
  l.angleRead = readToken(text, l.angle, false);
  if (!l.angleRead.number) l.angle = Token{};
  return l;
}

// A token as written, for a message about it.
std::string tokenText(const std::string& text, const Token& t) {
  std::string token = text.substr(t.begin, t.end - t.begin);
  if (token.size() > kMostShown) token = token.substr(0, kMostShown) + "...";
  return token;
}

// Whether the file's bytes can be taken whole: false with errno set.
bool readAll(std::FILE* f, std::size_t most, std::string& text) {
  text.clear();
  char chunk[4096];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    text.append(chunk, n);
    if (text.size() > most) {
      errno = EFBIG;
      return false;
    }
  }
  if (std::ferror(f) != 0) {
    errno = EIO;
    return false;
  }
  return true;
}

void fillConfig(const std::string& text, GuiderConfig& config) {
  const Layout l = layoutOf(text);
  config.firstLine = text.substr(0, l.firstLineEnded ? l.restStart - 1 : l.restStart);
  if (!config.firstLine.empty() && config.firstLine.back() == '\r') config.firstLine.pop_back();

  auto place = [&](const Token& t, int& line, std::string& shown, bool& atEnd) {
    line = lineOf(text, t.at);
    atEnd = !t.present();
    shown = atEnd ? std::string() : lineAround(text, t.at);
  };
  place(l.focal, config.focalLine, config.focalText, config.focalAtEnd);
  if (!l.focalRead.whole) {
    if (l.focalRead.number) {
      config.focalNotWhole = true;
      config.focalToken = tokenText(text, l.focal);
    }
    return;
  }
  config.converted = 1;
  config.focalValue = l.focalRead.integer;
  config.focalLength = static_cast<std::int16_t>(config.focalValue);
  place(l.orientation, config.orientationLine, config.orientationText, config.orientationAtEnd);
  if (!l.orientationRead.number) return;
  config.extraLine = config.orientationLine;
  if (l.orientationRead.whole) {
    config.converted = 2;
    config.orientationValue = l.orientationRead.integer;
    config.orientation = static_cast<std::int16_t>(config.orientationValue);
  } else {
    config.orientationNotWhole = true;
    config.orientationToken = tokenText(text, l.orientation);
  }
  if (!l.rate.present()) return;
  const double rate = l.rateRead.decimal;
  if (l.rateRead.whole && rate > 0 && rate < 1e6) {
    config.guideRate = static_cast<float>(rate);
  } else {
    config.guideRateRefused = true;
    config.guideRateNotWhole = !l.rateRead.whole;
    config.guideRateText = tokenText(text, l.rate);
  }
  if (!l.angle.present()) return;
  const double angle = l.angleRead.decimal;
  if (l.angleRead.whole && std::isfinite(angle) && angle >= -180 && angle <= 180) {
    config.cameraAngle = angle;
    config.hasCameraAngle = true;
  } else {
    config.cameraAngleRefused = true;
    config.cameraAngleNotWhole = !l.angleRead.whole;
    config.cameraAngleText = tokenText(text, l.angle);
  }
}

}  // namespace

bool readGuiderConfig(GuiderConfig& config) {
  config = GuiderConfig{};
  std::FILE* file = openConfiguration(config.name);
  const int openError = errno;
  config.path = fullPath(config.name);
  if (!file) {
    config.openError = openError;
    return false;
  }
  // Only so much is read: the numbers are at its start. A file larger than
  // that is read as far as that.
  std::string text;
  readAll(file, kFirstLineBuffer - 1 + kMostRead, text);
  std::fclose(file);
  config.opened = true;
  fillConfig(text, config);
  return true;
}

namespace {

// The whole of a file, at most kMostRewritten bytes; false with errno set.
constexpr std::size_t kMostRewritten = 1 << 20;

bool readWhole(const char* path, std::string& text) {
  std::FILE* f = openRegular(path);
  if (!f) return false;
  const bool read = readAll(f, kMostRewritten, text);
  const int saved = errno;
  std::fclose(f);
  errno = saved;
  return read;
}

// Why this process may not replace the file at `path`, or "" when it may.
// The rename that replaces it needs only the folder's write permission, so
// the file's own is asked here: the kernel's answer for this user (its
// mode, an ACL, a read-only file system), and for root, whom the kernel
// lets write anything, the mode alone: a file that no one may write was
// made so on purpose.
std::string whyNotWritable(const std::string& path, const std::string& shown, const struct stat& st) {
  char mode[16];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  if ((st.st_mode & 0222) == 0) return shown + " is read-only (mode " + mode + ")";
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    if (errno == EROFS) return shown + " is on a read-only file system";
    return shown + " may not be written by this user (mode " + mode + ", owner " + std::to_string(st.st_uid) +
           "): " + std::strerror(errno);
  }
  return "";
}

// Writes `text` to a new file beside `path` with `path`'s owner, group and
// mode, flushes it to the disk and renames it over `path`, then flushes the
// folder so the rename itself is kept. On failure the new file is removed
// and `path` is as it was.
bool replaceAtomically(const std::string& path, const std::string& shown, const struct stat& st,
                       const std::string& text, std::string& error) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string temporary = path + ".new-XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    error = "cannot write in " + folder + ": " + std::strerror(errno);
    return false;
  }
  temporary = name.data();
  auto give = [&](const std::string& what) {
    const int saved = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    error = what + ": " + std::strerror(saved);
    return false;
  };
  if (!writeAllOf(text, [fd](const char* bytes, std::size_t size) { return static_cast<long>(::write(fd, bytes, size)); }))
    return give("cannot write " + temporary);
  // The owner first: a change of owner may clear the set-id bits of the
  // mode. A user may give the file only its own uid and one of its groups:
  // a file that would change hands (or group) is not replaced.
  if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
    struct stat made;
    if (::fstat(fd, &made) != 0 || made.st_uid != st.st_uid || made.st_gid != st.st_gid) {
      errno = EPERM;
      return give("a new " + shown + " would not keep its owner and group (" + std::to_string(st.st_uid) + ":" +
                  std::to_string(st.st_gid) + ")");
    }
  }
  if (::fchmod(fd, st.st_mode & 07777) != 0) return give("cannot set the mode of " + temporary);
  while (::fsync(fd) != 0)
    if (errno != EINTR) return give("cannot write " + temporary + " to the disk");
  if (::close(fd) != 0) {
    const int saved = errno;
    ::unlink(temporary.c_str());
    error = "cannot write " + temporary + ": " + std::strerror(saved);
    return false;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temporary.c_str());
    error = "cannot replace " + shown + ": " + std::strerror(saved);
    return false;
  }
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);  // the rename on the disk too; a folder that cannot is no failure of the file
    ::close(dir);
  }
  return true;
}

}  // namespace

bool writeAllOf(const std::string& text, const std::function<long(const char* bytes, std::size_t size)>& write) {
  for (std::size_t done = 0; done < text.size();) {
    const long n = write(text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;  // a signal, not a failure: the count says nothing was written
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;  // a write that takes nothing would take nothing again
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool writeGuiderConfigValues(int orientation, double guideRate, double cameraAngle, std::string& written,
                             std::string& error) {
  GuiderConfig config;
  if (!readGuiderConfig(config)) {
    error = "cannot open " + config.path + ": " + std::strerror(config.openError);
    return false;
  }
  // The file itself, where guider.cfg is a link: the link stays a link.
  char real[PATH_MAX];
  if (!::realpath(config.name.c_str(), real)) {
    error = "cannot find " + config.path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (::stat(real, &st) != 0) {
    error = "cannot read " + config.path + ": " + std::strerror(errno);
    return false;
  }
  error = whyNotWritable(real, config.path, st);
  if (!error.empty()) return false;
  // A new file renamed over one name would leave the others on the old
  // file: two files where there was one. Written in place instead, a file
  // cut short by a crash would be the only copy; neither is done.
  if (st.st_nlink > 1) {
    error = config.path + " has " + std::to_string(st.st_nlink) +
            " names (hard links), and a new file would take only this one";
    return false;
  }
  std::string text;
  if (!readWhole(real, text)) {
    error = errno == EFBIG ? config.path + " is larger than " + std::to_string(kMostRewritten >> 20) +
                                 " MiB: it is not kept whole"
                           : "cannot read " + config.path + ": " + std::strerror(errno);
    return false;
  }
  // The file as it is now, read as start-up reads it.
  GuiderConfig found;
  found.path = config.path;
  fillConfig(text, found);
  config = found;
  const Layout l = layoutOf(text);
  if (!config.hasFocalLength()) {
    error = config.path + " gives no focal length to keep";
    return false;
  }
  const int focalLine = lineOf(text, l.focal.begin);
  if (focalLine == 1) {
    // The numbers were read from within the title line: the file would be
    // read otherwise once a line of its own holds them.
    error = config.path + "'s first line is longer than 79 characters; numbers and title are not apart";
    return false;
  }
  // A number that reads only in part ("7,5") is not the number written:
  // rewritten, the line would say something nobody wrote.
  struct Part {
    const Token& token;
    const Reading& reading;
    const char* kind;
  };
  for (const Part& p : {Part{l.orientation, l.orientationRead, "an orientation"},
                        Part{l.rate, l.rateRead, "a guide rate"}, Part{l.angle, l.angleRead, "a camera angle"}}) {
    if (p.token.present() && p.reading.number && !p.reading.whole) {
      error = config.path + " line " + std::to_string(lineOf(text, p.token.begin)) + " holds \"" +
              tokenText(text, p.token) + "\", which does not read whole as " + p.kind +
              ": the line cannot be rewritten whole";
      return false;
    }
  }
  // The numbers as the reader found them: from the start of the focal
  // length's line to the end of the line the orientation (or, without one,
  // the focal length) stands on; of that line's rest, a guide rate and an
  // angle are replaced, anything else (a note, a carriage return, bytes
  // after a NUL) kept as it is. Every byte outside these lines stays.
  std::size_t last = l.focal.end;
  if (l.orientationRead.number) last = l.orientation.end;
  if (l.rate.present()) last = l.rate.end;
  if (l.angle.present()) last = l.angle.end;
  const std::size_t lineStart = text.rfind('\n', l.focal.begin) + 1;
  std::size_t lineEnd = text.find('\n', last);
  if (lineEnd == std::string::npos) lineEnd = text.size();
  if (std::fabs(cameraAngle) < 0.05) cameraAngle = 0;  // never "-0.0"
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, "%ld %d %.2f %.1f", config.focalValue, orientation, guideRate,
                cameraAngle);
  const std::string newText =
      text.substr(0, lineStart) + numbers + text.substr(last, lineEnd - last) + text.substr(lineEnd);
  if (!replaceAtomically(real, config.path, st, newText, error)) return false;
  written = config.path + " line " + std::to_string(focalLine) + ": " + numbers;
  return true;
}


GuiderFile::GuiderFile() { readGuiderConfig(config_); }

bool GuiderFile::save(int orientation, double guideRate, double cameraAngle, std::string& written,
                      std::string& error) {
  if (!writeGuiderConfigValues(orientation, guideRate, cameraAngle, written, error)) return false;
  // The file as the save left it, read as start-up read it: what the next
  // K sets beside its result.
  readGuiderConfig(config_);
  return true;
}

}  // namespace host

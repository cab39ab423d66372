/*
 * Builds a FITS picture of one camera frame in memory and supplies the values that go in its
 * header. encodeFitsFrame() flips the rows, lets CFITSIO write header and pixels into a growing
 * heap buffer, and copies the finished bytes to the caller's vector. The other functions recognise
 * a FITS file name, format the UTC start time, cut an exposure to hundredths and look up the guide
 * scope's focal length.
 */
#include "host/fits_frame.h"

#include <fitsio.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "guider/st4_guider.h"
#include "host/version.h"

namespace {

// FITS data is laid out in records of 2880 bytes, and a file is a whole number of them.
constexpr std::size_t kFitsBlock = 2880;

std::string fitsError(const char* what, int status) {
  char text[FLEN_STATUS] = {};
  fits_get_errstatus(status, text);
  // CFITSIO keeps its messages in a global stack; emptying it stops them from turning up with a
  // later error.
  fits_clear_errmsg();
  return std::string("cannot make the FITS picture (") + what + "): " + text;
}

}  // namespace

bool isFitsPath(const std::string& path) {
  for (const char* ext : {".fits", ".fit"}) {
    std::size_t n = std::strlen(ext);
    // The path must be longer than the extension, so a bare ".fits" does not count; case is
    // ignored.
    if (path.size() > n && strcasecmp(path.c_str() + path.size() - n, ext) == 0) return true;
  }
  return false;
}

std::string isoUtc(double calendarSeconds) {
  double whole = std::floor(calendarSeconds);
  // floor() keeps the fraction from going negative, and rounding can reach 1000: 10.9996 gives 10
  // and 1000 ms, carried below to 11 and 0.
  long millis = std::lround((calendarSeconds - whole) * 1000.0);
  if (millis >= 1000) {
    whole += 1;
    millis -= 1000;
  }
  std::time_t t = static_cast<std::time_t>(whole);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(millis));
  return text;
}

double cameraExposureSeconds(float seconds) {
  // Cut, not rounded: 1.239 becomes 123 hundredths, so 1.23. NaN, infinity, negative counts and
  // anything above 655.35 s give 0.
  double hundredths = std::trunc(static_cast<double>(seconds) * 100.0);
  if (!std::isfinite(hundredths) || hundredths < 0 || hundredths > 65535) return 0;
  return hundredths / 100.0;
}

int guideFocalLengthFromConfig() {
  // Found and read as start-up reads it; only a length above 0 is a length.
  GuiderConfig config;
  if (!readGuiderConfig(config) || config.converted < 1) return 0;
  return config.focalLength > 0 ? config.focalLength : 0;
}

bool encodeFitsFrame(const std::uint8_t* image, const FitsFrameInfo& info,
                     std::vector<std::uint8_t>& out, std::string& error) {
  // Row 1 (drawn at the bottom) is the chip's last line: north up for
  // orientation 1 (see the header).
  std::vector<std::uint8_t> rows(kImageBytes);
  for (int r = 0; r < kChipLines; ++r) {
    const std::uint8_t* line = image + (kChipLines - 1 - r) * kChipColumns;
    std::copy(line, line + kChipColumns, rows.begin() + r * kChipColumns);
  }

  std::size_t size = 16 * kFitsBlock;
  // From malloc because CFITSIO enlarges it with realloc. It may move, so memory and size are
  // passed by address and must outlive the open file; this function frees the buffer on every
  // path.
  void* memory = std::malloc(size);
  if (!memory) {
    error = "not enough memory for the FITS picture";
    return false;
  }
  fitsfile* f = nullptr;
  int status = 0;
  long axes[2] = {kChipColumns, kChipLines};
  char dateObs[40];
  std::snprintf(dateObs, sizeof dateObs, "%s", isoUtc(info.exposureStart).c_str());
  char instrument[] = "SBIG ST-4";
  char imageType[] = "Light Frame";
  char creator[64];
  std::snprintf(creator, sizeof creator, "%s", kProgramVersion);
  char rowComment[] = "Row 1 is chip line 164: north up, east left for orientation 1";

  // Each CFITSIO call returns at once when status already holds an error, so the first failure is
  // kept and one check after the last call is enough.
  fits_create_memfile(&f, &memory, &size, kFitsBlock, std::realloc, &status);
  fits_create_img(f, BYTE_IMG, 2, axes, &status);
  fits_write_key_str(f, "DATE-OBS", dateObs, "UTC start of the exposure", &status);
  fits_write_key_fixdbl(f, "EXPTIME", info.exposureSeconds, 2, "[s] exposure time", &status);
  fits_write_key_str(f, "INSTRUME", instrument, "camera", &status);
  if (info.focalLengthMm > 0)
    fits_write_key_lng(f, "FOCALLEN", info.focalLengthMm, "[mm] guide scope focal length", &status);
  fits_write_key_str(f, "IMAGETYP", imageType, "type of frame", &status);
  fits_write_key_str(f, "SWCREATE", creator, "program that saved the frame", &status);
  fits_write_date(f, &status);
  fits_write_comment(f, rowComment, &status);
  fits_write_img(f, TBYTE, 1, kImageBytes, rows.data(), &status);
  LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
  // The end of the data has to be asked for while the file is open; size is the buffer's capacity,
  // not the picture's length.
  fits_get_hduaddrll(f, &headStart, &dataStart, &dataEnd, &status);
  if (status != 0) {
    error = fitsError("writing", status);
    // A separate status, since the close must run despite the earlier error.
    int ignored = 0;
    if (f) fits_close_file(f, &ignored);
    std::free(memory);
    return false;
  }
  fits_close_file(f, &status);  // pads the data to whole blocks
  // Rounds up to whole blocks: an end at 5761 gives 8640, while 5760 stays as it is.
  std::size_t length = (static_cast<std::size_t>(dataEnd) + kFitsBlock - 1) / kFitsBlock * kFitsBlock;
  if (status != 0 || length > size) {
    error = fitsError("closing", status);
    std::free(memory);
    return false;
  }
  const std::uint8_t* bytes = static_cast<const std::uint8_t*>(memory);
  // out is replaced only on success; a failure leaves its old contents.
  out.assign(bytes, bytes + length);
  std::free(memory);
  return true;
}

/*
 * Builds a FITS file from one camera frame wholly in memory and hands it back as bytes.
 * encodeFitsFrame flips the rows, takes its header texts from fitsUtc and rowComment, then drives
 * cfitsio through the function pointers that cfitsio() looks up once per process. Those pointers
 * may be used only while the `why` beside them is empty. The helpers that read a GuiderConfig turn
 * an absent value into 0, which the encoder treats as not known.
 */
#include "host/records/fits_frame.h"

#include <dlfcn.h>
#include <fitsio.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <type_traits>

#include "guider/st4_guider.h"
#include "host/records/picture_directions.h"
#include "host/version.h"
#include "motion/text.h"

namespace host {

namespace {

// The unit FITS files are made of: it sets the buffer's first size, its growth step and the
// rounding of the final length.
constexpr std::size_t kFitsBlock = 2880;

// cfitsio is loaded the first time a FITS picture is made, not with the
// program: it brings curl, GnuTLS and Kerberos along (for its network file
// access), some 6 MiB of resident memory that a night of tracking never
// needs. ZORVATH_CFITSIO_SONAME is the library the build compiled against.
struct Cfitsio {
  // decltype takes each type from the header without evaluating the name, so no link-time
  // reference to cfitsio arises here.
  decltype(&::ffimem) ffimem_ = nullptr;
  decltype(&::ffcrim) ffcrim_ = nullptr;
  decltype(&::ffpkys) ffpkys_ = nullptr;
  decltype(&::ffpkyg) ffpkyg_ = nullptr;
  decltype(&::ffpkyj) ffpkyj_ = nullptr;
  decltype(&::ffpdat) ffpdat_ = nullptr;
  decltype(&::ffpcom) ffpcom_ = nullptr;
  decltype(&::ffppr) ffppr_ = nullptr;
  decltype(&::ffghadll) ffghadll_ = nullptr;
  decltype(&::ffclos) ffclos_ = nullptr;
  decltype(&::ffgerr) ffgerr_ = nullptr;
  decltype(&::ffcmsg) ffcmsg_ = nullptr;
  std::string why;  // empty once every function was found
};

const Cfitsio& cfitsio() {
  // Initialised once, even with several threads; a failed load is kept too and not tried again.
  // The handle stays open because the pointers are needed until the program ends.
  static const Cfitsio lib = [] {
    Cfitsio l;
    void* handle = dlopen(ZORVATH_CFITSIO_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* e = dlerror();
      l.why = std::string("cannot load ") + ZORVATH_CFITSIO_SONAME + ": " + (e ? e : "not found");
      return l;
    }
    auto find = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(handle, name));
      // Only the first missing name is reported.
      if (!fn && l.why.empty()) l.why = std::string(ZORVATH_CFITSIO_SONAME) + " has no " + name;
    };
    find(l.ffimem_, "ffimem");
    find(l.ffcrim_, "ffcrim");
    find(l.ffpkys_, "ffpkys");
    find(l.ffpkyg_, "ffpkyg");
    find(l.ffpkyj_, "ffpkyj");
    find(l.ffpdat_, "ffpdat");
    find(l.ffpcom_, "ffpcom");
    find(l.ffppr_, "ffppr");
    find(l.ffghadll_, "ffghadll");
    find(l.ffclos_, "ffclos");
    find(l.ffgerr_, "ffgerr");
    find(l.ffcmsg_, "ffcmsg");
    return l;
  }();
  return lib;
}

std::string fitsError(const char* what, int status) {
  const Cfitsio& fits = cfitsio();
  if (!fits.why.empty()) return std::string("cannot make the FITS picture: ") + fits.why;
  char text[FLEN_STATUS] = {};
  fits.ffgerr_(status, text);
  // Empties cfitsio's own message stack, so that messages from this failure do not linger into a
  // later picture.
  fits.ffcmsg_();
  return std::string("cannot make the FITS picture (") + what + "): " + text;
}

}  // namespace

bool isFitsPath(const std::string& path) {
  for (const char* ext : {".fits", ".fit"}) {
    std::size_t n = std::strlen(ext);
    // Strictly longer, so a path that is nothing but ".fits" does not count.
    if (path.size() > n && strcasecmp(path.c_str() + path.size() - n, ext) == 0) return true;
  }
  return false;
}

std::string fitsUtc(double calendarSeconds) {
  double whole = std::floor(calendarSeconds);
  long millis = std::lround((calendarSeconds - whole) * 1000.0);
  // Rounding can reach a full second: 12.9996 gives 1000 ms, which becomes 13.000 and not 12.1000.
  if (millis >= 1000) {
    whole += 1;
    millis -= 1000;
  }
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis));
  return motion::utcCalendarText(static_cast<std::int64_t>(whole), "%Y-%m-%dT%H:%M:%S") + fraction;
}

int guideFocalLengthOf(const guider::GuiderConfig& setUp) {
  // Only a length above 0 is a length.
  return setUp.opened && setUp.hasFocalLength() ? setUp.focalLength : 0;
}

int orientationOf(const guider::GuiderConfig& setUp) {
  // `converted` reaches 2 only when the orientation was read as a whole number.
  return setUp.opened && setUp.converted >= 2 ? setUp.orientation : 0;
}

std::string rowComment(int orientation) {
  // Kept to one card (72 characters).
  std::string where = host::pictureDirections(orientation);
  if (where.empty()) return "Row 1 is chip line 164: north and east not known (no orientation 1-4)";
  return "Row 1 is chip line 164: " + where + " (orientation " + std::to_string(orientation) + ")";
}

bool encodeFitsFrame(const std::uint8_t* image, const FitsFrameInfo& info,
                     std::vector<std::uint8_t>& out, std::string& error) {
  // Row 1 (drawn at the bottom) is the chip's last line, so a viewer shows
  // the picture as the PGM shows it (see the header).
  std::vector<std::uint8_t> rows(guider::kImageBytes);
  for (int r = 0; r < guider::kChipLines; ++r) {
    const std::uint8_t* line = image + (guider::kChipLines - 1 - r) * guider::kChipColumns;
    std::copy(line, line + guider::kChipColumns, rows.begin() + r * guider::kChipColumns);
  }

  const Cfitsio& fits = cfitsio();
  if (!fits.why.empty()) {
    error = "cannot make the FITS picture: " + fits.why;
    return false;
  }
  // The pixels take 192 x 165 = 31680 bytes, exactly 11 blocks, which leaves 5 for the header
  // before the buffer must grow.
  std::size_t size = 16 * kFitsBlock;
  void* memory = std::malloc(size);
  if (!memory) {
    error = "not enough memory for the FITS picture";
    return false;
  }
  fitsfile* f = nullptr;
  int status = 0;
  long axes[2] = {guider::kChipColumns, guider::kChipLines};
  char dateObs[40];
  std::snprintf(dateObs, sizeof dateObs, "%s", fitsUtc(info.exposureStart).c_str());
  char instrument[] = "SBIG ST-4";
  char imageType[] = "Light Frame";
  char creator[64];
  std::snprintf(creator, sizeof creator, "%s", kProgramVersion);
  char comment[FLEN_COMMENT];
  std::snprintf(comment, sizeof comment, "%s", rowComment(info.orientation).c_str());

  // cfitsio keeps the addresses of `memory` and `size` and updates both when it reallocates, so
  // they must outlive the file handle. Each later call does nothing once `status` is set, which is
  // why one check after the last of them is enough.
  fits.ffimem_(&f, &memory, &size, kFitsBlock, std::realloc, &status);
  fits.ffcrim_(f, BYTE_IMG, 2, axes, &status);
  fits.ffpkys_(f, "DATE-OBS", dateObs, "UTC start of the exposure", &status);
  fits.ffpkyg_(f, "EXPTIME", info.exposureSeconds, 2, "[s] exposure time", &status);
  fits.ffpkys_(f, "INSTRUME", instrument, "camera", &status);
  if (info.focalLengthMm > 0)
    fits.ffpkyj_(f, "FOCALLEN", info.focalLengthMm, "[mm] guide scope focal length", &status);
  fits.ffpkys_(f, "IMAGETYP", imageType, "type of frame", &status);
  fits.ffpkys_(f, "SWCREATE", creator, "program that saved the frame", &status);
  fits.ffpdat_(f, &status);
  fits.ffpcom_(f, comment, &status);
  fits.ffppr_(f, TBYTE, 1, guider::kImageBytes, rows.data(), &status);
  LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
  // Asked before the close, which ends the handle; `size` is the buffer's capacity, not the file's
  // length.
  fits.ffghadll_(f, &headStart, &dataStart, &dataEnd, &status);
  if (status != 0) {
    error = fitsError("writing", status);
    // The close gets a status of its own, since it would otherwise start from the failed one. The
    // buffer remains the caller's to free.
    int ignored = 0;
    if (f) fits.ffclos_(f, &ignored);
    std::free(memory);
    return false;
  }
  fits.ffclos_(f, &status);  // pads the data to whole blocks
  // Rounds up to whole blocks: 34560 stays 34560, 34561 becomes 37440.
  std::size_t length = (static_cast<std::size_t>(dataEnd) + kFitsBlock - 1) / kFitsBlock * kFitsBlock;
  if (status != 0 || length > size) {
    error = fitsError("closing", status);
    std::free(memory);
    return false;
  }
  const std::uint8_t* bytes = static_cast<const std::uint8_t*>(memory);
  // `out` is touched only here, so a failure leaves it as it was.
  out.assign(bytes, bytes + length);
  std::free(memory);
  return true;
}

}  // namespace host

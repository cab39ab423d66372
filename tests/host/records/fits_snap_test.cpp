// `zorvath --snap FILE.fits`: the frame as a FITS image, read back with
// cfitsio and compared with the PGM snap of the same frame.
#include <fitsio.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/program/host_options.h"
#include "host/program/snap_mode.h"
#include "host/records/snap.h"
#include "guider/st4_guider.h"
#include "host/records/fits_frame.h"
#include "st4sim/camera.h"
#include "tests/support/rig.h"
#include "tests/support/temp_dir.h"

using testing_support::Rig;
using testing_support::TempDir;

namespace {

// The pixels of a binary PGM, line 0 first.
std::vector<std::uint8_t> pgmPixels(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  in.get();
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A FITS file as cfitsio reads it back.
class FitsFile {
 public:
  explicit FitsFile(const std::string& path) {
    fits_open_diskfile(&f_, path.c_str(), READONLY, &status_);
  }
  ~FitsFile() {
    int ignored = 0;
    if (f_) fits_close_file(f_, &ignored);
  }
  bool ok() const { return f_ && status_ == 0; }
  int status() const { return status_; }

  int bitpix() {
    int b = 0;
    fits_get_img_type(f_, &b, &status_);
    return b;
  }
  std::vector<long> axes() {
    int n = 0;
    fits_get_img_dim(f_, &n, &status_);
    std::vector<long> a(n > 0 ? n : 0);
    if (n > 0) fits_get_img_size(f_, n, a.data(), &status_);
    return a;
  }
  std::vector<std::uint8_t> pixels() {
    std::vector<std::uint8_t> p(guider::kImageBytes);
    int anyNull = 0;
    fits_read_img(f_, TBYTE, 1, guider::kImageBytes, nullptr, p.data(), &anyNull, &status_);
    return p;
  }
  // The keyword's value as a string (quotes taken off), or "<absent>".
  std::string key(const char* name) {
    char value[FLEN_VALUE] = {};
    int s = 0;
    fits_read_key(f_, TSTRING, name, value, nullptr, &s);
    if (s == KEY_NO_EXIST) return "<absent>";
    if (s != 0) return "<error " + std::to_string(s) + ">";
    return value;
  }
  double number(const char* name) {
    double v = -1;
    int s = 0;
    fits_read_key(f_, TDOUBLE, name, &v, nullptr, &s);
    return s == 0 ? v : -1;
  }

 private:
  fitsfile* f_ = nullptr;
  int status_ = 0;
};

host::HostOptions snapTo(const std::string& path, double exposure = 1.0) {
  host::HostOptions o;
  o.snapPath = path;
  o.exposure = exposure;
  return o;
}

TEST(FitsPath, ChosenByTheEndingInAnyCase) {
  struct Case {
    const char* path;
    bool fits;
  } cases[] = {
      {"m.fits", true},    {"m.FITS", true},     {"dir/m.Fit", true},  {"m.fit", true},
      {"m.pgm", false},    {"m", false},         {"m.fits.pgm", false}, {"m.fitsx", false},
      {"fits", false},     {"m.fts", false},
  };
  for (const Case& c : cases) EXPECT_EQ(host::isFitsPath(c.path), c.fits) << c.path;
}

TEST(FitsKeywords, DateAndExposureFigures) {
  EXPECT_EQ(host::fitsUtc(0), "1970-01-01T00:00:00.000");
  EXPECT_EQ(host::fitsUtc(1800000000.5), "2027-01-15T08:00:00.500");
  EXPECT_EQ(host::fitsUtc(59.9996), "1970-01-01T00:01:00.000");  // rounds into the next second
  // The camera takes whole hundredths in 16 bits: the nearest, or none at
  // all for a time it cannot take.
  const struct {
    double seconds;
    long hundredths;
  } cases[] = {{1.0, 100},  {2.5, 250},     {0.29, 29},      {0.294, 29}, {0.296, 30}, {0.01, 1},
               {0.005, 1},  {0.004, 0},     {0.001, 0},      {655.35, 65535}, {655.36, 0}, {0, 0}, {-1, 0}};
  for (const auto& c : cases) EXPECT_EQ(guider::exposureHundredths(c.seconds), c.hundredths) << c.seconds;
}

// A time the camera cannot take is refused before anything is sent; a time
// between hundredths goes out as the nearest, and EXPTIME says what it was.
TEST(FitsSnap, ExposureIsWhatTheCameraWasTold) {
  TempDir dir{"fits"};
  ASSERT_TRUE(dir.enter());
  {
    Rig rig;
    EXPECT_EQ(host::runSnap(snapTo(dir.file("frame.fits"), 0.001), false), 1);
    EXPECT_EQ(rig.err(), std::string("zorvath: ") + host::kExposureRange + "\n");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{});
    EXPECT_TRUE(rig.sent().empty());
  }
  Rig rig;
  ASSERT_EQ(host::runSnap(snapTo(dir.file("frame.fits"), 0.29), false), 0) << rig.err();
  EXPECT_EQ(rig.sim().camera().peek(1, guider::kTimeLow), 29);
  EXPECT_EQ(rig.sim().camera().peek(1, guider::kTimeHigh), 0);
  FitsFile fits(dir.file("frame.fits"));
  ASSERT_TRUE(fits.ok()) << fits.status();
  EXPECT_DOUBLE_EQ(fits.number("EXPTIME"), 0.29);
}

// Where north and east lie is said for the orientation in guider.cfg, as
// the README and --help draw it.
std::string headerOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(2880 * 2, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

TEST(FitsSnap, SameFrameAsThePgmAndTheKeywords) {
  TempDir dir{"fits"};
  ASSERT_TRUE(dir.enter());
  ASSERT_TRUE(dir.write("guider.cfg", "guide scope\n1000 1\n"));
  std::vector<std::uint8_t> pgm;
  {
    Rig rig;
    ASSERT_EQ(host::runSnap(snapTo(dir.file("field.pgm")), false), 0) << rig.err();
    pgm = pgmPixels(dir.file("field.pgm"));
  }
  Rig rig;
  ASSERT_EQ(host::runSnap(snapTo(dir.file("field.fits")), false), 0) << rig.err();
  ASSERT_EQ(pgm, rig.sim().camera().frame());  // the two snaps took the same frame
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"field.fits", "field.pgm", "guider.cfg"}));

  FitsFile fits(dir.file("field.fits"));
  ASSERT_TRUE(fits.ok()) << fits.status();
  EXPECT_EQ(fits.bitpix(), BYTE_IMG);
  EXPECT_EQ(fits.axes(), (std::vector<long>{guider::kChipColumns, guider::kChipLines}));
  std::vector<std::uint8_t> rows = fits.pixels();
  ASSERT_EQ(fits.status(), 0);
  // Row 1 (drawn at the bottom) is line 164; row 165 (the top) is line 0.
  for (int row = 0; row < guider::kChipLines; ++row) {
    const int line = guider::kChipLines - 1 - row;
    ASSERT_TRUE(std::equal(rows.begin() + row * guider::kChipColumns,
                           rows.begin() + (row + 1) * guider::kChipColumns,
                           pgm.begin() + line * guider::kChipColumns))
        << "FITS row " << row + 1;
  }

  const std::string date = fits.key("DATE-OBS");  // virtual calendar: 2027-01-15T08:00:00 at 0 s
  ASSERT_EQ(date.size(), 23u) << date;
  EXPECT_EQ(date.substr(0, 17), "2027-01-15T08:00:");
  EXPECT_LT(std::stod(date.substr(17)), 5.0);  // the exposure starts after the greeting
  EXPECT_DOUBLE_EQ(fits.number("EXPTIME"), 1.0);
  EXPECT_EQ(fits.key("INSTRUME"), "SBIG ST-4");
  EXPECT_DOUBLE_EQ(fits.number("FOCALLEN"), 1000.0);
  EXPECT_EQ(fits.key("IMAGETYP"), "Light Frame");
  EXPECT_EQ(fits.key("SWCREATE"), "zorvath 0.1.0");
  EXPECT_EQ(fits.key("XPIXSZ"), "<absent>");
  EXPECT_EQ(fits.key("YPIXSZ"), "<absent>");
  EXPECT_NE(headerOf(dir.file("field.fits")).find("COMMENT Row 1 is chip line 164: north down, east right (orientation 1)"),
            std::string::npos);
}

TEST(FitsSnap, NoFocalLengthWithoutGuiderCfg) {
  TempDir dir{"fits"};
  ASSERT_TRUE(dir.enter());
  Rig rig;
  ASSERT_EQ(host::runSnap(snapTo(dir.file("frame.FIT"), 0.29), false), 0) << rig.err();
  FitsFile fits(dir.file("frame.FIT"));
  ASSERT_TRUE(fits.ok()) << fits.status();
  EXPECT_EQ(fits.key("FOCALLEN"), "<absent>");
  EXPECT_DOUBLE_EQ(fits.number("EXPTIME"), 0.29);  // what the camera was told
  EXPECT_EQ(fits.key("INSTRUME"), "SBIG ST-4");
  EXPECT_NE(headerOf(dir.file("frame.FIT")).find("COMMENT Row 1 is chip line 164: north and east not known (no orientation 1-4)"),
            std::string::npos);
}

TEST(FitsSnap, FileNameTakenLiterally) {
  // cfitsio gives "[...]" and a leading "!" meanings of their own; the
  // picture goes to exactly the name given, and nothing else is made.
  TempDir dir{"fits"};
  ASSERT_TRUE(dir.enter());
  Rig rig;
  ASSERT_EQ(host::runSnap(snapTo("!frame[1].fits"), false), 0) << rig.err();
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"!frame[1].fits"});
  std::ifstream in(dir.file("!frame[1].fits"), std::ios::binary);
  std::string start(9, '\0');
  in.read(start.data(), 9);
  EXPECT_EQ(start, "SIMPLE  =");
}

TEST(FitsSnap, UnwritablePathFailsBeforeTheExposure) {
  TempDir dir{"fits"};
  Rig rig;
  const std::string file = dir.path() + "/missing/field.fits";
  EXPECT_EQ(host::runSnap(snapTo(file), false), 1);
  EXPECT_EQ(rig.err(), "zorvath: cannot write " + file + ": No such file or directory\n");
  EXPECT_TRUE(rig.sent().empty());
}

}  // namespace

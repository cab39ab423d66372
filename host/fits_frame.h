// The camera's frame as a FITS image, for --snap FILE.fits.
//
// One primary HDU, BITPIX 8, 192 x 165, with the keywords capture programs
// write and viewers and reduction tools read (DATE-OBS, EXPTIME, INSTRUME,
// FOCALLEN, IMAGETYP, SWCREATE). The file is built in memory by cfitsio and
// handed back as bytes, so the snap writes it through the same temporary
// file, fsync and rename as a PGM, and cfitsio never parses the operator's
// path (its extended file-name syntax would give "[", "(" and a leading "!"
// meanings of their own).
//
// Row order: FITS viewers draw row 1 at the bottom. With orientation 1 the
// tracking plan moves position angle 0 (north) toward decreasing y and 90
// (east) toward decreasing x, so the chip's line 0 is the north edge and
// column 0 the east edge. Row 1 of the image is therefore line 164 and row
// 165 is line 0: north up, east left, as the sky looks. The PGM, drawn top
// down, shows the same picture with line 0 on top.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FitsFrameInfo {
  double exposureStart = 0;  // calendar seconds (Unix time, UTC) when the exposure began
  double exposureSeconds = 0;
  int focalLengthMm = 0;     // the guide scope's; 0 or below: not known, FOCALLEN left out
};

// True for a name ending in ".fits" or ".fit", in any case.
bool isFitsPath(const std::string& path);

// "YYYY-MM-DDThh:mm:ss.sss" in UTC for calendar seconds since 1970.
std::string isoUtc(double calendarSeconds);

// The seconds the camera exposes when told `seconds`: it takes whole
// hundredths, truncated, as the driver sends them.
double cameraExposureSeconds(float seconds);

// The focal length from guider.cfg in the current folder (same file and
// rules as start-up: first line skipped, then a decimal integer), or 0 when
// there is no file or no number.
int guideFocalLengthFromConfig();

// Encodes the 192 x 165 frame (`image`: line 0 first, 192 bytes a line) as
// a FITS file. False with `error` set when cfitsio fails.
bool encodeFitsFrame(const std::uint8_t* image, const FitsFrameInfo& info,
                     std::vector<std::uint8_t>& out, std::string& error);

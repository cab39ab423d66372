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
// Row order: FITS viewers draw row 1 at the bottom, so row 1 is the chip's
// line 164 and row 165 its line 0: the viewer shows the picture the right
// way round and the same way up as the PGM (line 0 on top). Where north and
// east lie in it follows the orientation code (console/orientation.h); a
// COMMENT card says so for the code in guider.cfg.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "guider/st4_guider.h"

namespace host {

struct FitsFrameInfo {
  double exposureStart = 0;  // calendar seconds (Unix time, UTC) when the exposure began
  double exposureSeconds = 0;
  int focalLengthMm = 0;     // the guide scope's; 0 or below: not known, FOCALLEN left out
  int orientation = 0;       // guider.cfg's code; not 1-4: north and east not known
};

// True for a name ending in ".fits" or ".fit", in any case.
bool isFitsPath(const std::string& path);

// "YYYY-MM-DDThh:mm:ss.sss" in UTC for calendar seconds since 1970.
std::string fitsUtc(double calendarSeconds);

// The focal length of the guider.cfg read at start-up (only 1-32767 mm is
// one), or 0 when there was no file or no number.
int guideFocalLengthOf(const guider::GuiderConfig& setUp);
// Its orientation code, or 0 when there is none.
int orientationOf(const guider::GuiderConfig& setUp);

// The COMMENT card on the rows: which chip line row 1 is, and where north
// and east lie in the picture for `orientation` (or that they are not known).
std::string rowComment(int orientation);

// Encodes the 192 x 165 frame (`image`: line 0 first, 192 bytes a line) as
// a FITS file. False with `error` set when cfitsio fails.
bool encodeFitsFrame(const std::uint8_t* image, const FitsFrameInfo& info,
                     std::vector<std::uint8_t>& out, std::string& error);

}  // namespace host

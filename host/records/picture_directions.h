// Where north and east lie in a saved picture (x along the columns to the
// right, y down the lines, line 0 on top, as the PGM is drawn and the FITS
// rows are ordered to show it), said in words for an orientation code of
// guider.cfg. The FITS header's COMMENT card and --help both say it this
// way; the directions themselves come from console/orientation.h.
#pragma once

#include <string>

namespace host {

// "north down, east right" for 1. Empty for a code that is not 1-4.
std::string pictureDirections(int orientation);

// The same with the axes each way runs along: "north down (larger y), east
// right (larger x)" for 1. Empty for a code that is not 1-4.
std::string pictureDirectionsWithAxes(int orientation);

}  // namespace host

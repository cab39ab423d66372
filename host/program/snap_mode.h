// `zorvath --snap FILE [--exposure SECONDS]`: one picture from the camera.
//
// Creates the driver as start-up does, exposes, switches to the fast link,
// downloads all 165 lines at full width, returns the link to 9600, destroys
// the driver and saves the frame as a binary PGM, or as a FITS image when
// FILE ends in .fits or .fit (host/records/snap.h says how the file is
// written and which targets are refused). A line of the download that fails
// (its echo lost or wrong, bytes that did not come) is asked for again, up
// to three tries a line. Failures (no answer from the camera, an exposure
// that does not end, a line that failed three times, a path that cannot be
// written) end with a message and status 1. A saved picture is said in one
// line on standard output:
//   saved field.fits: 192 x 165, 1.00 s exposure, 6.2 s download
// A snap cut short (Ctrl-C, SIGTERM, SIGHUP, another signal) leaves no file either, says so
// in one line on the error stream and ends with 130, 143, 129 (or by the
// signal).
#pragma once

#include "guider/st4_guider.h"
#include "host/program/host_options.h"

namespace host {

// Runs on the current machine (COM1 already attached). Returns the exit
// status. Shows a progress bar on the error stream when it is a terminal.
// A FITS picture carries the focal length and orientation of `setUp`, the
// guider.cfg read at start-up.
int runSnap(const host::HostOptions& options, const guider::GuiderConfig& setUp);
// The same, with the progress bar shown or not as told.
int runSnap(const host::HostOptions& options, const guider::GuiderConfig& setUp, bool showProgress);
// The same, with guider.cfg read from the current folder first.
int runSnap(const host::HostOptions& options, bool showProgress);

}  // namespace host

// `zorvath --snap FILE [--exposure SECONDS]`: one picture from the camera.
//
// Creates the driver as start-up does, exposes, switches to the fast link,
// downloads all 165 lines at full width, returns the link to 9600, destroys
// the driver and saves the frame as a binary PGM (P5, 192 x 165, maxval 255),
// or as a FITS image when FILE ends in .fits or .fit (host/fits_frame.h).
// The picture is written to a temporary name beside FILE and renamed when it
// is complete, so a failed snap leaves no file behind. FILE is where the
// path leads: a symbolic link is followed (the picture replaces its target,
// the link stays) and anything there that is not a regular file (a device
// node, a FIFO, a socket, a directory) is refused, untouched. Failures (no answer
// from the camera, an exposure that does not end, a broken download, a path
// that cannot be written) end with a message and status 1. A snap cut short
// (Ctrl-C, SIGTERM, SIGHUP, another signal) leaves no file either, says so
// in one line on the error stream and ends with 130, 143, 129 (or by the
// signal).
#pragma once

#include <string>

#include "host/host_options.h"

// Where the picture for `path` goes: the final file with every symbolic
// link followed, in its directory's real path. False with `error` set
// ("cannot write PATH: REASON") when something there is not a regular file
// or the directory cannot be reached. Nothing is opened or created.
bool pictureTarget(const std::string& path, std::string& target, std::string& error);

// The hundredths of a second the camera is told for an exposure of
// `seconds` (the nearest), or 0 when it cannot take it: it counts them in
// 16 bits, so 0.01 to 655.35 s.
long exposureHundredths(double seconds);
extern const char* const kExposureRange;  // what is said of one it cannot take

// Runs on the current machine (COM1 already attached). Returns the exit
// status. Shows a progress bar on the error stream when it is a terminal.
int runSnap(const HostOptions& options);
// The same, with the progress bar shown or not as told.
int runSnap(const HostOptions& options, bool showProgress);

// `zorvath --snap FILE [--exposure SECONDS]`: one picture from the camera.
//
// Creates the driver as start-up does, exposes, switches to the fast link,
// downloads all 165 lines at full width, returns the link to 9600, destroys
// the driver and saves the frame as a binary PGM (P5, 192 x 165, maxval 255),
// or as a FITS image when FILE ends in .fits or .fit (host/records/fits_frame.h).
// The picture is written to a temporary name beside FILE and renamed when it
// is complete, so a failed snap leaves no file behind. FILE is where the
// path leads: a symbolic link is followed (the picture replaces its target,
// the link stays) and anything there that is not a regular file (a device
// node, a FIFO, a socket, a directory) is refused, untouched. A line of the
// download that fails (its echo lost or wrong, bytes that did not come) is
// asked for again, up to three tries a line. Failures (no answer from the
// camera, an exposure that does not end, a line that failed three times, a
// path that cannot be written) end with a message and status 1. A saved
// picture is said in one line on standard output:
//   saved field.fits: 192 x 165, 1.00 s exposure, 6.2 s download
// A snap cut short (Ctrl-C, SIGTERM, SIGHUP, another signal) leaves no file either, says so
// in one line on the error stream and ends with 130, 143, 129 (or by the
// signal).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "guider/frame.h"
#include "guider/st4_guider.h"
#include "host/program/host_options.h"

namespace host {

// Where the picture for `path` goes: the final file with every symbolic
// link followed, in its directory's real path. False with `error` set
// ("cannot write PATH: REASON") when something there is not a regular file
// or the directory cannot be reached. Nothing is opened or created.
bool pictureTarget(const std::string& path, std::string& target, std::string& error);

// Whether `path` names a picture --snap can save: FILE.pgm, or FILE.fits or
// FILE.fit for FITS, in any case. Anything else (pic.jpg) is a usage error:
// the picture would not be what its name says.
bool isPictureName(const std::string& path);

// exposureHundredths (guider/frame.h) gives the hundredths the camera is
// told for an exposure, 0 for one it cannot take.
extern const char* const kExposureRange;  // what is said of one it cannot take

// Runs on the current machine (COM1 already attached). Returns the exit
// status. Shows a progress bar on the error stream when it is a terminal.
int runSnap(const HostOptions& options);
// The same, with the progress bar shown or not as told.
int runSnap(const HostOptions& options, bool showProgress);

// How a frame taken for the operator shows on the error stream, besides
// the frame (guider/frame.h's takeFrame does the taking).
struct FrameTaking {
  bool showProgress = false;   // the download's progress bar on the error stream
  bool* barMidLine = nullptr;  // when set: true while the bar's line has no line break
  // When set, asked before each line is requested: true stops the download.
  std::function<bool()> stop;
};

// Takes one frame of `hundredths` into the driver's image buffer with
// takeFrame, saying on the error stream when the line stays at 9600 baud
// and drawing the progress bar as told.
guider::FrameResult takeFrameShown(guider::St4Guider& guider, std::uint16_t hundredths,
                                   const FrameTaking& taking, guider::FrameFacts& facts);

// Why a frame did not come, as --snap and the field view say it ("no answer
// from the camera", "the download gave up at line 19 after 3 tries: ...").
// Empty for FrameResult::ok.
std::string frameFailure(guider::FrameResult result, const guider::FrameFacts& facts);

}  // namespace host

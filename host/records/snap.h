// The camera's frame saved as a picture (for --snap, host/program/snap_mode.h),
// and a frame taken for the operator (--snap and V's field view).
//
// The picture is a binary PGM (P5, 192 x 165, maxval 255), or a FITS image
// when its name ends in .fits or .fit (host/records/fits_frame.h). It is
// written to a temporary name beside FILE and renamed when it is complete,
// so a failed snap leaves no file behind. FILE is where the path leads: a
// symbolic link is followed (the picture replaces its target, the link
// stays) and anything there that is not a regular file (a device node, a
// FIFO, a socket, a directory) is refused, untouched.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "guider/frame.h"
#include "guider/st4_guider.h"
#include "pc/machine.h"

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

// The file of one picture: opened before the exposure, so that a target it
// could never replace, or must not, is said before a long wait, and saved
// once the frame has come. Until then only a temporary file beside the
// target exists, and it goes when the picture is discarded, when this is
// destroyed, and when the program ends on the way (the machine's exit
// actions: a Ctrl-Break or a termination does not return to the owner).
class PictureFile {
 public:
  explicit PictureFile(std::string path);
  ~PictureFile();
  PictureFile(const PictureFile&) = delete;
  PictureFile& operator=(const PictureFile&) = delete;

  // Finds where the picture goes (pictureTarget) and creates the temporary
  // file there. False with `error` set ("cannot write PATH: REASON").
  bool open(std::string& error);

  // Writes the 192 x 165 frame (`image`: line 0 first) as the name says,
  // PGM or FITS (with the focal length and orientation from guider.cfg),
  // and puts it in place of the target. False with `error` set; the
  // temporary file then stays until discard().
  bool save(const std::uint8_t* image, double exposureStart, double exposureSeconds,
            const guider::GuiderConfig& setUp, std::string& error);

  void discard();

 private:
  bool writeAll(const std::uint8_t* data, std::size_t n, std::string& error);
  bool commit(std::string& error);

  std::string final_;   // as given, for the messages
  std::string target_;  // where it leads
  std::shared_ptr<std::string> temp_;  // shared with the exit action; empty once settled
  int fd_ = -1;
  pc::ExitActionHandle removeOnTheWayOut_;
};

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

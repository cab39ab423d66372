// zorvath --mount indi://HOST[:PORT]/DEVICE: the comet followed by a mount
// an INDI server drives, with no camera, no COM1 and no guider.cfg. The
// follower (mount/follower.h) sends the pulses; this is its program: the
// options it takes and refuses, the connection, the screen in the manner
// of the tracking screen, the --log rows and the --trace of the exchange.
#pragma once

#include <string>

#include "host/program/host_options.h"

namespace host {

// The options --mount refuses (a real mount lives now, and has no camera)
// and needs (the comet's motion). False with `error` set.
bool checkMountOptions(const HostOptions& options, std::string& error);

// --help's part for mount mode.
const char* mountUsage();

// The whole mount mode; the program's exit status: 0 after a stop asked
// with a key, 128 + N after signal N asked it, 1 when the mount could not
// be reached or followed, 2 for a motion file refused.
int runMountMode(HostOptions& options);

}  // namespace host

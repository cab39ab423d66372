// `zorvath --snap FILE`: expose, download the whole chip and save it as a
// binary PGM picture.
#pragma once

#include "console/host_options.h"

// Runs on the current machine (COM1 already attached). Returns the exit status.
int runSnap(const HostOptions& options);

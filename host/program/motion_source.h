// The comet's motion source the options ask for: an orbit from --elements
// (with --object and --site) or a Horizons table from --horizons. Built
// before anything starts, so that a bad file ends the program with one
// message and nothing on the screen. A motion typed with --comet or
// --comet-rates is a source of its own (typedMotionSource).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/program/host_options.h"
#include "motion/motion.h"

namespace host {

// Reads the file the options name and builds its source into `source`
// (left empty when the options name none). Returns 0, or the exit status
// with `error` set: 1 for a file that cannot be read, 2 for one whose
// content is refused (a broken line, no comet or several matching
// --object, a table not in UT or without rates).
int loadMotionSource(const host::HostOptions& options, std::unique_ptr<motion::Source>& source, std::string& error);

// The motion typed with --comet (a motion::TypedSource) or --comet-rates
// (a motion::RatesSource); empty when the options give neither.
std::unique_ptr<motion::Source> typedMotionSource(const host::HostOptions& options);

// The same check the start-up makes: that `source` has a motion at
// `utcSeconds` (a table's span, an orbit PAL can work out). 2 with `error`
// set when it has none, else 0.
int checkMotionAt(const motion::Source& source, double utcSeconds, std::string& error);

// The simulated camera's comet for a source that knows its places
// (st4sim::SimConfig::cometPlace): its place at `startUtc` seen about
// where it is at a process time (UTC `utcAtZero` + seconds), arcseconds
// east and north on the tangent plane. Empty when the source has no place
// at `startUtc`.
std::function<bool(double seconds, double& east, double& north)> simCometPlace(const motion::Source& source,
                                                                              double utcAtZero, double startUtc);

}  // namespace host

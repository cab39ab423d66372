// The real machine's time zone, behind console::LocalTime: localtime_r on
// the process's TZ.
#pragma once

#include "console/local_time.h"

namespace host {

// The process's one.
const console::LocalTime& localTime();

}  // namespace host

// The programs' names and version as --version prints them and as the
// pictures zorvath saves name their maker.
#pragma once

#define ZORVATH_VERSION_NUMBER "0.1.0"

namespace host {

inline constexpr const char* kProgramVersion = "zorvath " ZORVATH_VERSION_NUMBER;
// st4sim comes with zorvath and carries its version.
inline constexpr const char* kSimulatorVersion = "st4sim (zorvath) " ZORVATH_VERSION_NUMBER;

}  // namespace host

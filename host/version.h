// The program's name and version as --version prints it and as the pictures
// it saves name their maker.
#pragma once

inline constexpr const char* kProgramVersion = "zorvath 0.1.0";

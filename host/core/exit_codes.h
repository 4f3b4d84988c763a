#pragma once
// Exit codes of the host itself, beside the program's own.

namespace host {

inline constexpr int kExitUsage = 64;        // a bad option
inline constexpr int kExitNoInput = 66;      // the drive folder or the music cannot be read
inline constexpr int kExitNoDisplay = 69;    // no window can be opened, or the build has none
inline constexpr int kExitFault = 70;        // the program did what the machine cannot do
inline constexpr int kExitCannotWrite = 73;  // an output file of the host's cannot be written
inline constexpr int kExitTimeLimit = 124;

}  // namespace host

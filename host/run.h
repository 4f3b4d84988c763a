#pragma once
// Assembles the emulated PC (machine, DOS, resident player, front end) and runs the intro on it.

#include <filesystem>
#include <optional>

#include "host/options.h"

namespace host {

// Exit codes of the host itself, beside the program's own.
inline constexpr int kExitUsage = 64;        // a bad option
inline constexpr int kExitNoInput = 66;      // the drive folder or the music cannot be read
inline constexpr int kExitNoDisplay = 69;    // no window can be opened
inline constexpr int kExitFault = 70;        // the program did what the machine cannot do
inline constexpr int kExitCannotWrite = 73;  // an output file of the host's cannot be written
inline constexpr int kExitTimeLimit = 124;

// The built-in drive beside the binary: data/drive in the build tree, or
// share/ruvadoru/drive in an installed tree.
std::optional<std::filesystem::path> FindBuiltInDrive(const std::filesystem::path& executable);

int Run(const Options& options, const std::filesystem::path& executable);

}  // namespace host

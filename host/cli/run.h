#pragma once
// The host program: the options turned into the assembly's configuration and a front end, and
// the intro run on them.

#include <filesystem>
#include <optional>

#include "host/cli/options.h"
#include "host/core/exit_codes.h"

namespace host {

// The built-in drive beside the binary: data/drive in the build tree, or
// share/ruvadoru/drive in an installed tree.
std::optional<std::filesystem::path> FindBuiltInDrive(const std::filesystem::path& executable);

int Run(const Options& options, const std::filesystem::path& executable);

}  // namespace host

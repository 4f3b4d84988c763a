#pragma once
// DOS file names: what a program may pass to open, and how a host folder's names look to DOS.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "dos/error.h"

namespace dos {

// The DOS form of a name, "NAME.EXT" (or "NAME") in upper case; nullopt with the refusal when
// it is no single 8.3 name: error 3 for a drive, a path separator, "." or "..", error 2 for
// anything else (too long, wildcards, characters DOS does not allow, empty).
std::optional<std::string> ToDosName(std::string_view name, Error& refusal);

// The name in the host folder that the DOS name `wanted` (as ToDosName gives it) stands for: of
// several host names that are the same DOS name, the one in DOS's own case, else the first in
// byte order; empty when there is none. False when the folder cannot be read (errno says why).
bool FindHostName(const std::filesystem::path& folder, const std::string& wanted,
                  std::string& host_name);

}  // namespace dos

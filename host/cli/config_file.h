#pragma once
// The configuration files: the options a user wants on every run, one a line (see
// ReadConfiguration), under the command line's.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/cli/options.h"

namespace host {

// The files in the order they are read, each over the one before: /etc/ruvadoru.conf, then
// $XDG_CONFIG_HOME/ruvadoru/ruvadoru.conf, or ~/.config/ruvadoru/ruvadoru.conf without it.
// Null or empty variables are left out, and so is a relative XDG_CONFIG_HOME, as the XDG base
// directories have it.
std::vector<std::filesystem::path> ConfigurationFiles(const char* xdg_config_home,
                                                      const char* home);

// The settings of those of `files` that exist, each file's over the ones before; nullopt, with
// `error` naming the file (and its line), for one that cannot be read or has a bad line.
std::optional<std::vector<Setting>> ReadConfigurationFiles(
    const std::vector<std::filesystem::path>& files, std::string& error);

}  // namespace host

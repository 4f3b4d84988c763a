#include "host/cli/config_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace host {

namespace {

// A configuration is a few lines: more is not one.
constexpr std::uintmax_t kLargestFile = 1 << 20;

}  // namespace

std::vector<std::filesystem::path> ConfigurationFiles(const char* xdg_config_home,
                                                      const char* home) {
  std::vector<std::filesystem::path> files{"/etc/ruvadoru.conf"};
  if (xdg_config_home && xdg_config_home[0] == '/')
    files.push_back(std::filesystem::path(xdg_config_home) / "ruvadoru" / "ruvadoru.conf");
  else if (home && home[0])
    files.push_back(std::filesystem::path(home) / ".config" / "ruvadoru" / "ruvadoru.conf");
  return files;
}

std::optional<std::vector<Setting>> ReadConfigurationFiles(
    const std::vector<std::filesystem::path>& files, std::string& error) {
  std::vector<Setting> settings;
  for (const auto& file : files) {
    std::error_code ec;
    const auto status = std::filesystem::status(file, ec);
    // Not there, or behind a folder this user cannot search (another user's home, as under
    // su): nothing to read. A file there that cannot be read is said.
    if (ec || status.type() == std::filesystem::file_type::not_found) continue;
    // A FIFO would block the start for ever, a folder read as empty.
    if (!std::filesystem::is_regular_file(status)) {
      error = Quoted(file.string()) + ": not a regular file";
      return std::nullopt;
    }
    if (std::filesystem::file_size(file, ec) > kLargestFile) {
      error = Quoted(file.string()) + ": larger than a configuration file (1 MiB)";
      return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      error = Quoted(file.string()) + ": " + std::strerror(errno);
      return std::nullopt;
    }
    const std::string text(std::istreambuf_iterator<char>(in), {});
    const auto own = ReadConfiguration(text, file.string(), error);
    if (!own) return std::nullopt;
    settings = Overlay(settings, *own);
  }
  return settings;
}

}  // namespace host

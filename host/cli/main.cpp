// ruvadoru: the intro on an emulated VGA PC.

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "demovt/music.h"
#include "host/cli/config_file.h"
#include "host/cli/options.h"
#include "host/cli/run.h"
#ifdef RUVADORU_HAS_WINDOW
#include "host/window/window_front_end.h"
#endif

namespace {

// A descriptor 0-2 that the host was started without would be taken by the next file it opens
// (the X connection, a WAV), which would then receive what was meant for the stream. Each is
// held by /dev/null, opened the other way round, so that a read or write on it still fails as
// on a closed descriptor (EBADF).
void HoldClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF)
      ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
}

// The settings of the configuration files under the command line's, unless it says --no-config.
std::optional<std::vector<host::Setting>> SettingsInForce(const std::vector<std::string>& args,
                                                          std::string& error) {
  const auto command_line = host::ReadCommandLine(args, error);
  if (!command_line) return std::nullopt;
  if (std::any_of(command_line->begin(), command_line->end(), [](const host::Setting& s) {
        return s.option->name == std::string("no-config");
      }))
    return command_line;
  const auto files = host::ReadConfigurationFiles(
      host::ConfigurationFiles(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")), error);
  if (!files) return std::nullopt;
  return host::Overlay(*files, *command_line);
}

bool Print(const std::string& text, const char* what) {
  if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "ruvadoru: cannot write %s: %s\n", what, std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  HoldClosedStandardStreams();
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  const auto settings = SettingsInForce(args, error);
  const auto options = settings ? host::OptionsFrom(*settings, error) : std::nullopt;
  if (!options) {
    std::fprintf(stderr, "ruvadoru: %s (see --help)\n", error.c_str());
    return host::kExitUsage;
  }
  if (options->help) return Print(host::kUsage, "the help text") ? 0 : host::kExitCannotWrite;
  if (options->print_config)
    return Print(host::ConfigurationText(*settings), "the settings") ? 0 : host::kExitCannotWrite;
  if (options->version) {
    std::printf("ruvadoru %s\n", RUVADORU_VERSION);
#ifdef RUVADORU_HAS_WINDOW
    std::printf("SDL %s\n", host::SdlVersion().c_str());
#endif
    std::printf("libxmp %s\n", demovt::XmpVersion().c_str());
    return 0;
  }
  std::error_code ec;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) executable = std::filesystem::absolute(argv[0]);
  return host::Run(*options, executable);
}

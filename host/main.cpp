// ruvadoru: the intro on an emulated VGA PC.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "demovt/music.h"
#include "host/options.h"
#include "host/run.h"
#include "host/window/window_front_end.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  const auto options = host::ParseOptions(args, error);
  if (!options) {
    std::fprintf(stderr, "ruvadoru: %s (see --help)\n", error.c_str());
    return host::kExitUsage;
  }
  // Looked at only after the whole line has parsed, so a bad option beside --help still ends in
  // the usage error.
  if (options->help) {
    std::fputs(host::kUsage, stdout);
    return 0;
  }
  if (options->version) {
    std::printf("ruvadoru %s\nSDL %s\nlibxmp %s\n", RUVADORU_VERSION, host::SdlVersion().c_str(),
                demovt::XmpVersion().c_str());
    return 0;
  }
  std::error_code ec;
  // The link names the running binary whatever argv[0] holds. If it cannot be read, argv[0] is
  // resolved against the current folder instead.
  auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) executable = std::filesystem::absolute(argv[0]);
  return host::Run(*options, executable);
}

// ruvadoru: the intro on an emulated VGA PC.

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "demovt/music.h"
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

}  // namespace

int main(int argc, char** argv) {
  HoldClosedStandardStreams();
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  const auto options = host::ParseOptions(args, error);
  if (!options) {
    std::fprintf(stderr, "ruvadoru: %s (see --help)\n", error.c_str());
    return host::kExitUsage;
  }
  if (options->help) {
    if (std::fputs(host::kUsage, stdout) < 0 || std::fflush(stdout) != 0) {
      std::fprintf(stderr, "ruvadoru: cannot write the help text: %s\n", std::strerror(errno));
      return host::kExitCannotWrite;
    }
    return 0;
  }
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

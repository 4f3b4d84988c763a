// The window is a module the program loads only to open a window: a run without one maps no SDL,
// and a program without its module says so in one line instead of opening nothing silently.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// What the dynamic loader says it loads (LD_DEBUG=libs) while the program runs with `args`.
std::string LibrariesLoaded(const fs::path& dir, const std::vector<std::string>& args) {
  const pid_t pid = e2e::StartProgram(RUVADORU_BINARY, args, dir / "out", dir / "loader",
                                      [] { setenv("LD_DEBUG", "libs", 1); });
  EXPECT_EQ(e2e::WaitForExit(pid), 0);
  return e2e::ReadFile(dir / "loader");
}

TEST(WindowModule, ARunWithoutAWindowMapsNoSdl) {
  const test_support::TempFolder folder;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--headless", "--keys", "esc@1"}, {"--help"}}) {
    const std::string loaded = LibrariesLoaded(folder.path(), args);
    EXPECT_NE(loaded.find("libxmp"), std::string::npos) << "LD_DEBUG said nothing: " << loaded;
    EXPECT_EQ(loaded.find("libSDL2"), std::string::npos) << args[0];
    EXPECT_EQ(loaded.find("ruvadoru-window.so"), std::string::npos) << args[0];
  }
  // --version names the SDL in use, which takes the module.
  const std::string loaded = LibrariesLoaded(folder.path(), {"--version"});
  EXPECT_NE(loaded.find("libSDL2"), std::string::npos);
}

TEST(WindowModule, AProgramWithoutItsModuleSaysSoInOneLine) {
  const test_support::TempFolder folder;
  const fs::path alone = folder.path() / "alone";
  fs::create_directory(alone);
  const std::string program = (alone / "ruvadoru").string();
  fs::copy_file(RUVADORU_BINARY, program);
  const std::string drive =
      (fs::path(RUVADORU_BINARY).parent_path() / ".." / "data" / "drive").string();
  const std::string missing = "the window cannot be loaded: no ruvadoru-window.so beside " +
                              program + " or in " + (folder.path() / "libexec/ruvadoru").string();

  const fs::path err = folder.path() / "err";
  EXPECT_EQ(
      e2e::WaitForExit(e2e::StartProgram(program.c_str(), {"--drive", drive, "--keys", "esc@1"},
                                         folder.path() / "out", err)),
      69);
  const std::string said = e2e::ReadFile(err);
  EXPECT_EQ(said, "ruvadoru: cannot open a window (" + missing +
                      "); use --headless to run without one\n");

  EXPECT_EQ(e2e::WaitForExit(
                e2e::StartProgram(program.c_str(), {"--version"}, folder.path() / "out", err)),
            0);
  EXPECT_NE(e2e::ReadFile(folder.path() / "out").find("SDL unknown: " + missing + "\n"),
            std::string::npos)
      << e2e::ReadFile(folder.path() / "out");

  // Headless, it runs as ever.
  EXPECT_EQ(e2e::WaitForExit(e2e::StartProgram(program.c_str(),
                                               {"--drive", drive, "--headless", "--keys", "esc@1"},
                                               folder.path() / "out", err)),
            0)
      << e2e::ReadFile(err);
}

}  // namespace

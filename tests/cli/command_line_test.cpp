// The command line and the configuration files through the real binary, with HOME and
// XDG_CONFIG_HOME in a temporary folder.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/program.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

class CommandLine : public ::testing::Test {
 protected:
  // `xdg`: XDG_CONFIG_HOME is the folder's xdg; otherwise it is unset and HOME is the folder.
  e2e::Result Run(const std::vector<std::string>& args, bool xdg = true) {
    const fs::path out = dir_ / "out", err = dir_ / "err";
    const std::string home = dir_.string(), config = (dir_ / "xdg").string();
    const pid_t pid = e2e::StartProgram(RUVADORU_BINARY, args, out, err, [&] {
      setenv("HOME", home.c_str(), 1);
      if (xdg)
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
      else
        unsetenv("XDG_CONFIG_HOME");
    });
    const int exit_code = e2e::WaitForExit(pid);
    return {exit_code, e2e::ReadFile(out), e2e::ReadFile(err)};
  }
  // The configuration file under XDG_CONFIG_HOME, or under HOME's .config.
  fs::path Configure(const std::string& text, bool xdg = true) {
    const fs::path file = dir_ / (xdg ? "xdg" : ".config") / "ruvadoru" / "ruvadoru.conf";
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
    return file;
  }
  // The width of the PNG the run's --shot-look wrote, from its header; 0 without one.
  std::uint32_t ShotWidth() {
    const std::string png = e2e::ReadFile(dir_ / "a.png");
    if (png.size() < 24) return 0;
    std::uint32_t width = 0;
    for (int i = 16; i < 20; ++i) width = width << 8 | static_cast<unsigned char>(png[i]);
    fs::remove(dir_ / "a.png");
    return width;
  }
  std::vector<std::string> ShotLook() const {
    return {"--headless", "--until", "0.6", "--shot-look", "0.5:" + (dir_ / "a.png").string()};
  }

  test_support::TempFolder folder_;
  const fs::path& dir_ = folder_.path();
};

TEST_F(CommandLine, GnuConventions) {
  auto args = ShotLook();
  args.insert(args.end(), {"--scale=2", "--"});
  EXPECT_EQ(Run(args).exit_code, 124);
  EXPECT_EQ(ShotWidth(), 1280u);
  const e2e::Result typo = Run({"--headles"});
  EXPECT_EQ(typo.exit_code, 64);
  EXPECT_EQ(typo.err,
            "ruvadoru: unknown option '--headles'; did you mean --headless? (see --help)\n");
  const e2e::Result twice = Run({"--record", "x.mkv", "--wav", "x.mkv"});
  EXPECT_EQ(twice.exit_code, 64);
  EXPECT_EQ(twice.err, "ruvadoru: --record and --wav both write 'x.mkv' (see --help)\n");
  const e2e::Result version = Run({"-V"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out.rfind("ruvadoru ", 0), 0u) << version.out;
}

TEST_F(CommandLine, TheConfigurationIsUsedAndTheCommandLineOverridesIt) {
  for (const bool xdg : {true, false}) {
    const fs::path file = Configure("# bigger\nscale = 2\nlook = crt\n", xdg);
    EXPECT_EQ(Run(ShotLook(), xdg).exit_code, 124);
    EXPECT_EQ(ShotWidth(), 1280u) << file;
    auto args = ShotLook();
    args.insert(args.end(), {"--scale", "1"});
    EXPECT_EQ(Run(args, xdg).exit_code, 124);
    EXPECT_EQ(ShotWidth(), 640u);
    EXPECT_EQ(Run({"--print-config", "--border", "--scale=3"}, xdg).out,
              "look = crt\nborder\nscale = 3\n");
    fs::remove(file);
  }
}

TEST_F(CommandLine, ABadLineNamesTheFileAndTheLine) {
  const fs::path file = Configure("scale = 2\nscael = 3\n");
  const e2e::Result r = Run({"--help"});
  EXPECT_EQ(r.exit_code, 64);
  EXPECT_EQ(r.err, "ruvadoru: " + file.string() +
                       ":2: unknown option 'scael'; did you mean scale? (see --help)\n");
  EXPECT_EQ(r.out, "");
  // --no-config reads no file.
  EXPECT_EQ(Run({"--no-config", "--print-config", "--border"}).out, "border\n");
  Configure("scale = 0\n");
  EXPECT_EQ(Run({"--print-config"}).err,
            "ruvadoru: " + file.string() +
                ":1: bad scale '0': expected a whole number from 1 to 16 "
                "(see --help)\n");
}

}  // namespace

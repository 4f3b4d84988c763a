// The command line and the configuration files through the real binary, with HOME and
// XDG_CONFIG_HOME in a temporary folder.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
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

// What the program refuses before it runs: one line, exit code 64, and no file written. The
// cases of a headless run that would never end, two outputs on one file or one output twice,
// settings of something the run does not have, and values whose control characters must not
// reach the terminal.
TEST_F(CommandLine, RefusedBeforeTheRunWithOneLine) {
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"--headless"},
       "a headless run never ends without --until (or a scripted esc or ctrl-break)"},
      {{"--headless", "--wav", "w.wav", "--keys", "a@1"},
       "a headless run never ends without --until (or a scripted esc or ctrl-break)"},
      {{"--headless", "--record", "x.mkv", "--keys", "esc-@2"},
       "a headless recording never ends without --until (or a scripted esc or ctrl-break)"},
      {{"--record", "x.mkv", "--wav", "x.mkv"}, "--record and --wav both write 'x.mkv'"},
      {{"--headless", "--until", "1", "--wav", "x.wav", "--shot", "0.5:x.wav"},
       "bad shot 'x.wav': a shot is PNG, and its name ends in .png"},
      {{"--headless", "--until", "1", "--record", "x.mkv", "--record", "y.mkv"},
       "option --record given twice: it takes one value"},
      {{"--headless", "--until", "1", "--wav", "x.wav", "--wav=y.wav"},
       "option --wav given twice: it takes one value"},
      {{"--headless", "--until", "1", "--record-size", "640x480"},
       "--record-size sets the recording, and a headless run without --record has none"},
      {{"--headless", "--until", "1", "--record-fps", "60"},
       "--record-fps sets the recording, and a headless run without --record has none"},
      {{"--headless", "--until", "1", "--record-lossless"},
       "--record-lossless sets the recording, and a headless run without --record has none"},
      {{"--headless", "--until", "1", "--fullscreen"},
       "--fullscreen starts the window in full screen: there is none with --headless"},
      {{"--headless", "--until", "1", "--capture-dir", "d"},
       "--capture-dir is where the window's capture keys write: there is none with --headless"},
      {{"--look", "a\nb\x1b[31m"}, "bad look 'a\\nb\\x1b[31m': expected sharp, smooth or crt"},
      {{"--headless", "--keys", "\x07@1"}, "unknown key '\\x07'"},
      {{"--shot", "1:x\r.png", "--shot", "2:x\r.png"}, "--shot and --shot both write 'x\\x0d.png'"},
  };
  for (const auto& c : cases) {
    const e2e::Result r = Run(c.args);
    EXPECT_EQ(r.exit_code, 64) << c.says;
    EXPECT_EQ(r.err, "ruvadoru: " + c.says + " (see --help)\n");
    EXPECT_EQ(r.out, "");
    for (const char* file : {"x.mkv", "y.mkv", "x.wav", "y.wav", "w.wav"})
      EXPECT_FALSE(fs::exists(file)) << file;
  }
}

// Repeated scripted keys are all taken, in time order, however many (50,000 took half a minute
// when each one sorted the list again; bench/cli times it).
TEST_F(CommandLine, FiftyThousandKeysAreAllTaken) {
  std::vector<std::string> args = {"--no-config", "--print-config"};
  for (int i = 0; i < 50'000; ++i) args.push_back("--keys=a@" + std::to_string(50'000 - i));
  const e2e::Result r = Run(args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 50'000);
  EXPECT_EQ(r.out.rfind("keys = a@50000\nkeys = a@49999\n", 0), 0u);
}

#ifdef RUVADORU_HAS_RECORD
// --record names the file it wrote, and --record-quality reaches the encoder: less detail, a
// smaller file of the same run.
TEST_F(CommandLine, ARecordingSaysItsFileAndItsQualitySetsItsSize) {
  std::uintmax_t sizes[2] = {};
  const char* qualities[2] = {"low", "high"};
  for (int i = 0; i < 2; ++i) {
    const std::string file = (dir_ / (std::string(qualities[i]) + ".mp4")).string();
    const e2e::Result r = Run({"--no-config", "--headless", "--keys", "esc@1", "--record", file,
                               "--record-size", "640x480", "--record-quality", qualities[i]});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "ruvadoru: wrote " + file + "\n");
    sizes[i] = fs::file_size(file);
  }
  EXPECT_LT(sizes[0] * 4, sizes[1] * 3) << sizes[0] << " " << sizes[1];
}
#endif

}  // namespace

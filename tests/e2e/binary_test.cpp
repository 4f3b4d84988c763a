// The real binary, headless: its standard output, exit codes and captures.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/pcx_fixture.h"
#include "tests/support/program.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

using e2e::ReadFile;
using e2e::Result;

class Binary : public ::testing::Test {
 protected:
  // Runs the binary with standard output and error to files; `sigint_at` sends it SIGINT once
  // its virtual clock has passed that many seconds.
  Result Run(std::vector<std::string> args, double sigint_at = 0) {
    const fs::path out = dir_ / "out", err = dir_ / "err";
    std::optional<e2e::WavClock> clock;
    if (sigint_at > 0) {
      clock.emplace(dir_ / "clock.wav");
      for (const std::string& a : clock->Args()) args.push_back(a);
    }
    const pid_t pid = e2e::StartProgram(RUVADORU_BINARY, args, out, err);
    if (clock) {
      EXPECT_TRUE(clock->ReachedSecond(sigint_at)) << "the run never got there";
      kill(pid, SIGINT);
      EXPECT_TRUE(clock->Drain());
    }
    const int exit_code = e2e::WaitForExit(pid);
    return {exit_code, ReadFile(out), ReadFile(err)};
  }

  test_support::TempFolder folder_;
  const fs::path& dir_ = folder_.path();
};

TEST_F(Binary, AFullRunWritesThe132BytesAndEndsWith0) {
  const Result r = Run({"--headless", "--keys", "esc@2", "--until", "30"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "Synking music, please wait 1/2 secondBrindo&tavik cont. to quillbo!\r\n"
            "Plume code by brindo & tavik live without sleep in 38 hours!!\r\n");
  EXPECT_EQ(r.out.size(), 132u);
}

TEST_F(Binary, VersionNamesTheProgramAndItsLibraries) {
  const Result r = Run({"--version"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(std::regex_match(r.out, std::regex("ruvadoru [0-9.]+\nSDL 2\\.[0-9]+\\.[0-9]+\n"
                                                 "libxmp [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << r.out;
}

TEST_F(Binary, WithoutThePlayerOneLineAndExit1) {
  const Result r = Run({"--headless", "--no-player"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "Install Demo-Vt first, schmuckhead\r\n");
}

TEST_F(Binary, ExitCodesOfTheHostAndTheProgram) {
  const struct {
    std::vector<std::string> args;
    int exit_code;
    const char* says;  // on standard error
  } cases[] = {
      {{"--headless", "--keys", "esc-@1,a@1.2", "--until", "3"}, 124, "still running at 3.000 s"},
      {{"--headless", "--keys", "ctrl-break@1.5"}, 255, ""},
      {{"--bogus"}, 64, "unknown option '--bogus'"},
      {{"--headless", "--until", "1", "--music", "/nonexistent/song.xm"},
       66,
       "/nonexistent/song.xm"},
      {{"--headless", "--until", "1", "--drive", "/nonexistent/drive"}, 66, "/nonexistent/drive"},
  };
  for (const auto& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args.back() << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
}

// Ctrl+C in the terminal is Ctrl-Break for DOS: the frame loop ends with 255, what was buffered
// is written and nothing more.
TEST_F(Binary, SigintIsCtrlBreak) {
  const Result r = Run({"--headless", "--until", "1000"}, 2);  // in the frame loop
  EXPECT_EQ(r.exit_code, 255) << r.err;
  EXPECT_EQ(r.out, "Synking music, please wait 1/2 secondBrindo&tavik cont. to quillbo!\r\n");
}

// The same inputs give the same frames, bit for bit: virtual time alone drives the machine.
TEST_F(Binary, RunsAreDeterministic) {
  std::string shots[2];
  for (int run = 0; run < 2; ++run) {
    const fs::path png = dir_ / ("run" + std::to_string(run) + ".png");
    ASSERT_EQ(Run({"--headless", "--keys", "esc@3", "--shot", "2.37:" + png.string()}).exit_code,
              0);
    shots[run] = ReadFile(png);
  }
  EXPECT_FALSE(shots[0].empty());
  EXPECT_EQ(shots[0], shots[1]);
}

// With --console a file still gets exactly the program's bytes, and the closing line is on the
// closing screen, where without it the screen stays empty.
TEST_F(Binary, TheConsoleToAFileShowsTheTextsAndWritesTheBytes) {
  std::string closing[2];
  for (const bool console : {false, true}) {
    const fs::path png = dir_ / "closing.png";
    std::vector<std::string> args = {"--headless", "--keys", "esc@2", "--shot",
                                     "2.5:" + png.string()};
    if (console) args.push_back("--console");
    const Result r = Run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out.size(), 132u) << console;
    closing[console] = ReadFile(png);
  }
  EXPECT_FALSE(closing[1].empty());
  EXPECT_NE(closing[0], closing[1]);
}

// A picture that cannot show as intended gets one warning line, and the intro runs as on DOS.
TEST_F(Binary, APictureThatCannotShowGetsOneWarningLine) {
  using namespace pcx_fixture;
  const fs::path drive = dir_ / "drive";
  const Bytes photo_png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13};
  const fs::path outside = dir_ / "photo.png";
  std::ofstream(outside, std::ios::binary)
      .write(reinterpret_cast<const char*>(photo_png.data()),
             static_cast<std::streamsize>(photo_png.size()));
  Bytes lamps_only(64000, 5);
  std::fill_n(lamps_only.begin(), 3, 1);
  const struct {
    const char* what;
    Bytes file;  // empty: no picture at all, or the link
    const char* says;
    std::optional<fs::path> link = {};  // RUVADORU.PCX a link to this
  } cases[] = {
      {"no colour 0", Concat({Header({}), Encode(lamps_only), {0x0c}, TestPalette()}),
       "has no pixel of colour 0"},
      // DOS refuses a link out of the drive, and the check never looks at what it points to.
      {"a link out of the drive", {}, "is a link out of the drive", outside},
      {"640x480",
       Concat({Header({.xmax = 639, .ymax = 479}),
               Encode(Bytes(640 * 480, 5)),
               {0x0c},
               TestPalette()}),
       "is 640x480, not 320x200"},
      {"a PNG renamed", photo_png, "is not PCX but a PNG picture"},
      {"missing", {}, "has no RUVADORU.PCX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(drive);
    fs::create_directory(drive);
    if (c.link) fs::create_symlink(*c.link, drive / "RUVADORU.PCX");
    if (!c.file.empty())
      std::ofstream(drive / "RUVADORU.PCX", std::ios::binary)
          .write(reinterpret_cast<const char*>(c.file.data()),
                 static_cast<std::streamsize>(c.file.size()));
    const Result r = Run({"--headless", "--keys", "esc@2", "--drive", drive.string()});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out.size(), 132u);
    EXPECT_TRUE(r.err.starts_with("ruvadoru: warning: ")) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
  // The built-in picture shows as intended: no warning.
  EXPECT_EQ(Run({"--headless", "--keys", "esc@2"}).err, "");
}

TEST_F(Binary, ShotsAreFramesOfTheMode) {
  const fs::path intro = dir_ / "intro.png", text = dir_ / "text.png";
  const Result r = Run({"--headless", "--keys", "esc@2", "--shot", "1.5:" + intro.string(),
                        "--shot", "2.5:" + text.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Width and height from the PNG's header.
  auto size_of = [](const fs::path& png) {
    const std::string bytes = ReadFile(png);
    auto be32 = [&](std::size_t at) {
      return static_cast<unsigned char>(bytes[at]) << 24 |
             static_cast<unsigned char>(bytes[at + 1]) << 16 |
             static_cast<unsigned char>(bytes[at + 2]) << 8 |
             static_cast<unsigned char>(bytes[at + 3]);
    };
    return bytes.size() > 24 && bytes.compare(1, 3, "PNG") == 0 ? std::pair(be32(16), be32(20))
                                                                : std::pair(0, 0);
  };
  EXPECT_EQ(size_of(intro), std::pair(640, 400));
  EXPECT_EQ(size_of(text), std::pair(720, 400));
}

}  // namespace

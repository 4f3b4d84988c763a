// The window's capture keys on the real program, on an X server of the test's own: each key's
// file appears under its number, the title says what is recorded, and the pause stops the
// emulated clock and the music until it is pressed again.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/decoded.h"
#include "tests/support/program.h"
#include "tests/support/x_screen.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each key on its own, a moment apart, as a person presses them.
bool Keys(const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    if (!window_test::Shell("xdotool key --delay 0 " + key)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  return true;
}

// The title of the program's window; `program`: which one, when there are several.
std::string Title(pid_t program = 0) {
  const fs::path out = fs::temp_directory_path() / ("ruvadoru-title-" + std::to_string(getpid()));
  const std::string which = program ? "--all --pid " + std::to_string(program) + " " : "";
  window_test::Shell("xdotool search " + which + "--name '^ruvadoru' getwindowname > " +
                     out.string());
  std::string title = ReadFile(out);
  fs::remove(out);
  while (!title.empty() && title.back() == '\n') title.pop_back();
  return title;
}

// Whether `holds` comes true within 20 s: the machine may be busy.
template <typename Holds>
bool Eventually(Holds holds) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The title once it is `expected`, or as it stands when that did not come.
std::string TitleOnce(const std::string& expected, pid_t program = 0) {
  std::string title;
  Eventually([&] { return (title = Title(program)) == expected; });
  return title;
}

// The file being written in a folder (OutputFile's temporary beside the name), by its extension.
std::uintmax_t SizeWritten(const fs::path& dir, const std::string& extension) {
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename();
    if (name.front() == '.' && name.find(extension + ".") != std::string::npos)
      return entry.file_size();
  }
  return 0;
}

TEST(CaptureKeys, FilesAppearAndThePauseStopsTheClockAndTheMusic) {
  const fs::path dir = fs::temp_directory_path() / ("ruvadoru-keys-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "caps");
  fs::create_directories(dir / "caps" / "ruvadoru-0001.png");  // taken: the shot is number 2
  window_test::Xvfb xvfb(1024, 768);
  ASSERT_TRUE(xvfb.running()) << "Xvfb (package xvfb) did not start";
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const pid_t program =
      e2e::StartProgram(RUVADORU_BINARY,
                        {"--scale", "1", "--capture-dir", (dir / "caps").string(), "--timing-log",
                         (dir / "timing").string(), "--keys", "esc@7"},
                        dir / "out", dir / "err");
  ASSERT_TRUE(
      window_test::Shell("xdotool search --sync --name '^ruvadoru' windowfocus --sync >/dev/null"));
  // Into the picture (mode 13h fills the window's 4:3) and the music.
  EXPECT_TRUE(Eventually([] {
    return window_test::Lit(window_test::GrabScreen()) == host::Rect{192, 144, 640, 480};
  })) << "the picture never showed";

  // Ctrl+F7 with the server's own keymap, where Ctrl+Alt+F5 would switch consoles.
  ASSERT_TRUE(Keys({"ctrl+F5", "ctrl+F7", "ctrl+F6"}));
  EXPECT_EQ(TitleOnce("ruvadoru - running - recording video and sound"),
            "ruvadoru - running - recording video and sound");
  // A second of the intro recorded, by the sound's own clock (the machine may run slower than
  // the wall clock), then the pause.
  constexpr std::uintmax_t kSecondOfSound = 48000 * 2 * 2;
  EXPECT_TRUE(Eventually([&] { return SizeWritten(dir / "caps", ".wav") > kSecondOfSound; }))
      << "no sound recorded";
  ASSERT_TRUE(Keys({"alt+Pause"}));
  EXPECT_EQ(TitleOnce("ruvadoru - running - recording video and sound - paused"),
            "ruvadoru - running - recording video and sound - paused");
  std::this_thread::sleep_for(200ms);  // what the player had handed over is written
  const auto wav_paused = SizeWritten(dir / "caps", ".wav");
  std::this_thread::sleep_for(1000ms);
  EXPECT_GT(wav_paused, 0u);
  EXPECT_EQ(SizeWritten(dir / "caps", ".wav"), wav_paused) << "the music went on while paused";
  ASSERT_TRUE(Keys({"alt+Pause"}));
  EXPECT_EQ(TitleOnce("ruvadoru - running - recording video and sound"),
            "ruvadoru - running - recording video and sound");
  // Half a second more.
  EXPECT_TRUE(Eventually([&] {
    return SizeWritten(dir / "caps", ".wav") > wav_paused + kSecondOfSound / 2;
  })) << "the music did not resume";
  ASSERT_TRUE(Keys({"ctrl+F7", "ctrl+F6"}));
  EXPECT_EQ(TitleOnce("ruvadoru - running"), "ruvadoru - running");
  EXPECT_EQ(e2e::WaitForExit(program), 0);  // at 7 s of virtual time, the pause not counted

  const std::string err = ReadFile(dir / "err");
  for (const char* file : {"ruvadoru-0002.png", "ruvadoru-0001.mp4", "ruvadoru-0001.wav"}) {
    EXPECT_TRUE(fs::is_regular_file(dir / "caps" / file)) << file;
    EXPECT_NE(err.find("ruvadoru: wrote " + (dir / "caps" / file).string() + "\n"),
              std::string::npos)
        << err;
  }
  // The screenshot is the window's picture: 640x480 at scale 1.
  const auto shot = record_test::Decode(dir / "caps" / "ruvadoru-0002.png");
  EXPECT_EQ(shot.width, 640);
  EXPECT_EQ(shot.height, 480);

  // The second and a half waited for (and what the keys took) went into the video and the WAV,
  // none of the pause.
  const auto video = record_test::Decode(dir / "caps" / "ruvadoru-0001.mp4");
  const auto wav = record_test::Decode(dir / "caps" / "ruvadoru-0001.wav");
  EXPECT_GT(video.last_frame_end_s, 1.0);
  EXPECT_LT(video.last_frame_end_s, 3.5);
  const double wav_s = wav.audio.size() / 2 / 48000.0;
  EXPECT_NEAR(wav_s, video.last_frame_end_s, 0.5);

  // The frames shown: across the pause the wall clock went on and the virtual one did not.
  std::istringstream timing(ReadFile(dir / "timing"));
  long long wall = 0, at = 0, last_wall = 0, last_at = 0;
  bool paused_seen = false;
  while (timing >> wall >> at) {
    if (last_wall && wall - last_wall > 900'000'000) {
      paused_seen = true;
      // A frame or a few (a busy machine drops late ones), not the second of the pause.
      EXPECT_LT(at - last_at, 200'000'000) << "virtual time went on while paused";
    }
    last_wall = wall;
    last_at = at;
  }
  EXPECT_TRUE(paused_seen);
  fs::remove_all(dir);
}

// The samples SDL's disk driver has played, from `from` on.
std::vector<std::int16_t> Played(const fs::path& file, std::uintmax_t from) {
  const std::string bytes = ReadFile(file);
  std::vector<std::int16_t> samples;
  for (std::size_t i = from & ~std::uintmax_t{3}; i + 1 < bytes.size(); i += 2)
    samples.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) |
                                                static_cast<unsigned char>(bytes[i + 1]) << 8));
  return samples;
}

int Loudest(const std::vector<std::int16_t>& samples) {
  int loudest = 0;
  for (const std::int16_t s : samples) loudest = std::max(loudest, std::abs(static_cast<int>(s)));
  return loudest;
}

// Keys bound anew in the configuration file: the old key goes to the emulated keyboard, the new
// one does the work; the volume and mute keys change what the speakers play (SDL's disk driver
// stands for them) and the title says so.
TEST(CaptureKeys, KeysBoundAnewAndTheVolume) {
  const fs::path dir = fs::temp_directory_path() / ("ruvadoru-bind-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "xdg" / "ruvadoru");
  std::ofstream(dir / "xdg" / "ruvadoru" / "ruvadoru.conf")
      << "sound-key = ctrl+f8\nvolume = 50\nmute-key = ctrl+m\n";
  window_test::Xvfb xvfb(1024, 768);
  ASSERT_TRUE(xvfb.running()) << "Xvfb (package xvfb) did not start";
  setenv("XDG_CONFIG_HOME", (dir / "xdg").c_str(), 1);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", (dir / "played").c_str(), 1);
  const pid_t program = e2e::StartProgram(
      RUVADORU_BINARY, {"--scale", "1", "--capture-dir", dir.string(), "--keys", "esc@60"},
      dir / "out", dir / "err");
  unsetenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(
      window_test::Shell("xdotool search --sync --name '^ruvadoru' windowfocus --sync >/dev/null"));
  EXPECT_EQ(TitleOnce("ruvadoru - running - volume 50 %"), "ruvadoru - running - volume 50 %");
  ASSERT_TRUE(Keys({"ctrl+F6", "ctrl+F8", "ctrl+F12"}));
  EXPECT_EQ(TitleOnce("ruvadoru - running - recording sound - volume 60 %"),
            "ruvadoru - running - recording sound - volume 60 %");
  // The music plays, then is muted.
  EXPECT_TRUE(Eventually([&] { return Loudest(Played(dir / "played", 0)) > 1000; }));
  ASSERT_TRUE(Keys({"ctrl+m"}));
  EXPECT_EQ(TitleOnce("ruvadoru - running - recording sound - muted"),
            "ruvadoru - running - recording sound - muted");
  std::this_thread::sleep_for(300ms);  // what the device had taken before is played
  const auto muted_from = fs::file_size(dir / "played");
  std::this_thread::sleep_for(1000ms);
  const auto muted = Played(dir / "played", muted_from);
  EXPECT_GT(muted.size(), 48000u) << "the device stopped playing";
  EXPECT_EQ(Loudest(muted), 0);
  // Two seconds of sound recorded by the sound's own clock, which a loaded machine may run slower
  // than the wall's.
  EXPECT_TRUE(Eventually([&] { return SizeWritten(dir, ".wav") > 48000 * 2 * 2 * 2; }));
  // A keyboard's own volume key, where the desktop leaves it to the window.
  ASSERT_TRUE(Keys({"ctrl+m", "ctrl+F8", "XF86AudioLowerVolume"}));
  EXPECT_EQ(TitleOnce("ruvadoru - running - volume 50 %"), "ruvadoru - running - volume 50 %");
  // Esc once the steps are done, however long a loaded machine took for them.
  ASSERT_TRUE(Keys({"Escape"}));
  EXPECT_EQ(e2e::WaitForExit(program), 0);
  unsetenv("SDL_DISKAUDIOFILE");
  // The WAV has the music as it is, the mute not heard in it.
  const auto wav = record_test::Decode(dir / "ruvadoru-0001.wav");
  const std::size_t half_second = 48000;
  ASSERT_GT(wav.audio.size(), 3 * half_second);
  EXPECT_GT(Loudest({wav.audio.end() - 3 * half_second, wav.audio.end() - half_second}), 1000);
  EXPECT_FALSE(fs::exists(dir / "ruvadoru-0002.wav")) << "ctrl+F6 still recorded";
  fs::remove_all(dir);
}

// One rule for how a recording ends: with the closing screen after the program's end, in the
// window as headless, so the same keys make recordings of the same length and frames. The
// window runs without a sound device, whose latency would phase the player's ticks (and so the
// intro's end) a few milliseconds later, as it is meant to.
TEST(Recording, InTheWindowAndHeadlessTheSameKeysEndAlike) {
  const fs::path dir = fs::temp_directory_path() / ("ruvadoru-alike-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::vector<std::string> common = {"--no-config",       "--keys",        "esc@2",
                                           "--record-lossless", "--record-size", "320x240"};
  auto headless = common;
  headless.insert(headless.end(), {"--headless", "--record", (dir / "headless.mkv").string()});
  ASSERT_EQ(e2e::WaitForExit(e2e::StartProgram(RUVADORU_BINARY, headless, dir / "out")), 0);
  window_test::Xvfb xvfb(1024, 768);
  ASSERT_TRUE(xvfb.running()) << "Xvfb (package xvfb) did not start";
  setenv("SDL_AUDIODRIVER", "none-at-all", 1);
  auto window = common;
  window.insert(window.end(), {"--scale", "1", "--record", (dir / "window.mkv").string()});
  ASSERT_EQ(e2e::WaitForExit(e2e::StartProgram(RUVADORU_BINARY, window, dir / "out")), 0);
  const auto h = record_test::Decode(dir / "headless.mkv");
  const auto w = record_test::Decode(dir / "window.mkv");
  EXPECT_NEAR(h.last_frame_end_s, 4.0, 0.1);  // Esc at 2 s and the 2 s of the closing screen
  EXPECT_EQ(h.frame_times.size(), w.frame_times.size());
  EXPECT_DOUBLE_EQ(h.last_frame_end_s, w.last_frame_end_s);
  EXPECT_EQ(h.audio.size(), w.audio.size());
  fs::remove_all(dir);
}

}  // namespace

namespace {

// Ctrl-Break while the window is paused ends the pause and the intro (255) at once, whether it
// comes from the window's keys or as SIGINT from the terminal; the pause alone would hold it
// until resumed.
TEST(CaptureKeys, CtrlBreakWhilePausedEndsTheIntro) {
  window_test::Xvfb xvfb(1024, 768);
  ASSERT_TRUE(xvfb.running()) << "Xvfb (package xvfb) did not start";
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const fs::path out = fs::temp_directory_path() / ("ruvadoru-pause-" + std::to_string(getpid()));
  const struct {
    const char* what;
    std::function<void(pid_t)> send;
  } cases[] = {
      {"SIGINT", [](pid_t program) { kill(program, SIGINT); }},
      {"Ctrl+Pause", [](pid_t) { Keys({"ctrl+Pause"}); }},
  };
  for (const auto& c : cases) {
    // Without a closing screen's wait: Esc at 100 s would end it otherwise.
    const pid_t program = e2e::StartProgram(RUVADORU_BINARY, {"--scale", "1", "--keys", "esc@100"},
                                            out, out.string() + ".err");
    ASSERT_TRUE(window_test::Shell(
        "xdotool search --sync --name '^ruvadoru' windowfocus --sync >/dev/null"));
    ASSERT_TRUE(Keys({"alt+Pause"}));
    EXPECT_EQ(TitleOnce("ruvadoru - running - paused"), "ruvadoru - running - paused") << c.what;
    c.send(program);
    // The intro's own end: its closing screen, which the title says.
    EXPECT_EQ(TitleOnce("ruvadoru - closing screen"), "ruvadoru - closing screen") << c.what;
    kill(program, SIGINT);  // the closing screen need not stand its time
    EXPECT_EQ(e2e::WaitForExitWithin(program, std::chrono::seconds(30)), 255) << c.what;
  }
  fs::remove(out);
  fs::remove(out.string() + ".err");
}

// Two windows recording into one capture folder at once each get a name of their own: each
// claims its number before it writes, where both took ruvadoru-0001 and the later replaced the
// other's file.
TEST(CaptureKeys, TwoWindowsIntoOneFolderTakeTwoNames) {
  const fs::path dir = fs::temp_directory_path() / ("ruvadoru-two-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "caps");
  window_test::Xvfb xvfb(1024, 768);
  ASSERT_TRUE(xvfb.running()) << "Xvfb (package xvfb) did not start";
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  pid_t programs[2];
  for (int i = 0; i < 2; ++i) {
    programs[i] = e2e::StartProgram(
        RUVADORU_BINARY,
        {"--scale", "1", "--capture-dir", (dir / "caps").string(), "--keys", "esc@8"},
        dir / ("out" + std::to_string(i)), dir / ("err" + std::to_string(i)));
    ASSERT_TRUE(window_test::Shell("xdotool search --sync --all --pid " +
                                   std::to_string(programs[i]) + " --name '^ruvadoru' >/dev/null"));
  }
  // A video and a WAV in each, the second window's started while the first's are written.
  for (const pid_t program : programs) {
    ASSERT_TRUE(window_test::Shell("xdotool search --all --pid " + std::to_string(program) +
                                   " --name '^ruvadoru' windowfocus --sync >/dev/null"));
    ASSERT_TRUE(Keys({"ctrl+F7", "ctrl+F6"}));
    EXPECT_EQ(TitleOnce("ruvadoru - running - recording video and sound", program),
              "ruvadoru - running - recording video and sound");
  }
  // Esc ends each run, and its recordings with it.
  std::string said;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(e2e::WaitForExitWithin(programs[i], std::chrono::seconds(90)), 0);
    said += ReadFile(dir / ("err" + std::to_string(i)));
  }
  for (const char* file :
       {"ruvadoru-0001.mp4", "ruvadoru-0002.mp4", "ruvadoru-0001.wav", "ruvadoru-0002.wav"}) {
    EXPECT_GT(record_test::Decode(dir / "caps" / file).duration_s, 0.5) << file;
    EXPECT_NE(said.find("ruvadoru: wrote " + (dir / "caps" / file).string() + "\n"),
              std::string::npos)
        << said;
  }
  fs::remove_all(dir);
}

}  // namespace

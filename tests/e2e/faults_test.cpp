// The real binary against careless and hostile surroundings: nothing hangs (FIFOs, late shots,
// signals), nothing is lost (every output finished or not there at all), every failure is said
// in one line with the host's own exit code.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/host_streams.h"
#include "tests/support/program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wav_file.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kNobody = 65534;
// Only a hang takes this long; a run here takes well under a second.
constexpr seconds kHangLimit(30);

using e2e::ExpectCompleteWav;
using e2e::ReadFile;
using e2e::Result;
using e2e::U32;
using test_support::Names;

class Faults : public ::testing::Test {
 protected:
  Faults() {
    // Others may need to get in: the runs as nobody.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory(out_dir_);
  }

  struct Launch {
    fs::path out;  // standard output; a file of the fixture's by default
    std::function<void()> in_child;
    int signal = 0;  // sent `signal_after` after an output's temporary file appeared
    milliseconds signal_after{300};
  };

  Result Run(const std::vector<std::string>& args, Launch launch) {
    const fs::path out = launch.out.empty() ? out_dir_ / "out" : launch.out;
    const fs::path err = out_dir_ / "err";
    const pid_t pid = e2e::StartProgram(RUVADORU_BINARY, args, out, err, launch.in_child);
    if (launch.signal) {
      // Once the run is under way: an output's temporary file is there.
      for (int tries = 0; tries < 1000 && !HasTemporary(); ++tries)
        std::this_thread::sleep_for(milliseconds(10));
      std::this_thread::sleep_for(launch.signal_after);
      kill(pid, launch.signal);
    }
    const int exit_code = e2e::WaitForExitWithin(pid, kHangLimit);
    return {exit_code, launch.out.empty() ? ReadFile(out) : "", ReadFile(err)};
  }
  Result Run(const std::vector<std::string>& args) { return Run(args, Launch{}); }
  static Launch OutTo(fs::path out) {
    Launch l;
    l.out = std::move(out);
    return l;
  }
  static Launch InChild(std::function<void()> in_child) {
    Launch l;
    l.in_child = std::move(in_child);
    return l;
  }
  static Launch Signal(int signal) {
    Launch l;
    l.signal = signal;
    return l;
  }

  std::string File(const std::string& name) const { return (dir_ / name).string(); }
  bool HasTemporary() const {
    for (const auto& entry : fs::directory_iterator(dir_))
      if (entry.path().filename().string().starts_with(".")) return true;
    return false;
  }

  test_support::TempFolder folder_;
  const fs::path& dir_ = folder_.path();
  const fs::path out_dir_ = dir_ / "std";  // the run's standard output and error
};

// The intro opens RUVADORU.PCX, the host its outputs and the module: a FIFO in any of those
// places would wait for a writer or reader forever.
TEST_F(Faults, NothingWaitsOnAFifo) {
  const fs::path drive = dir_ / "drive", linked = dir_ / "linked";
  fs::create_directories(drive);
  fs::create_directories(linked);
  ASSERT_EQ(mkfifo((drive / "RUVADORU.PCX").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo((linked / "PIPE").c_str(), 0644), 0);
  fs::create_symlink("PIPE", linked / "RUVADORU.PCX");
  ASSERT_EQ(mkfifo(File("fifo").c_str(), 0644), 0);
  const struct {
    const char* what;
    std::vector<std::string> args;
    int exit_code;
    std::string says;
  } cases[] = {
      // The intro finds no picture file, as for a device, and runs on with the bars.
      {"picture", {"--drive", drive.string(), "--keys", "esc@2"}, 0, "is not a file"},
      {"symlink to one", {"--drive", linked.string(), "--keys", "esc@2"}, 0, "is not a file"},
      {"shot",
       {"--keys", "esc@2", "--shot", "1:" + File("fifo")},
       73,
       "cannot write " + File("fifo") + ": No such device or address\n"},
      {"wav",
       {"--keys", "esc@2", "--wav", File("fifo")},
       73,
       "cannot write " + File("fifo") + ": No such device or address\n"},
      {"music",
       {"--keys", "esc@2", "--music", File("fifo")},
       66,
       "cannot load music " + File("fifo") + ": not a regular file\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--headless", "--until", "5"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Run(args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
  }
}

// What the host cannot do is one line on standard error, naming the file and the reason, and
// an exit code of its own: 73 for its outputs, 66 for its inputs, 64 for what it is asked.
TEST_F(Faults, HostFailuresAreOneLineAndTheirCode) {
  const std::string missing = File("missing/a.png");
  const struct {
    const char* what;
    std::vector<std::string> args;
    fs::path out;
    int exit_code;
    std::string says;  // all of standard error
  } cases[] = {
      {"shot to a missing folder",
       {"--shot", "1:" + missing},
       {},
       73,
       "ruvadoru: cannot write " + missing + ": No such file or directory\n"},
      {"shot to a full device",
       {"--shot", "1:/dev/full"},
       {},
       73,
       "ruvadoru: cannot write /dev/full: No space left on device\n"},
      {"wav to a full device",
       {"--wav", "/dev/full"},
       {},
       73,
       "ruvadoru: cannot write /dev/full: No space left on device\n"},
      {"help to a full device",
       {"--help"},
       "/dev/full",
       73,
       "ruvadoru: cannot write the help text: No space left on device\n"},
      {"no such drive",
       {"--drive", File("nothing")},
       {},
       66,
       "ruvadoru: drive folder " + File("nothing") + " does not exist\n"},
      {"a drive that is a file",
       {"--drive", "/dev/null"},
       {},
       66,
       "ruvadoru: drive folder /dev/null is not a folder\n"},
      {"ctrl-break released",
       {"--keys", "ctrl-break+@5"},
       {},
       64,
       "ruvadoru: bad key 'ctrl-break+@5': Ctrl-Break is a press only, as ctrl-break@SECONDS "
       "(see --help)\n"},
      {"wav without the player",
       {"--no-player", "--wav", File("a.wav")},
       {},
       64,
       "ruvadoru: --wav needs the player, which --no-player leaves out: there is no music (see "
       "--help)\n"},
      {"music without the player",
       {"--no-player", "--music", File("a.xm")},
       {},
       64,
       "ruvadoru: --music needs the player, which --no-player leaves out: there is no music "
       "(see --help)\n"},
      {"timing log headless",
       {"--timing-log", File("t.log")},
       {},
       64,
       "ruvadoru: --timing-log times the frames a window shows: there is none with --headless "
       "(see --help)\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--headless", "--keys", "esc@2"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Run(args, OutTo(c.out));
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what << ": " << r.err;
    EXPECT_EQ(r.err, c.says) << c.what;
  }
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"std"});
}

// A full disk: the shot or the WAV fails with the reason, and what stood under the name stays.
TEST_F(Faults, AFullDiskLeavesNoHalfFile) {
  test_support::SmallTmpfs disk;
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  std::ofstream(disk.path() / "old.png") << "the shot of an earlier run";
  disk.Fill(2);
  for (const char* name : {"old.png", "new.png", "new.wav"}) {
    const std::string path = (disk.path() / name).string();
    const bool wav = path.ends_with(".wav");
    const Result r =
        Run({"--headless", "--keys", "esc@2", wav ? "--wav" : "--shot", wav ? path : "1:" + path});
    EXPECT_EQ(r.exit_code, 73) << name << ": " << r.err;
    EXPECT_EQ(r.err, "ruvadoru: cannot write " + path + ": No space left on device\n");
  }
  EXPECT_EQ(Names(disk.path()), (std::vector<std::string>{"filler", "old.png"}));
  EXPECT_EQ(ReadFile(disk.path() / "old.png"), "the shot of an earlier run");
}

// SIGTERM, SIGHUP and SIGQUIT power the machine off: the WAV's header says what it holds, the
// shots to come are said not taken, and the exit code is 128 + the signal.
TEST_F(Faults, PowerOffSignalsFinishTheOutputs) {
  for (const int signal : {SIGTERM, SIGHUP, SIGQUIT}) {
    const std::string name = std::string("SIG") + sigabbrev_np(signal);
    const Result r = Run({"--headless", "--until", "100000", "--wav", File("music.wav"), "--shot",
                          "100000:" + File("late.png")},
                         Signal(signal));
    EXPECT_EQ(r.exit_code, 128 + signal) << name << ": " << r.err;
    EXPECT_NE(r.err.find("ruvadoru: " + name + " at "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the shot at 100000.000 s (" + File("late.png") + ") was not taken"),
              std::string::npos)
        << r.err;
    ExpectCompleteWav(ReadFile(File("music.wav")));
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"music.wav", "std"})) << name;
  }
}

// Ctrl+C is Ctrl-Break: the intro ends with 255, and the machine stops within the closing
// screen's time instead of running on to a shot far ahead.
TEST_F(Faults, CtrlCDoesNotWaitForLaterShots) {
  const Result r = Run({"--headless", "--until", "100000", "--wav", File("music.wav"), "--shot",
                        "100000:" + File("late.png")},
                       Signal(SIGINT));
  EXPECT_EQ(r.exit_code, 255) << r.err;
  EXPECT_NE(r.err.find("was not taken: the run ended at"), std::string::npos) << r.err;
}

TEST_F(Faults, ShotsBeyondTheRunAreSaidNotTaken) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    int exit_code;
    bool taken;
    std::string says;
  } cases[] = {
      // Esc at 2 s: the program ends at 2.1, its closing screen stands for 2 s more.
      {"on the closing screen", {"--keys", "esc@2", "--shot", "3.5:"}, 0, true, ""},
      {"after the closing screen",
       {"--keys", "esc@2", "--shot", "10:"},
       0,
       false,
       "was not taken: the run ended at 4."},
      {"after the time limit",
       {"--until", "3", "--shot", "5:"},
       124,
       false,
       "was not taken: the run ended at 3.000 s"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--headless"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.back() += File("shot.png");
    const Result r = Run(args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what << ": " << r.err;
    EXPECT_EQ(fs::exists(File("shot.png")), c.taken) << c.what;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
    fs::remove(File("shot.png"));
  }
}

// Started with standard output or error closed, the host's files do not take their numbers:
// the intro's writes fail as DOS says (a run-time error), no message lands in the WAV, and the
// help text is not written to nowhere.
TEST_F(Faults, ClosedStandardStreamsTakeNoFile) {
  const Result closed_out =
      Run({"--headless", "--keys", "esc@2", "--wav", File("out.wav")}, InChild([] { close(1); }));
  EXPECT_EQ(closed_out.exit_code, 5) << "run-time error 005: handle 1 refuses the write";
  ExpectCompleteWav(ReadFile(File("out.wav")));

  const Result closed_err = Run({"--headless", "--keys", "esc@2", "--wav", File("err.wav"),
                                 "--shot", "1:" + File("missing/a.png")},
                                InChild([] { close(2); }));
  EXPECT_EQ(closed_err.exit_code, 73);
  ExpectCompleteWav(ReadFile(File("err.wav")));

  const Result help = Run({"--help"}, InChild([] { close(1); }));
  EXPECT_EQ(help.exit_code, 73);
  EXPECT_EQ(help.err, "ruvadoru: cannot write the help text: Bad file descriptor\n");
}

// A drive folder that cannot be listed or entered would give the intro no picture: 66 instead.
// Root may read any folder, so the runs go as nobody when the tests run as root.
TEST_F(Faults, AnUnreadableDriveIs66) {
  const bool root = geteuid() == 0;
  for (const fs::perms mode : {fs::perms::none, fs::perms(0311), fs::perms(0644)}) {
    const fs::path drive = dir_ / "drive";
    fs::create_directory(drive);
    std::ofstream(drive / "RUVADORU.PCX") << "a picture";
    fs::permissions(drive, mode);
    const Result r =
        Run({"--headless", "--keys", "esc@2", "--drive", drive.string()}, InChild([root] {
              if (root && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(126);
            }));
    EXPECT_EQ(r.exit_code, 66) << std::oct << static_cast<int>(mode) << ": " << r.err;
    EXPECT_EQ(r.err,
              "ruvadoru: drive folder " + drive.string() + " cannot be read: Permission denied\n");
    fs::permissions(drive, fs::perms::owner_all);
    fs::remove_all(drive);
  }
}

// A pipe cannot be seeked back to the header: it gets the largest sizes from the start.
TEST_F(Faults, AWavToAPipeGetsAStreamingHeader) {
  test_support::Pipe pipe;
  const int write_end = pipe.write_end.get();
  const pid_t pid =
      e2e::StartProgram(RUVADORU_BINARY, {"--headless", "--keys", "esc@2", "--wav", "/dev/fd/3"},
                        out_dir_ / "out", out_dir_ / "err", [write_end] { dup2(write_end, 3); });
  pipe.write_end = test_support::Fd();
  fcntl(pipe.read_end.get(), F_SETFL, 0);
  std::string wav;
  char chunk[65536];
  for (ssize_t n; (n = read(pipe.read_end.get(), chunk, sizeof chunk)) > 0;) wav.append(chunk, n);
  EXPECT_EQ(e2e::WaitForExitWithin(pid, kHangLimit), 0) << ReadFile(out_dir_ / "err");
  ASSERT_GT(wav.size(), 44u + 48'000 * 4);
  EXPECT_EQ(U32(wav, 4), 0xffffffffu);
  EXPECT_EQ(U32(wav, 40), 0xffffffffu - 36);
}

// libxmp would unpack a packed module into a temporary file without a bound, left behind when
// the run is killed: such a module is refused before libxmp sees it.
TEST_F(Faults, APackedModuleIsRefusedAndLeavesNothingBehind) {
  const std::string song = ReadFile(RUVADORU_DEFAULT_MOD);
  ASSERT_FALSE(song.empty());
  const std::string packed = File("song.mod.gz");
  gzFile gz = gzopen(packed.c_str(), "wb");
  ASSERT_TRUE(gz);
  ASSERT_EQ(gzwrite(gz, song.data(), static_cast<unsigned>(song.size())),
            static_cast<int>(song.size()));
  gzclose(gz);
  const fs::path tmp = dir_ / "tmp";
  fs::create_directory(tmp);
  const Result r = Run({"--headless", "--keys", "esc@2", "--music", packed},
                       InChild([&tmp] { setenv("TMPDIR", tmp.c_str(), 1); }));
  EXPECT_EQ(r.exit_code, 66);
  EXPECT_EQ(r.err, "ruvadoru: cannot load music " + packed + ": unsupported module format\n");
  EXPECT_TRUE(fs::is_empty(tmp));
}

}  // namespace

// The real binary's output files against what users do to them: readers that stop or lag,
// signals while the files are written or finished, names as long as the file system allows, and
// runs killed before their end.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/host_streams.h"
#include "tests/support/program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wav_file.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::ReadFile;
using test_support::Names;

// Only a hang takes this long.
constexpr std::chrono::seconds kHangLimit(60);

class Outputs : public ::testing::Test {
 protected:
  pid_t Start(const std::vector<std::string>& args, const std::function<void()>& in_child = {}) {
    return e2e::StartProgram(RUVADORU_BINARY, args, out_, err_, in_child);
  }
  std::string Err() const { return ReadFile(err_); }
  std::string File(const std::string& name) const { return (dir_ / name).string(); }
  // The names in the run's folder, its standard streams aside.
  std::vector<std::string> Left() const { return Names(dir_); }
  // Waits until a hidden temporary is in the folder; false when none came.
  bool TemporaryAppears() const {
    for (int tries = 0; tries < 3000; ++tries) {
      for (const std::string& name : Left())
        if (name.starts_with(".")) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  test_support::TempFolder folder_, streams_;
  const fs::path& dir_ = folder_.path();
  const fs::path out_ = streams_.path() / "out", err_ = streams_.path() / "err";
};

// Everything readable now from a non-blocking fd; the byte count.
std::size_t Drain(int fd) {
  std::size_t total = 0;
  char chunk[65536];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) total += static_cast<std::size_t>(n);
  return total;
}

// A FIFO whose reader read for a while and then stopped, the FIFO still open: the program's
// writes wait for good. The first SIGTERM ends the run all the same, and the output said lost.
TEST_F(Outputs, TheFirstSigtermEndsARunWhoseReaderStopped) {
  std::vector<std::vector<std::string>> cases = {{"--wav"}};
#ifdef RUVADORU_HAS_RECORD
  cases.push_back({"--record"});
#endif
  for (const auto& option : cases) {
    const std::string fifo = File(option[0] == "--wav" ? "stopped.wav" : "stopped.mkv");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const test_support::Fd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
    const pid_t pid = Start({"--headless", "--until", "100000", option[0], fifo});
    // Read what comes for a moment, then nothing more.
    std::size_t read = 0;
    for (int i = 0; i < 100 && read < 200'000; ++i) {
      pollfd p{reader.get(), POLLIN, 0};
      ::poll(&p, 1, 50);
      read += Drain(reader.get());
    }
    EXPECT_GT(read, 0u) << option[0];
    std::this_thread::sleep_for(300ms);  // the FIFO fills; the program waits on it
    ::kill(pid, SIGTERM);
    EXPECT_EQ(e2e::WaitForExitWithin(pid, kHangLimit), 73) << option[0] << ": " << Err();
    EXPECT_NE(Err().find("ruvadoru: SIGTERM at "), std::string::npos) << Err();
    EXPECT_NE(Err().find("ruvadoru: cannot write " + fifo + ": its reader stopped reading\n"),
              std::string::npos)
        << Err();
    fs::remove(fifo);
  }
}

// coreutils `timeout` sends SIGTERM to the program and again to its group, the second while the
// files are being finished; so do two signals sent at once. Neither loses a file: the WAV's
// header says what it holds, the recording decodes, no temporary is left.
TEST_F(Outputs, ASecondSignalWhileTheFilesAreFinishedLosesNothing) {
  std::vector<std::string> outputs = {"--wav", File("run.wav")};
#ifdef RUVADORU_HAS_RECORD
  outputs.insert(outputs.end(), {"--record", File("run.mp4")});
#endif
  std::vector<std::string> expected_left = {"run.wav"};
#ifdef RUVADORU_HAS_RECORD
  expected_left.push_back("run.mp4");
  std::sort(expected_left.begin(), expected_left.end());
#endif
  const struct {
    const char* what;
    bool by_timeout;
    int signals;
  } cases[] = {{"timeout", true, 0}, {"two at once", false, 2}, {"three at once", false, 3}};
  for (const auto& c : cases) {
    for (int round = 0; round < 3; ++round) {
      std::vector<std::string> args = {"--headless", "--until", "100000"};
      args.insert(args.end(), outputs.begin(), outputs.end());
      pid_t pid;
      if (c.by_timeout) {
        // Its status is the program's (--preserve-status), a killed one's a signal.
        std::vector<std::string> command = {"--preserve-status", "2", RUVADORU_BINARY};
        command.insert(command.end(), args.begin(), args.end());
        pid = e2e::StartProgram("/usr/bin/timeout", command, out_, err_);
      } else {
        pid = Start(args);
        ASSERT_TRUE(TemporaryAppears());
        std::this_thread::sleep_for(300ms);
        for (int i = 0; i < c.signals; ++i) ::kill(pid, SIGTERM);
      }
      EXPECT_EQ(e2e::WaitForExitWithin(pid, kHangLimit), 128 + SIGTERM) << c.what << ": " << Err();
      EXPECT_EQ(Left(), expected_left) << c.what;
      e2e::ExpectCompleteWav(ReadFile(File("run.wav")));
      for (const std::string& name : Left()) fs::remove(dir_ / name);
    }
  }
}

// A WAV into a pipe whose reader is slow: the program waits in its writes most of the time, and
// a SIGINT there is Ctrl-Break, not a failed write: the intro ends as it does on Ctrl-Break (255),
// and the stream to its end.
TEST_F(Outputs, CtrlCDuringAWriteToASlowPipeEndsTheIntroAndTheStreamWhole) {
  test_support::Pipe pipe;
  const int write_end = pipe.write_end.get();
  const pid_t pid = Start({"--headless", "--until", "100000", "--wav", "/dev/fd/3"},
                          [write_end] { ::dup2(write_end, 3); });
  pipe.write_end = test_support::Fd();
  std::string wav;
  bool sent = false;
  char chunk[4096];
  for (;;) {
    pollfd p{pipe.read_end.get(), POLLIN, 0};
    ::poll(&p, 1, 100);
    const ssize_t n = ::read(pipe.read_end.get(), chunk, sizeof chunk);
    if (n == 0) break;
    if (n > 0) wav.append(chunk, static_cast<std::size_t>(n));
    // Past the intro's first lines, a moment after a read let a write go on: the program is in
    // its next write, waiting.
    if (!sent && wav.size() > 300'000) {
      std::this_thread::sleep_for(5ms);
      ::kill(pid, SIGINT);
      sent = true;
    }
    std::this_thread::sleep_for(20ms);  // 200 KB/s: about as fast as the sound plays
  }
  EXPECT_EQ(e2e::WaitForExitWithin(pid, kHangLimit), 255) << Err();
  EXPECT_EQ(Err().find("cannot write"), std::string::npos) << Err();
  ASSERT_GT(wav.size(), 300'000u);
  EXPECT_EQ((wav.size() - 44) % 4, 0u);  // whole stereo samples to the end
}

// A name of 248 to 255 bytes is legal, and its file is written: the hidden temporary beside it
// keeps within the longest name the folder allows, its name cut on a character's start.
TEST_F(Outputs, NamesUpToTheLongestAllowedAreWritten) {
  const std::string accents = [] {
    std::string s;
    for (int i = 0; i < 125; ++i) s += "\xc3\xa9";  // é
    return s;
  }();
  const std::vector<std::string> names = {
      std::string(251, 'w') + ".wav",
      accents + "x.wav",
      std::string(244, 's') + ".png",
#ifdef RUVADORU_HAS_RECORD
      std::string(251, 'r') + ".mp4",
#endif
  };
  for (const std::string& name : names) ASSERT_LE(name.size(), 255u);
  std::vector<std::string> args = {
      "--headless", "--until", "1", "--wav", File(names[0]), "--shot", "0.5:" + File(names[2])};
#ifdef RUVADORU_HAS_RECORD
  args.insert(args.end(), {"--record", File(names[3])});
#endif
  EXPECT_EQ(e2e::WaitForExitWithin(Start(args), kHangLimit), 124) << Err();  // --until ended it
  EXPECT_EQ(Err().find("cannot write"), std::string::npos) << Err();
  const pid_t second = Start({"--headless", "--until", "1", "--wav", File(names[1])});
  EXPECT_EQ(e2e::WaitForExitWithin(second, kHangLimit), 124) << Err();
  std::vector<std::string> expected = names;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Left(), expected);
}

// A run killed hard (SIGKILL) leaves its hidden temporary; the next run writing the same name
// removes it, but not what a live run is writing nor what is not a temporary of that name.
TEST_F(Outputs, AKilledRunsTemporaryGoesWithTheNextRunOfTheName) {
  const std::vector<std::string> args = {"--headless", "--until", "100000", "--wav", File("k.wav")};
  const auto temporaries_of = [&](pid_t pid) {
    std::vector<std::string> names;
    for (const std::string& name : Left())
      if (name.starts_with(".k.wav." + std::to_string(pid) + ".")) names.push_back(name);
    return names;
  };
  // A live run of the name, which the next run must leave alone.
  const pid_t live = Start(args);
  ASSERT_TRUE(TemporaryAppears());
  const pid_t killed = Start(args);
  for (int tries = 0; tries < 3000 && temporaries_of(killed).empty(); ++tries)
    std::this_thread::sleep_for(10ms);
  ::kill(killed, SIGKILL);
  e2e::WaitForExit(killed);
  ASSERT_EQ(temporaries_of(killed).size(), 1u) << "the killed run's temporary";
  ASSERT_EQ(temporaries_of(live).size(), 1u) << "the live run's temporary";
  // Not ones of that name: kept.
  folder_.Put(".k.wav.notes", "mine");
  folder_.Put(".other.wav." + std::to_string(killed) + ".AbCdEf", "another name's");

  const pid_t next = Start({"--headless", "--until", "1", "--wav", File("k.wav")});
  EXPECT_EQ(e2e::WaitForExitWithin(next, kHangLimit), 124) << Err();
  std::vector<std::string> expected = {".k.wav.notes", temporaries_of(live).at(0),
                                       ".other.wav." + std::to_string(killed) + ".AbCdEf", "k.wav"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Left(), expected);
  ::kill(live, SIGTERM);
  EXPECT_EQ(e2e::WaitForExitWithin(live, kHangLimit), 128 + SIGTERM);
}

}  // namespace

#pragma once
// The intro on a machine assembled as the host does it, with a drive folder and standard output
// of the test's own, and the real stand-in player or a scripted one.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "demovt/resident_player.h"
#include "dos/dos.h"
#include "intro/intro.h"
#include "pc/machine.h"

namespace e2e {

namespace fs = std::filesystem;

// A folder that is removed with the object.
struct TempDir {
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "ruvadoru-e2e-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// The default picture that the build generated.
inline fs::path DefaultPicture() {
  return fs::path(RUVADORU_DATA_DIR) / "drive" / "RUVADORU.PCX";
}

// A resident program that answers the installation check like the player and whose triggers the
// test sets: enough for the intro to run, with full control of the flashes.
class ScriptedPlayer {
 public:
  static constexpr std::uint16_t kSegment = 0x0c00;
  static constexpr pc::FarPtr kRecord = {0x0100, kSegment};

  explicit ScriptedPlayer(pc::Machine& m) : m_(m) {
    pc::Memory& mem = m.memory();
    mem.WriteFarPtr(pc::FarPtr{0x0010, kSegment}.linear(), kRecord);
    mem.WriteFarPtr((kRecord + 0x121).linear(), {0x0020, kSegment});
    m.RegisterFarEntry({0x0020, kSegment},
                       [this](std::uint16_t code) { commands.push_back(code); });
    m.SetVector(0x2f, [](pc::Registers& r) {
      if (r.ax != 0x5654 || r.bx != 0x5472 || r.cx != 0x6163) return;
      r.ax = 0;
      r.bx = 0x3f17;
      r.cx = 0x1343;
      r.es = kSegment;
      r.di = 0x0014;
    });
    m.SetVector(0x08, [this](pc::Registers&) {
      pc::Memory& memory = m_.memory();
      const std::uint32_t at = (kRecord + 0x125).linear();
      memory.Write16(at, static_cast<std::uint16_t>(memory.Read16(at) + 1));
    });
    m.timer().SetPeriod(pc::kTicksPerSecond / 50, m.now());
  }
  // Calls `each` at every 1/70 s of virtual time from now on.
  void Every(pc::Ticks period, std::function<void()> each) {
    m_.Schedule(m_.now() + period, [this, period, each] {
      each();
      Every(period, each);
    });
  }
  void SetTrigger(int channel) { m_.memory().Write8((kRecord + 0xff + channel).linear(), 1); }

  std::vector<std::uint16_t> commands;

 private:
  pc::Machine& m_;
};

struct IntroRun {
  explicit IntroRun(bool picture = true) {
    if (picture) fs::copy_file(DefaultPicture(), drive.path / "RUVADORU.PCX");
    output_path = out.path / "stdout.txt";
    output_fd = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  ~IntroRun() {
    if (output_fd >= 0) close(output_fd);
  }
  void WithStandInPlayer() {
    player = std::make_unique<demovt::ResidentPlayer>(
        machine, demovt::Music::FromMemory(demovt::DefaultSong(), "the built-in song"), nullptr);
    player->Install();
  }
  int Run() {
    dos = std::make_unique<dos::Dos>(machine, dos::DosConfig{drive.path, 0, output_fd, 2});
    dos->Install();
    return machine.Run(RunIntro);
  }
  std::string Output() const {
    std::ifstream in(output_path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  TempDir drive, out;
  fs::path output_path;
  int output_fd = -1;
  pc::Machine machine;
  std::unique_ptr<dos::Dos> dos;
  std::unique_ptr<demovt::ResidentPlayer> player;
};

}  // namespace e2e

#pragma once
// The emulated PC for tests, assembled as the host does it (host/core/assembly.h): DOS over a drive
// folder of the test's own, standard output into a file that the test reads back (or a descriptor
// the test gives), the stand-in player with the built-in song or no player at all.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "host/core/assembly.h"
#include "host/core/front_end.h"
#include "pc/machine.h"
#include "tests/support/temp_folder.h"

namespace test_support {

// The default picture that the build generated into the built-in drive.
inline std::filesystem::path DefaultPicture() {
  return std::filesystem::path(RUVADORU_DATA_DIR) / "drive" / "RUVADORU.PCX";
}

// What the test wants of the PC, e.g. PcSetup().WithPicture().WithStandInPlayer().
struct PcSetup {
  bool picture = false;  // the default picture copied into the drive as RUVADORU.PCX
  host::MusicChoice::Source music = host::MusicChoice::Source::kNone;
  int output_fd = -1;           // DOS's standard output and error; -1: a file of the PC's own
  std::filesystem::path drive;  // empty: a temporary folder of the PC's own
  host::AssemblyConfig core;    // the rest of the run's configuration: keys, shots, closing screen

  PcSetup& WithPicture(bool with = true) {
    picture = with;
    return *this;
  }
  PcSetup& WithStandInPlayer() {
    music = host::MusicChoice::Source::kBuiltIn;
    return *this;
  }
  PcSetup& WithOutput(int fd) {
    output_fd = fd;
    return *this;
  }
  PcSetup& WithDrive(std::filesystem::path folder) {
    drive = std::move(folder);
    return *this;
  }
};

class TestPc {
 public:
  explicit TestPc(const PcSetup& setup = {})
      : output_(setup.output_fd < 0 ? std::tmpfile() : nullptr),
        input_fd_(::open("/dev/null", O_RDONLY | O_CLOEXEC)),
        assembly_(Config(setup)),
        machine(assembly_.machine()) {}
  ~TestPc() {
    ::close(input_fd_);
    if (output_) std::fclose(output_);
  }
  TestPc(const TestPc&) = delete;
  TestPc& operator=(const TestPc&) = delete;

  // The intro (or `program`), headless unless a front end is given; its exit code.
  int Run() {
    host::HeadlessFrontEnd headless;
    return Run(headless);
  }
  int Run(host::FrontEnd& front_end) { return assembly_.Run(front_end).exit_code; }
  int Run(host::FrontEnd& front_end, const std::function<void()>& program) {
    return assembly_.Run(front_end, program).exit_code;
  }

  // Everything the program wrote to standard output so far (when it went to the PC's own file).
  std::string Output() const {
    if (!output_) throw std::logic_error("standard output went to the test's own descriptor");
    std::fflush(output_);
    std::string text;
    char chunk[4096];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(::fileno(output_), chunk, sizeof chunk, at);
      if (n <= 0) return text;
      text.append(chunk, static_cast<std::size_t>(n));
      at += n;
    }
  }

  const std::filesystem::path& drive() const { return assembly_.config().drive; }
  host::Assembly& assembly() { return assembly_; }

 private:
  host::AssemblyConfig Config(const PcSetup& setup) {
    host::AssemblyConfig config = setup.core;
    config.drive = setup.drive.empty() ? own_drive_.path() : setup.drive;
    if (setup.picture)
      std::filesystem::copy_file(DefaultPicture(), config.drive / "RUVADORU.PCX",
                                 std::filesystem::copy_options::overwrite_existing);
    config.music.source = setup.music;
    const int output_fd = output_ ? ::fileno(output_) : setup.output_fd;
    config.input_fd = input_fd_;
    config.output_fd = output_fd;
    config.error_fd = output_fd;
    return config;
  }

  TempFolder own_drive_;
  std::FILE* output_;
  int input_fd_;
  host::Assembly assembly_;

 public:
  pc::Machine& machine;
};

// A front end that hands every completed frame to a function of the test's.
class FrameWatch : public host::FrontEnd {
 public:
  explicit FrameWatch(std::function<void(const pc::Frame&)> each) : each_(std::move(each)) {}
  void OnFrame(host::RunControl&, const pc::Frame& frame) override { each_(frame); }

 private:
  std::function<void(const pc::Frame&)> each_;
};

// Every int 21h call the program makes, with its registers on entry, recorded in front of DOS
// the way a resident program would hook it.
class DosCallLog {
 public:
  explicit DosCallLog(pc::Machine& machine) {
    auto dos = std::make_shared<pc::Machine::InterruptHandler>();
    *dos = machine.SetVector(0x21, [this, dos](pc::Registers& regs) {
      calls.push_back(regs);
      (*dos)(regs);
    });
  }
  DosCallLog(const DosCallLog&) = delete;
  DosCallLog& operator=(const DosCallLog&) = delete;

  std::vector<pc::Registers> calls;
};

}  // namespace test_support

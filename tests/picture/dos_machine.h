#pragma once
// The emulated PC as the intro finds it: DOS over a host folder as its drive, standard output
// into a file the test reads back, and a record of every int 21h call the program makes.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "pc/machine.h"
#include "rtl/rtl.h"

namespace picture_test {

struct DosCall {
  std::uint8_t function = 0;  // AH
  std::uint8_t al = 0;
};

class DosMachine {
 public:
  explicit DosMachine(const std::filesystem::path& drive)
      : output_(std::tmpfile()),
        input_fd_(::open("/dev/null", O_RDONLY)),
        dos_(machine, {drive, input_fd_, ::fileno(output_), ::fileno(output_)}) {}
  ~DosMachine() {
    ::close(input_fd_);
    std::fclose(output_);
  }
  DosMachine(const DosMachine&) = delete;
  DosMachine& operator=(const DosMachine&) = delete;

  // Runs `program` after the runtime's start-up, as the intro does; returns the exit code.
  int Run(const std::function<void()>& program) {
    calls.clear();
    // A program starts with DOS's own vectors; the record is hooked in front of DOS the way a
    // resident program would.
    dos_.Install();
    auto previous = machine.SetVector(0x21, {});
    machine.SetVector(0x21, [this, previous](pc::Registers& regs) {
      calls.push_back({regs.ah(), regs.al()});
      previous(regs);
    });
    return machine.Run([&] {
      rtl::InitSystem();
      program();
    });
  }

  // Everything the program wrote to standard output so far.
  std::string Output() {
    std::fflush(output_);
    std::string text;
    char chunk[4096];
    std::size_t n = 0;
    std::rewind(output_);
    while ((n = std::fread(chunk, 1, sizeof chunk, output_)) > 0) text.append(chunk, n);
    return text;
  }

  dos::Dos& dos() { return dos_; }

  pc::Machine machine;
  std::vector<DosCall> calls;

 private:
  std::FILE* output_;
  int input_fd_;
  dos::Dos dos_;
};

}  // namespace picture_test

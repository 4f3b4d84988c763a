#pragma once
// The emulated DOS: the int 21h services a program of this machine uses, over a host folder that
// serves as the current drive (C:), with the host's standard streams as handles 0, 1 and 2.
//
//   int 21h  AH=06h  direct console output of DL to standard output (DL=FFh asks for a key:
//                    the console gives none through DOS, so ZF is set and AL is 0)
//            AH=3Dh  open an existing file: DS:DX name, AL access (0 read, 1 write, 2 both;
//                    sharing bits ignored) → AX handle
//            AH=3Eh  close handle BX
//            AH=3Fh  read CX bytes from handle BX into DS:DX → AX bytes delivered
//            AH=40h  write CX bytes from DS:DX to handle BX → AX bytes written; CX=0 sets the
//                    size of a file to its current position
//            AH=42h  move the file pointer of BX: AL 0 from the start, 1 from the current
//                    position, 2 from the end; CX:DX the distance → DX:AX the new position
//            AX=4400h get device information of BX → DX
//            AH=4Ch  terminate with return code AL
//   int 23h  Ctrl-Break: the default ends the program
//   int 24h  critical error: the default answers "fail", as there is no one to ask
//
// On success carry is clear; on failure carry is set and AX holds the error code. Every call
// costs the machine's dos_call on top of the interrupt, and that charge is where a pending
// Ctrl-Break is reported, before the call does anything.
//
// Handles: 0, 1, 2 are the host's standard streams (a terminal is the console device CON, shown
// through the BIOS teletype and mirrored to the terminal; another character device is a device;
// a regular file or a pipe is a file), 3 and 4 are AUX and PRN, which have no port on this
// machine and behave as NUL, and files opened by the program take the lowest free handle up to
// 19.
//
// Names: one DOS 8.3 name in any case, matched case-insensitively against the names of the drive
// folder that are themselves 8.3 names. A drive, a path separator, "." or ".." is refused with
// error 3 (path not found), anything else that is no 8.3 name (wildcards, characters DOS does not
// allow, a name too long) with error 2 (file not found). A symlink whose target lies outside the
// folder does not exist for DOS (error 2), nor does anything but a regular file or a directory
// (a FIFO, a device, a socket: error 2); a directory cannot be opened (error 5). A file without
// any write permission bit has the read-only attribute: it opens for reading only, even when the
// host user could write it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "dos/error.h"
#include "pc/cpu.h"

namespace pc {
class Machine;
}

namespace dos {

// The error number that DOS hands to int 24h in the low byte of DI.
enum class CriticalError : std::uint8_t {
  kWriteProtect = 0x00,
  kDriveNotReady = 0x02,
  kWriteFault = 0x0a,
  kReadFault = 0x0b,
  kGeneralFailure = 0x0c,
};

// What an int 24h handler answers in AL.
enum class CriticalAnswer : std::uint8_t { kIgnore = 0, kRetry = 1, kAbort = 2, kFail = 3 };

// Register contract of int 24h as this DOS raises it:
//   AH  bit 7: a character device (else a disk), bit 0: while writing, bits 1-2 = 11b: the data
//       area, bit 3: fail allowed, bit 4: retry allowed (ignore is not: it is taken as fail)
//   AL  the drive, 2 for C:
//   DI  low byte: the CriticalError
namespace critical_flags {
inline constexpr std::uint8_t kWriting = 0x01;
inline constexpr std::uint8_t kDataArea = 0x06;
inline constexpr std::uint8_t kFailAllowed = 0x08;
inline constexpr std::uint8_t kRetryAllowed = 0x10;
inline constexpr std::uint8_t kCharacterDevice = 0x80;
}  // namespace critical_flags

// Bits of the device information word of 4400h.
namespace device_info {
inline constexpr std::uint16_t kDriveMask = 0x003f;   // files: the drive, 2 for C:
inline constexpr std::uint16_t kNotWritten = 0x0040;  // files: not written since opened
inline constexpr std::uint16_t kConsoleInput = 0x0001;
inline constexpr std::uint16_t kConsoleOutput = 0x0002;
inline constexpr std::uint16_t kNul = 0x0004;
inline constexpr std::uint16_t kSpecial = 0x0010;  // output through int 29h
inline constexpr std::uint16_t kNotEof = 0x0040;   // devices
inline constexpr std::uint16_t kDevice = 0x0080;
}  // namespace device_info

inline constexpr std::uint8_t kCurrentDrive = 2;  // C:
inline constexpr int kHandles = 20;               // the program's handle table

struct DosConfig {
  std::filesystem::path drive;  // the host folder that is the current drive
  int input_fd = 0;             // handle 0
  int output_fd = 1;            // handle 1
  int error_fd = 2;             // handle 2; the host owns all three and closes them
  // Handle 1 is the console whatever output_fd is (a log, /dev/null, or closed): the text shows
  // on the screen and its bytes still go to output_fd when it is open.
  bool output_is_console = false;
};

// Makes a function fail on purpose, for tests.
struct Fault {
  enum class Kind {
    kError,          // the call fails with `value` as its error code
    kCriticalError,  // a critical error `value` goes to int 24h first
    kShortWrite,     // a write writes only `value` bytes (at most what it was given), no error
  };
  std::uint8_t function = 0;  // AH of the call
  int on_call = 1;            // which call of that function, counted from 1 after injection
  Kind kind = Kind::kError;
  std::uint16_t value = 0;
};

// How the last program ended, as DOS keeps it for function 4Dh.
enum class Termination { kNormal, kCtrlBreak, kCriticalError };

class Dos {
 public:
  Dos(pc::Machine& machine, DosConfig config);
  // Closes the files the program left open and takes the vectors out of the machine.
  ~Dos();
  Dos(const Dos&) = delete;
  Dos& operator=(const Dos&) = delete;

  // Puts int 21h and the default int 23h and 24h into the machine.
  void Install();

  void InjectFault(const Fault& fault);

  Termination termination() const { return termination_; }
  const std::filesystem::path& drive() const { return config_.drive; }

 private:
  enum class Access : std::uint8_t { kRead = 0, kWrite = 1, kReadWrite = 2 };
  enum class Kind : std::uint8_t { kFree, kFile, kConsole, kNul, kDevice };
  struct Handle {
    Kind kind = Kind::kFree;
    int fd = -1;
    bool owned = false;  // opened by the program: DOS closes the host file
    Access access = Access::kReadWrite;
    bool written = false;
  };
  // A host failure in DOS's terms: an error code, or a critical error for int 24h.
  struct Failure {
    Error error = Error::kAccessDenied;
    std::optional<CriticalError> critical;
  };
  enum class HostCall { kOpen, kRead, kWrite, kOther };
  static Failure FromErrno(int error, HostCall call);

  void InstallDefaultHandlers();  // int 23h and 24h
  void Service(pc::Registers& regs);
  void DirectConsoleIo(pc::Registers& regs);
  void Open(pc::Registers& regs, std::optional<Fault> fault);
  void Close(pc::Registers& regs, std::optional<Fault> fault);
  void Read(pc::Registers& regs, std::optional<Fault> fault);
  void Write(pc::Registers& regs, std::optional<Fault> fault);
  void Seek(pc::Registers& regs, std::optional<Fault> fault);
  void DeviceInformation(pc::Registers& regs, std::optional<Fault> fault);
  [[noreturn]] void Terminate(int exit_code, Termination how);

  std::optional<Fault> TakeFault(std::uint8_t function);
  // Carries out a host operation until it succeeds, fails, or int 24h says no more; true on
  // success, else the registers hold the failure.
  template <typename Operation>
  bool Attempt(pc::Registers& regs, const Handle* handle, bool writing, std::optional<Fault> fault,
               Operation operation);
  CriticalAnswer RaiseCriticalError(CriticalError error, bool writing, bool device);

  Handle* Lookup(std::uint16_t handle);
  Handle DescribeHostFd(int fd) const;
  void ResetHandles();
  std::optional<Failure> WriteBytes(Handle& handle, const std::vector<std::uint8_t>& bytes,
                                    std::size_t& written);
  std::vector<std::uint8_t> CopyFromMemory(pc::FarPtr p, std::uint16_t count) const;
  void CopyToMemory(pc::FarPtr p, const std::uint8_t* bytes, std::size_t count);

  pc::Machine& machine_;
  DosConfig config_;
  Handle handles_[kHandles];
  struct PendingFault {
    Fault fault;
    int calls_left = 0;
  };
  std::vector<PendingFault> faults_;
  Termination termination_ = Termination::kNormal;
};

}  // namespace dos

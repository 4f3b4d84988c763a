#pragma once
// The program's runtime library: buffered standard output, untyped files counted in bytes,
// run-time errors and the end of the program. It reaches DOS only through int 21h, and keeps
// everything DOS reads or writes in the program's data segment in PC memory:
//
//   1000:0000  the standard output buffer, 128 bytes
//   1000:0080  the name of the file being opened, ASCIZ, 128 bytes
//   1000:1000  the transfer area of BlockRead, up to the end of the segment
//
// Standard output (handle 1) is checked once by InitSystem: when DOS says it is a character
// device, the buffer goes to DOS at the end of every write statement, else only when it is full
// and when the program ends. Standard input (handle 0) is checked the same way and never read.
//
// Every failure of a write statement or of a file operation but Reset stops the program with a
// run-time error: what is left in the buffer is written, then "Runtime error NNN at SSSS:OOOO."
// and CR LF through DOS function 06h, and the program ends with NNN as its exit code. NNN is the
// code DOS returned, 101 for a write that wrote fewer bytes than it was given, 103 for a file
// that is not open, or 150 + the critical error number, which the program's own int 24h handler
// answers with "fail" without asking. SSSS is the module of the failing call (see ModuleNumber)
// and OOOO its line, both in upper-case hexadecimal.
//
// Ctrl-Break, when DOS reports it through int 23h, ends the program with exit code 255 and no
// message, after writing what is left in the buffer.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "rtl/source_location.h"

namespace rtl {

// The program's data segment and what lies in it.
inline constexpr std::uint16_t DataSegment = 0x1000;
inline constexpr std::uint16_t OutputBuffer = 0x0000;
inline constexpr std::uint16_t OutputBufferSize = 128;
inline constexpr std::uint16_t FileNameBuffer = 0x0080;
inline constexpr std::uint16_t FileNameBufferSize = 128;
inline constexpr std::uint16_t TransferArea = 0x1000;
inline constexpr std::uint16_t TransferAreaSize = 0xf000;

// Run-time error codes of the library's own.
inline constexpr int DiskWriteError = 101;
inline constexpr int FileNotOpen = 103;
inline constexpr int CriticalErrorBase = 150;
inline constexpr int CtrlBreakExitCode = 255;

// Checks standard input and output, hooks int 23h and 24h, empties the buffer.
void InitSystem();

// A write statement: the text, then (on a device) the buffer goes to DOS.
void Write(std::string_view Text, SourceLocation Where = SourceLocation::current());
// The same with CR LF after the text.
void WriteLn(std::string_view Text, SourceLocation Where = SourceLocation::current());

// Writes what is left in the buffer, then ends the program with int 21h function 4Ch. A failure
// of that last write is a run-time error of the caller.
[[noreturn]] void Halt(int ExitCode, SourceLocation Where = SourceLocation::current());
[[noreturn]] void RunError(int Code, SourceLocation Where);

// A file variable: its name, and its DOS handle while it is open.
struct File {
  std::string Name;
  std::uint16_t Handle = 0;
  bool Open = false;
};

void Assign(File& FileVar, std::string_view Name);
// Opens the named file for reading (closing it first if it was open); false when DOS refuses,
// which is not fatal.
bool Reset(File& FileVar);
// Reads up to `Count` bytes at the current position; returns how many were delivered, fewer near
// the end of the file and 0 at or beyond it.
std::uint16_t BlockRead(File& FileVar, void* Buffer, std::uint16_t Count,
                        SourceLocation Where = SourceLocation::current());
std::uint32_t FilePos(File& FileVar, SourceLocation Where = SourceLocation::current());
// Leaves the position where it was.
std::uint32_t FileSize(File& FileVar, SourceLocation Where = SourceLocation::current());
// Any 32-bit position, beyond the end of the file too.
void Seek(File& FileVar, std::uint32_t Position, SourceLocation Where = SourceLocation::current());
void Close(File& FileVar, SourceLocation Where = SourceLocation::current());

// A module of the program as its link map numbers it: the path of its source (the last two
// parts, as "picture/pcx.cpp") and the segment that a run-time error in it reports.
struct SourceModule {
  std::string_view Source;
  std::uint16_t Number;
};
// The program names its modules when it is loaded; the table must outlive the program.
void SetSourceModules(std::span<const SourceModule> ModuleTable);
// The segment of a run-time error's location: the number of the module whose source the path
// ends in, 0 for any other.
std::uint16_t ModuleNumber(std::string_view SourceFile);

}  // namespace rtl

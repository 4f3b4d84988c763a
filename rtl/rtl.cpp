#include "rtl/rtl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pc/machine.h"

namespace rtl {

namespace {

constexpr std::uint8_t kDosVector = 0x21;
constexpr std::uint8_t kBreakVector = 0x23;
constexpr std::uint8_t kCriticalErrorVector = 0x24;

constexpr std::uint16_t kStandardInput = 0, kStandardOutput = 1;
constexpr std::uint16_t kDeviceBit = 0x0080;  // 4400h: a character device
constexpr std::uint8_t kAnswerFail = 3;       // int 24h

struct StandardOutput {
  std::uint16_t count = 0;  // bytes waiting in the buffer
  bool device = false;
};
StandardOutput Output;

// The critical error number that our int 24h handler saw during the DOS call in hand, or -1.
int CriticalError = -1;

pc::Registers CallDos(pc::Registers regs) {
  CriticalError = -1;
  pc::Current().Interrupt(kDosVector, regs);
  return regs;
}

// The run-time error code of a DOS call that returned with carry set.
int ErrorCode(const pc::Registers& regs) {
  return CriticalError >= 0 ? kCriticalErrorBase + CriticalError : regs.ax;
}

bool IsDevice(std::uint16_t handle) {
  pc::Registers regs;
  regs.ax = 0x4400;
  regs.bx = handle;
  regs = CallDos(regs);
  return !regs.carry() && (regs.dx & kDeviceBit);
}

// Hands the buffer to DOS and empties it; returns the run-time error code, 0 when all was
// written. The count stays until DOS returns, so that a Ctrl-Break reported at this call still
// writes the text.
int FlushOutput() {
  if (Output.count == 0) return 0;
  pc::Registers regs;
  regs.ax = 0x4000;
  regs.bx = kStandardOutput;
  regs.cx = Output.count;
  regs.ds = kDataSegment;
  regs.dx = kOutputBuffer;
  regs = CallDos(regs);
  const std::uint16_t handed = Output.count;
  Output.count = 0;
  if (regs.carry()) return ErrorCode(regs);
  if (regs.ax < handed) return kDiskWriteError;
  return 0;
}

void Flush(SourceLocation where) {
  if (const int code = FlushOutput()) RunError(code, where);
}

[[noreturn]] void Terminate(int exit_code) {
  pc::Registers regs;
  regs.ax = static_cast<std::uint16_t>(0x4c00 | (exit_code & 0xff));
  CallDos(regs);
  // With no DOS on the machine, 4Ch is an IRET; the program ends all the same.
  pc::Current().Terminate(exit_code & 0xff);
}

void OnCtrlBreak(pc::Registers&) {
  FlushOutput();  // nothing the program wrote is lost; a failure here changes nothing
  Terminate(kCtrlBreakExitCode);
}

void OnCriticalError(pc::Registers& regs) {
  CriticalError = regs.di & 0xff;
  regs.set_al(kAnswerFail);
}

void Put(std::string_view text, SourceLocation where) {
  pc::Machine& machine = pc::Current();
  for (const char c : text) {
    machine.WriteByte({static_cast<std::uint16_t>(kOutputBuffer + Output.count), kDataSegment},
                      static_cast<std::uint8_t>(c));
    if (++Output.count == kOutputBufferSize) Flush(where);
  }
}

void EndStatement(SourceLocation where) {
  if (Output.device) Flush(where);
}

void RequireOpen(const File& file, SourceLocation where) {
  if (!file.open) RunError(kFileNotOpen, where);
}

std::uint32_t MoveFilePointer(File& file, std::uint8_t origin, std::uint32_t distance,
                              SourceLocation where) {
  RequireOpen(file, where);
  pc::Registers regs;
  regs.ax = static_cast<std::uint16_t>(0x4200 | origin);
  regs.bx = file.handle;
  regs.cx = static_cast<std::uint16_t>(distance >> 16);
  regs.dx = static_cast<std::uint16_t>(distance);
  regs = CallDos(regs);
  if (regs.carry()) RunError(ErrorCode(regs), where);
  return static_cast<std::uint32_t>(regs.dx) << 16 | regs.ax;
}

pc::Registers CloseHandle(std::uint16_t handle) {
  pc::Registers regs;
  regs.ax = 0x3e00;
  regs.bx = handle;
  return CallDos(regs);
}

std::span<const SourceModule> Modules;  // the program's link map, given when it is loaded

}  // namespace

std::uint16_t ModuleNumber(std::string_view source_file) {
  std::size_t start = source_file.rfind('/');
  if (start != std::string_view::npos && start > 0) start = source_file.rfind('/', start - 1);
  const std::string_view tail =
      start == std::string_view::npos ? source_file : source_file.substr(start + 1);
  for (const SourceModule& module : Modules)
    if (module.source == tail) return module.number;
  return 0;
}

void SetSourceModules(std::span<const SourceModule> modules) {
  Modules = modules;
}

void InitSystem() {
  Output = {};
  CriticalError = -1;
  // The program's own handlers go straight into the vector table; DOS puts its own back when
  // the program ends.
  pc::Machine& machine = pc::Current();
  machine.SetVector(kBreakVector, OnCtrlBreak);
  machine.SetVector(kCriticalErrorVector, OnCriticalError);
  IsDevice(kStandardInput);  // set up as output is, though never read
  Output.device = IsDevice(kStandardOutput);
}

void Write(std::string_view text, SourceLocation where) {
  Put(text, where);
  EndStatement(where);
}

void WriteLn(std::string_view text, SourceLocation where) {
  Put(text, where);
  Put("\r\n", where);
  EndStatement(where);
}

void Halt(int exit_code, SourceLocation where) {
  Flush(where);
  Terminate(exit_code);
}

void RunError(int code, SourceLocation where) {
  FlushOutput();  // what it fails to write now is lost: the program is stopping anyway
  char message[48];
  std::snprintf(message, sizeof message, "Runtime error %03d at %04X:%04X.\r\n", code,
                ModuleNumber(where.file_name()), static_cast<unsigned>(where.line() & 0xffff));
  for (const char* c = message; *c; ++c) {
    pc::Registers regs;
    regs.ax = 0x0600;
    regs.set_dl(static_cast<std::uint8_t>(*c));
    CallDos(regs);
  }
  Terminate(code);
}

void Assign(File& file, std::string_view name) {
  file.name = name;
}

bool Reset(File& file) {
  pc::Machine& machine = pc::Current();
  if (file.open) {
    CloseHandle(file.handle);
    file.open = false;
  }
  const std::size_t length = std::min<std::size_t>(file.name.size(), kFileNameSize - 1);
  for (std::size_t i = 0; i <= length; ++i)
    machine.WriteByte({static_cast<std::uint16_t>(kFileName + i), kDataSegment},
                      i < length ? static_cast<std::uint8_t>(file.name[i]) : 0);
  pc::Registers regs;
  regs.ax = 0x3d00;  // read access: the program never writes its files
  regs.ds = kDataSegment;
  regs.dx = kFileName;
  regs = CallDos(regs);
  if (regs.carry()) return false;
  file.handle = regs.ax;
  file.open = true;
  return true;
}

std::uint16_t BlockRead(File& file, void* buffer, std::uint16_t count, SourceLocation where) {
  RequireOpen(file, where);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint16_t total = 0;
  while (total < count) {
    const auto chunk =
        std::min<std::uint16_t>(static_cast<std::uint16_t>(count - total), kTransferAreaSize);
    pc::Registers regs;
    regs.ax = 0x3f00;
    regs.bx = file.handle;
    regs.cx = chunk;
    regs.ds = kDataSegment;
    regs.dx = kTransferArea;
    regs = CallDos(regs);
    if (regs.carry()) RunError(ErrorCode(regs), where);
    // On a PC, DOS reads straight into the caller's buffer; here that buffer is the host's, so
    // the copy out of the transfer area costs the program nothing.
    const auto delivered =
        pc::Current().memory().span(pc::Memory::Linear(kDataSegment, kTransferArea), regs.ax);
    std::memcpy(out + total, delivered.data(), delivered.size());
    total = static_cast<std::uint16_t>(total + regs.ax);
    if (regs.ax < chunk) break;
  }
  return total;
}

std::uint32_t FilePos(File& file, SourceLocation where) {
  return MoveFilePointer(file, 1, 0, where);
}

std::uint32_t FileSize(File& file, SourceLocation where) {
  const std::uint32_t position = MoveFilePointer(file, 1, 0, where);
  const std::uint32_t size = MoveFilePointer(file, 2, 0, where);
  MoveFilePointer(file, 0, position, where);
  return size;
}

void Seek(File& file, std::uint32_t position, SourceLocation where) {
  MoveFilePointer(file, 0, position, where);
}

void Close(File& file, SourceLocation where) {
  RequireOpen(file, where);
  const pc::Registers regs = CloseHandle(file.handle);
  if (regs.carry()) RunError(ErrorCode(regs), where);
  file.open = false;
}

}  // namespace rtl

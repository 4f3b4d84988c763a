#include "rtl/rtl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pc/machine.h"

namespace rtl {

namespace {

constexpr std::uint8_t DosVector = 0x21;
constexpr std::uint8_t BreakVector = 0x23;
constexpr std::uint8_t CriticalErrorVector = 0x24;

constexpr std::uint16_t StandardInputHandle = 0, StandardOutputHandle = 1;
constexpr std::uint16_t DeviceBit = 0x0080;  // 4400h: a character device
constexpr std::uint8_t AnswerFail = 3;       // int 24h

struct StandardOutput {
  std::uint16_t Count = 0;  // bytes waiting in the buffer
  bool Device = false;
};
StandardOutput Output;

// The critical error number that our int 24h handler saw during the DOS call in hand, or -1.
int CriticalErrorSeen = -1;

pc::Registers CallDos(pc::Registers Regs) {
  CriticalErrorSeen = -1;
  pc::Current().Interrupt(DosVector, Regs);
  return Regs;
}

// The run-time error code of a DOS call that returned with carry set.
int ErrorCode(const pc::Registers& Regs) {
  return CriticalErrorSeen >= 0 ? CriticalErrorBase + CriticalErrorSeen : Regs.ax;
}

bool IsDevice(std::uint16_t Handle) {
  pc::Registers Regs;
  Regs.ax = 0x4400;
  Regs.bx = Handle;
  Regs = CallDos(Regs);
  return !Regs.carry() && (Regs.dx & DeviceBit);
}

// Hands the buffer to DOS and empties it; returns the run-time error code, 0 when all was
// written. The count stays until DOS returns, so that a Ctrl-Break reported at this call still
// writes the text.
int FlushOutput() {
  if (Output.Count == 0) return 0;
  pc::Registers Regs;
  Regs.ax = 0x4000;
  Regs.bx = StandardOutputHandle;
  Regs.cx = Output.Count;
  Regs.ds = DataSegment;
  Regs.dx = OutputBuffer;
  Regs = CallDos(Regs);
  const std::uint16_t Handed = Output.Count;
  Output.Count = 0;
  if (Regs.carry()) return ErrorCode(Regs);
  if (Regs.ax < Handed) return DiskWriteError;
  return 0;
}

void Flush(SourceLocation Where) {
  if (const int Code = FlushOutput()) RunError(Code, Where);
}

[[noreturn]] void Terminate(int ExitCode) {
  pc::Registers Regs;
  Regs.ax = static_cast<std::uint16_t>(0x4c00 | (ExitCode & 0xff));
  CallDos(Regs);
  // With no DOS on the machine, 4Ch is an IRET; the program ends all the same.
  pc::Current().Terminate(ExitCode & 0xff);
}

void OnCtrlBreak(pc::Registers&) {
  FlushOutput();  // nothing the program wrote is lost; a failure here changes nothing
  Terminate(CtrlBreakExitCode);
}

void OnCriticalError(pc::Registers& Regs) {
  CriticalErrorSeen = Regs.di & 0xff;
  Regs.set_al(AnswerFail);
}

void Put(std::string_view Text, SourceLocation Where) {
  pc::Machine& Machine = pc::Current();
  for (const char Ch : Text) {
    Machine.WriteByte({static_cast<std::uint16_t>(OutputBuffer + Output.Count), DataSegment},
                      static_cast<std::uint8_t>(Ch));
    if (++Output.Count == OutputBufferSize) Flush(Where);
  }
}

void EndStatement(SourceLocation Where) {
  if (Output.Device) Flush(Where);
}

void RequireOpen(const File& FileVar, SourceLocation Where) {
  if (!FileVar.Open) RunError(FileNotOpen, Where);
}

std::uint32_t MoveFilePointer(File& FileVar, std::uint8_t Origin, std::uint32_t Distance,
                              SourceLocation Where) {
  RequireOpen(FileVar, Where);
  pc::Registers Regs;
  Regs.ax = static_cast<std::uint16_t>(0x4200 | Origin);
  Regs.bx = FileVar.Handle;
  Regs.cx = static_cast<std::uint16_t>(Distance >> 16);
  Regs.dx = static_cast<std::uint16_t>(Distance);
  Regs = CallDos(Regs);
  if (Regs.carry()) RunError(ErrorCode(Regs), Where);
  return static_cast<std::uint32_t>(Regs.dx) << 16 | Regs.ax;
}

pc::Registers CloseHandle(std::uint16_t Handle) {
  pc::Registers Regs;
  Regs.ax = 0x3e00;
  Regs.bx = Handle;
  return CallDos(Regs);
}

std::span<const SourceModule> Modules;  // the program's link map, given when it is loaded

}  // namespace

std::uint16_t ModuleNumber(std::string_view SourceFile) {
  std::size_t Start = SourceFile.rfind('/');
  if (Start != std::string_view::npos && Start > 0) Start = SourceFile.rfind('/', Start - 1);
  const std::string_view Tail =
      Start == std::string_view::npos ? SourceFile : SourceFile.substr(Start + 1);
  for (const SourceModule& Module : Modules)
    if (Module.Source == Tail) return Module.Number;
  return 0;
}

void SetSourceModules(std::span<const SourceModule> ModuleTable) {
  Modules = ModuleTable;
}

void InitSystem() {
  Output = {};
  CriticalErrorSeen = -1;
  // The program's own handlers go straight into the vector table; DOS puts its own back when
  // the program ends.
  pc::Machine& Machine = pc::Current();
  Machine.SetVector(BreakVector, OnCtrlBreak);
  Machine.SetVector(CriticalErrorVector, OnCriticalError);
  IsDevice(StandardInputHandle);  // set up as output is, though never read
  Output.Device = IsDevice(StandardOutputHandle);
}

void Write(std::string_view Text, SourceLocation Where) {
  Put(Text, Where);
  EndStatement(Where);
}

void WriteLn(std::string_view Text, SourceLocation Where) {
  Put(Text, Where);
  Put("\r\n", Where);
  EndStatement(Where);
}

void Halt(int ExitCode, SourceLocation Where) {
  Flush(Where);
  Terminate(ExitCode);
}

void RunError(int Code, SourceLocation Where) {
  FlushOutput();  // what it fails to write now is lost: the program is stopping anyway
  char Message[48];
  std::snprintf(Message, sizeof Message, "Runtime error %03d at %04X:%04X.\r\n", Code,
                ModuleNumber(Where.file_name()), static_cast<unsigned>(Where.line() & 0xffff));
  for (const char* Ch = Message; *Ch; ++Ch) {
    pc::Registers Regs;
    Regs.ax = 0x0600;
    Regs.set_dl(static_cast<std::uint8_t>(*Ch));
    CallDos(Regs);
  }
  Terminate(Code);
}

void Assign(File& FileVar, std::string_view Name) {
  FileVar.Name = Name;
}

bool Reset(File& FileVar) {
  pc::Machine& Machine = pc::Current();
  if (FileVar.Open) {
    CloseHandle(FileVar.Handle);
    FileVar.Open = false;
  }
  const std::size_t Length = std::min<std::size_t>(FileVar.Name.size(), FileNameBufferSize - 1);
  for (std::size_t I = 0; I <= Length; ++I)
    Machine.WriteByte({static_cast<std::uint16_t>(FileNameBuffer + I), DataSegment},
                      I < Length ? static_cast<std::uint8_t>(FileVar.Name[I]) : 0);
  pc::Registers Regs;
  Regs.ax = 0x3d00;  // read access: the program never writes its files
  Regs.ds = DataSegment;
  Regs.dx = FileNameBuffer;
  Regs = CallDos(Regs);
  if (Regs.carry()) return false;
  FileVar.Handle = Regs.ax;
  FileVar.Open = true;
  return true;
}

std::uint16_t BlockRead(File& FileVar, void* Buffer, std::uint16_t Count, SourceLocation Where) {
  RequireOpen(FileVar, Where);
  auto* Out = static_cast<std::uint8_t*>(Buffer);
  std::uint16_t Total = 0;
  while (Total < Count) {
    const auto Chunk =
        std::min<std::uint16_t>(static_cast<std::uint16_t>(Count - Total), TransferAreaSize);
    pc::Registers Regs;
    Regs.ax = 0x3f00;
    Regs.bx = FileVar.Handle;
    Regs.cx = Chunk;
    Regs.ds = DataSegment;
    Regs.dx = TransferArea;
    Regs = CallDos(Regs);
    if (Regs.carry()) RunError(ErrorCode(Regs), Where);
    // On a PC, DOS reads straight into the caller's buffer; here that buffer is the host's, so
    // the copy out of the transfer area costs the program nothing.
    const auto Delivered =
        pc::Current().memory().span(pc::Memory::Linear(DataSegment, TransferArea), Regs.ax);
    std::memcpy(Out + Total, Delivered.data(), Delivered.size());
    Total = static_cast<std::uint16_t>(Total + Regs.ax);
    if (Regs.ax < Chunk) break;
  }
  return Total;
}

std::uint32_t FilePos(File& FileVar, SourceLocation Where) {
  return MoveFilePointer(FileVar, 1, 0, Where);
}

std::uint32_t FileSize(File& FileVar, SourceLocation Where) {
  const std::uint32_t Position = MoveFilePointer(FileVar, 1, 0, Where);
  const std::uint32_t Size = MoveFilePointer(FileVar, 2, 0, Where);
  MoveFilePointer(FileVar, 0, Position, Where);
  return Size;
}

void Seek(File& FileVar, std::uint32_t Position, SourceLocation Where) {
  MoveFilePointer(FileVar, 0, Position, Where);
}

void Close(File& FileVar, SourceLocation Where) {
  RequireOpen(FileVar, Where);
  const pc::Registers Regs = CloseHandle(FileVar.Handle);
  if (Regs.carry()) RunError(ErrorCode(Regs), Where);
  FileVar.Open = false;
}

}  // namespace rtl

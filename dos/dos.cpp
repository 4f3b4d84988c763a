/*
 * Serves the emulated program's int 21h calls on host file descriptors. Service() picks a handler
 * by AH, and the handler finds its entry in handles_, the table shared by the calls, and passes
 * its host operation to Attempt(). Attempt() turns a failure into carry and an error code in AX,
 * after asking the program's int 24h handler when the failure is a critical one. Faults queued by
 * InjectFault() take the place of host failures on the same path. Install() must run before the
 * program's first call, and Terminate() puts handles and default handlers back for the next
 * program.
 */
#include "dos/dos.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "dos/names.h"
#include "pc/bios.h"
#include "pc/machine.h"

namespace dos {

namespace {

constexpr std::uint8_t kDosVector = 0x21;
constexpr std::uint8_t kBreakVector = 0x23;
constexpr std::uint8_t kCriticalErrorVector = 0x24;

constexpr std::uint8_t kConsoleColor = 0x0f;  // the teletype's foreground in graphics modes
constexpr std::uint8_t kConsoleInputRequest = 0xff;
constexpr std::size_t kMaxPath = 128;  // the longest ASCIZ name DOS takes from a program

constexpr std::uint16_t Code(Error e) {
  return static_cast<std::uint16_t>(e);
}

// How DOS reports a failure: carry set, the error code in AX.
void Fail(pc::Registers& regs, Error e) {
  regs.set_carry(true);
  regs.ax = Code(e);
}

// A reader that went away makes a write fail with EPIPE, and must not end the whole machine
// with SIGPIPE: the signal is held back during the write, and one that the write raised is taken.
class HoldBackSigpipe {
 public:
  HoldBackSigpipe() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was pending before the write is not this object's to take, so the destructor
    // must know of it.
    already_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  ~HoldBackSigpipe() {
    if (!already_pending_) {
      // The zero timeout makes sigtimedwait() poll instead of wait. The signal has to be taken
      // before the old mask returns, since unblocking would deliver it at once.
      const timespec now{};
      while (sigtimedwait(&pipe_, nullptr, &now) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  HoldBackSigpipe(const HoldBackSigpipe&) = delete;
  HoldBackSigpipe& operator=(const HoldBackSigpipe&) = delete;

 private:
  sigset_t pipe_{}, previous_{};
  bool already_pending_ = false;
};

// For a non-blocking descriptor that answered EAGAIN: sleeps without a time limit until poll()
// reports something. An error or hang-up ends the wait too, and the caller's next write then gets
// the reason.
void WaitWritable(int fd) {
  pollfd p{fd, POLLOUT, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

// The second member decides the route: when it is set, Attempt() raises int 24h first, and when it
// is empty the error goes straight to the program. The same errno can differ by call: EIO is a
// read fault while reading, a write fault while writing and a general failure on a close, and
// EROFS is critical for a write but plain access denied for an open.
Dos::Failure Dos::FromErrno(int error, HostCall call) {
  switch (error) {
    case ENOENT:
    case ELOOP: return {Error::kFileNotFound, {}};
    case ENOTDIR:
    case ENAMETOOLONG: return {Error::kPathNotFound, {}};
    case EMFILE:
    case ENFILE: return {Error::kTooManyOpenFiles, {}};
    case EBADF: return {Error::kInvalidHandle, {}};
    case EROFS:
      if (call == HostCall::kWrite) return {Error::kFailOnInt24, CriticalError::kWriteProtect};
      return {Error::kAccessDenied, {}};
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return {Error::kFailOnInt24, CriticalError::kDriveNotReady};
    case EIO:
    case EPIPE:  // the reader went away: the device cannot take the data
      switch (call) {
        case HostCall::kRead: return {Error::kFailOnInt24, CriticalError::kReadFault};
        case HostCall::kWrite: return {Error::kFailOnInt24, CriticalError::kWriteFault};
        default: return {Error::kFailOnInt24, CriticalError::kGeneralFailure};
      }
    default: return {Error::kAccessDenied, {}};  // EACCES, EPERM, EISDIR and the rest
  }
}

Dos::Dos(pc::Machine& machine, DosConfig config) : machine_(machine), config_(std::move(config)) {
  config_.drive = DriveFolder(config_.drive);
  ResetHandles();
}

Dos::~Dos() {
  // Only descriptors made by Open() are owned; those behind the standard handles belong to the
  // host. The vectors are cleared because their handlers hold this object's address.
  for (Handle& h : handles_)
    if (h.owned) ::close(h.fd);
  machine_.SetVector(kDosVector, {});
  machine_.SetVector(kBreakVector, {});
  machine_.SetVector(kCriticalErrorVector, {});
}

void Dos::Install() {
  machine_.SetVector(kDosVector, [this](pc::Registers& regs) { Service(regs); });
  InstallDefaultHandlers();
}

void Dos::InstallDefaultHandlers() {
  // Without a handler of the program's, Ctrl-Break ends it and a critical error fails the call.
  machine_.SetVector(kBreakVector,
                     [this](pc::Registers&) { Terminate(0, Termination::kCtrlBreak); });
  machine_.SetVector(kCriticalErrorVector, [](pc::Registers& regs) {
    regs.set_al(static_cast<std::uint8_t>(CriticalAnswer::kFail));
  });
}

void Dos::InjectFault(const Fault& fault) {
  faults_.push_back({fault, fault.on_call});
}

std::optional<Fault> Dos::TakeFault(std::uint8_t function) {
  std::optional<Fault> due;
  for (auto it = faults_.begin(); it != faults_.end();) {
    // The count goes down only on calls of the fault's own function. Two faults on 40h with
    // on_call 1 and 2 strike the first and the second write. When two come due on the same call,
    // the one injected first is returned and the other is discarded with it.
    if (it->fault.function == function && --it->calls_left == 0) {
      if (!due) due = it->fault;
      it = faults_.erase(it);
    } else {
      ++it;
    }
  }
  return due;
}

void Dos::ResetHandles() {
  // Overwrites the entries without closing them, so owned descriptors must be closed before this
  // is called.
  for (Handle& h : handles_) h = {};
  handles_[0] = DescribeHostFd(config_.input_fd);
  handles_[1] = DescribeHostFd(config_.output_fd);
  if (config_.output_is_console) handles_[1].kind = Kind::kConsole;  // fd -1 when closed
  handles_[2] = DescribeHostFd(config_.error_fd);
  handles_[3] = {Kind::kNul};  // AUX
  handles_[4] = {Kind::kNul};  // PRN
}

Dos::Handle Dos::DescribeHostFd(int fd) const {
  struct stat st {};
  // A closed or invalid descriptor gives an empty handle, the same state that Close() leaves
  // behind.
  if (fd < 0 || ::fstat(fd, &st) != 0) return {};
  Handle h;
  h.fd = fd;
  if (::isatty(fd)) {
    h.kind = Kind::kConsole;
  } else if (S_ISCHR(st.st_mode)) {
    // Character device 1:3 is the null device on Linux; it becomes NUL, which swallows writes and
    // reads as empty without a host call.
    h.kind = major(st.st_rdev) == 1 && minor(st.st_rdev) == 3 ? Kind::kNul : Kind::kDevice;
  } else {
    h.kind = Kind::kFile;
  }
  const int mode = ::fcntl(fd, F_GETFL);
  // A descriptor open in one direction refuses the other: Read() and Write() check this and answer
  // access denied before they touch the host.
  if (mode >= 0 && (mode & O_ACCMODE) == O_RDONLY) h.access = Access::kRead;
  if (mode >= 0 && (mode & O_ACCMODE) == O_WRONLY) h.access = Access::kWrite;
  return h;
}

Dos::Handle* Dos::Lookup(std::uint16_t handle) {
  if (handle >= kHandles || handles_[handle].kind == Kind::kFree) return nullptr;
  return &handles_[handle];
}

void Dos::Service(pc::Registers& regs) {
  // A pending Ctrl-Break is reported here, before the call does anything.
  machine_.Charge(machine_.costs().dos_call);
  const std::uint8_t function = regs.ah();
  // Taken before the handler runs, so a call that is refused early, for a bad handle say, still
  // uses up its turn in the fault's count.
  const std::optional<Fault> fault = TakeFault(function);
  // Cleared up front: a handler that succeeds leaves carry alone, and a failure sets it through
  // Fail().
  regs.set_carry(false);
  switch (function) {
    case 0x06: DirectConsoleIo(regs); break;
    case 0x3d: Open(regs, fault); break;
    case 0x3e: Close(regs, fault); break;
    case 0x3f: Read(regs, fault); break;
    case 0x40: Write(regs, fault); break;
    case 0x42: Seek(regs, fault); break;
    case 0x44:
      if (regs.al() == 0x00) {
        DeviceInformation(regs, fault);
      } else {
        Fail(regs, Error::kInvalidFunction);
      }
      break;
    // Terminate() is relied on not to return: there is no break, and a return would run on into
    // the default case.
    case 0x4c: Terminate(regs.al(), Termination::kNormal);
    default: Fail(regs, Error::kInvalidFunction);
  }
}

// Runs a host operation that returns nothing on success, and reports whether it succeeded; on
// false the registers already hold the error. The operation may run several times, so progress
// that must survive a retry belongs in variables outside it, as with the byte counts of Read() and
// Write().
template <typename Operation>
bool Dos::Attempt(pc::Registers& regs, const Handle* handle, bool writing,
                  std::optional<Fault> fault, Operation operation) {
  std::optional<Failure> failure;
  // An injected failure replaces the first run of the operation, and a retry then runs the real
  // one. An injected critical error answered with retry therefore ends as an ordinary success if
  // the host has no complaint.
  if (fault && fault->kind == Fault::Kind::kError) {
    failure = Failure{static_cast<Error>(fault->value), {}};
  } else if (fault && fault->kind == Fault::Kind::kCriticalError) {
    failure = Failure{Error::kFailOnInt24, static_cast<CriticalError>(fault->value)};
  } else {
    failure = operation();
  }
  while (failure && failure->critical) {
    const bool device = handle && handle->kind != Kind::kFile;
    switch (RaiseCriticalError(*failure->critical, writing, device)) {
      case CriticalAnswer::kRetry: failure = operation(); break;
      case CriticalAnswer::kAbort: Terminate(0, Termination::kCriticalError);
      // The new failure has no critical part, which ends the loop and gives the program the int
      // 24h error code.
      default: failure = Failure{Error::kFailOnInt24, {}};
    }
  }
  if (!failure) return true;
  Fail(regs, failure->error);
  return false;
}

CriticalAnswer Dos::RaiseCriticalError(CriticalError error, bool writing, bool device) {
  using namespace critical_flags;
  std::uint8_t type = kDataArea | kFailAllowed | kRetryAllowed;
  if (writing) type |= kWriting;
  if (device) type |= kCharacterDevice;
  // The handler gets registers of its own, so what it changes there does not reach those of the
  // failed call. AH carries the type bits, AL the drive and DI the error; the answer comes back in
  // AL.
  pc::Registers regs;
  regs.ax = static_cast<std::uint16_t>(type << 8 | kCurrentDrive);
  regs.di = static_cast<std::uint8_t>(error);
  machine_.Dispatch(kCriticalErrorVector, regs);
  const auto answer = static_cast<CriticalAnswer>(regs.al());
  switch (answer) {
    case CriticalAnswer::kRetry:
    case CriticalAnswer::kAbort:
    case CriticalAnswer::kFail: return answer;
    default: return CriticalAnswer::kFail;  // ignore is not allowed here, and DOS fails it
  }
}

std::vector<std::uint8_t> Dos::CopyFromMemory(pc::FarPtr p, std::uint16_t count) const {
  std::vector<std::uint8_t> bytes(count);
  const std::uint32_t start = p.linear();
  for (std::uint32_t i = 0; i < count; ++i) bytes[i] = machine_.memory().Read8(start + i);
  return bytes;
}

void Dos::CopyToMemory(pc::FarPtr p, const std::uint8_t* bytes, std::size_t count) {
  const std::uint32_t start = p.linear();
  machine_.BeforeMemoryWrite(start, static_cast<std::uint32_t>(count));
  for (std::size_t i = 0; i < count; ++i)
    machine_.memory().Write8(start + static_cast<std::uint32_t>(i), bytes[i]);
}

std::optional<Dos::Failure> Dos::WriteBytes(Handle& handle, const std::vector<std::uint8_t>& bytes,
                                            std::size_t& written) {
  if (handle.kind == Kind::kNul) {
    written = bytes.size();
    return std::nullopt;
  }
  // On entry `written` holds what earlier attempts got through, so a retry neither sends nor shows
  // a byte twice. If 40 of 100 bytes went out before an error, the next attempt starts at byte 40,
  // and so does its echo.
  const std::size_t start = written;
  std::optional<Failure> failure;
  const HoldBackSigpipe hold_back;
  if (handle.fd < 0) written = bytes.size();  // a console with no host stream: the screen alone
  while (written < bytes.size()) {
    const ssize_t n = ::write(handle.fd, bytes.data() + written, bytes.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      WaitWritable(handle.fd);
      continue;
    }
    // A full medium is no error to DOS: the count written tells it.
    if (n == 0 || errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;
    failure = FromErrno(errno, HostCall::kWrite);
    break;
  }
  // The echo covers what the host took, even when the loop ended in a failure, so screen and
  // stream stay in step.
  if (handle.kind == Kind::kConsole)
    for (std::size_t i = start; i < written; ++i) machine_.bios().Teletype(bytes[i], kConsoleColor);
  return failure;
}

void Dos::DirectConsoleIo(pc::Registers& regs) {
  const std::uint8_t ch = regs.dl();
  if (ch == kConsoleInputRequest) {
    regs.flags |= pc::flags::kZero;  // no key waiting
    regs.set_al(0);
    return;
  }
  // Character output has no way to report a failure: what is lost is lost.
  if (Handle* out = Lookup(1)) {
    const std::vector<std::uint8_t> bytes{ch};
    std::size_t written = 0;
    // Attempt() would put carry and an error code into the registers it is given; the copy absorbs
    // them. A critical error still reaches the program's int 24h handler.
    pc::Registers scratch = regs;
    Attempt(scratch, out, true, std::nullopt, [&] { return WriteBytes(*out, bytes, written); });
  }
  regs.set_al(ch);
}

void Dos::Open(pc::Registers& regs, std::optional<Fault> fault) {
  const std::uint8_t access_code = regs.al() & 0x07;  // the sharing and inheritance bits pass
  // Codes 3 to 7 are refused here, which also keeps the index into kFlags below within its three
  // entries.
  if (access_code > static_cast<std::uint8_t>(Access::kReadWrite))
    return Fail(regs, Error::kInvalidAccessCode);
  const auto access = static_cast<Access>(access_code);

  std::string name;
  const std::uint32_t start = pc::FarPtr{regs.dx, regs.ds}.linear();
  for (std::size_t i = 0;; ++i) {
    // Tested before the byte is read, so the terminating zero must be among the first 128 bytes
    // and the longest name has 127 characters.
    if (i == kMaxPath) return Fail(regs, Error::kPathNotFound);
    const char c =
        static_cast<char>(machine_.memory().Read8(start + static_cast<std::uint32_t>(i)));
    if (c == '\0') break;
    name += c;
  }
  Error refusal{};
  const std::optional<std::string> wanted = ToDosName(name, refusal);
  if (!wanted) return Fail(regs, refusal);

  // The lowest free slot is taken, so a program that closes handle 1 and opens a file gets 1 back
  // and has redirected its output. Looking before the host file is opened means a full table
  // leaves no descriptor to clean up.
  int slot = 0;
  while (slot < kHandles && handles_[slot].kind != Kind::kFree) ++slot;
  if (slot == kHandles) return Fail(regs, Error::kTooManyOpenFiles);

  const auto host_failure = [](HostCall call) {
    return std::optional<Failure>(FromErrno(errno, call));
  };
  const auto refused = [](Error e) { return std::optional<Failure>(Failure{e, {}}); };

  const bool opened = Attempt(regs, nullptr, false, fault, [&]() -> std::optional<Failure> {
    static constexpr int kFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    HostFile file;
    // The failure cases below read errno as OpenHostFile() left it, so no other host call may come
    // in between.
    switch (OpenHostFile(config_.drive, *wanted, kFlags[access_code], file)) {
      case HostOpen::kOpened: break;
      case HostOpen::kNoFolder:
        return errno == ENOENT ? refused(Error::kPathNotFound) : host_failure(HostCall::kOpen);
      case HostOpen::kNoFile:
      case HostOpen::kLinkOutside:
      case HostOpen::kNotAFile: return refused(Error::kFileNotFound);
      case HostOpen::kFolder: return refused(Error::kAccessDenied);
      case HostOpen::kFailed: return host_failure(HostCall::kOpen);
    }
    const int fd = file.fd;
    const struct stat& st = file.st;
    // A file without a write bit for anyone counts as read-only, even where the host user's
    // privileges would let it be opened for writing. It is closed here because it has not entered
    // the table, and nothing else would close it.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 && access != Access::kRead) {
      ::close(fd);
      return refused(Error::kAccessDenied);
    }
    handles_[slot] = {Kind::kFile, fd, true, access, false};
    return std::nullopt;
  });
  if (opened) regs.ax = static_cast<std::uint16_t>(slot);
}

void Dos::Close(pc::Registers& regs, std::optional<Fault> fault) {
  Handle* h = Lookup(regs.bx);
  if (!h) {
    Fail(regs, Error::kInvalidHandle);
    return;
  }
  const bool closed = Attempt(regs, h, false, fault, [&]() -> std::optional<Failure> {
    // A standard handle is not owned, so closing it frees the slot and leaves the host's stream
    // open. After a real failure the slot is already empty, and a retry succeeds without closing a
    // descriptor number that may have been given out again. An injected failure skips this
    // operation, so without a retry the handle stays open.
    if (h->owned && ::close(h->fd) != 0 && errno != EINTR) {
      const Failure failure = FromErrno(errno, HostCall::kOther);
      *h = {};  // the host has let go of the descriptor all the same
      return failure;
    }
    return std::nullopt;
  });
  if (closed) *h = {};
}

void Dos::Read(pc::Registers& regs, std::optional<Fault> fault) {
  Handle* h = Lookup(regs.bx);
  if (!h || h->access == Access::kWrite) {
    Fail(regs, h ? Error::kAccessDenied : Error::kInvalidHandle);
    return;
  }
  // The data is gathered here and copied to the program once the read has succeeded, so a failed
  // call leaves its buffer untouched. The count outlives a retry, which goes on behind the bytes
  // already received.
  std::vector<std::uint8_t> bytes(regs.cx);
  std::size_t delivered = 0;
  const bool read = Attempt(regs, h, false, fault, [&]() -> std::optional<Failure> {
    if (h->kind == Kind::kNul) return std::nullopt;
    // A file delivers all it has up to the count; a device what it has now.
    while (delivered < bytes.size()) {
      const ssize_t n = ::read(h->fd, bytes.data() + delivered, bytes.size() - delivered);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        return FromErrno(errno, HostCall::kRead);
      }
      delivered += static_cast<std::size_t>(n);
      // With 100 bytes left in a file and 512 asked for, the first read brings 100 and the second
      // 0, and AX becomes 100. At the end of the file AX is 0 with carry clear.
      if (n == 0 || h->kind != Kind::kFile) break;
    }
    return std::nullopt;
  });
  if (!read) return;
  CopyToMemory({regs.dx, regs.ds}, bytes.data(), delivered);
  regs.ax = static_cast<std::uint16_t>(delivered);
}

void Dos::Write(pc::Registers& regs, std::optional<Fault> fault) {
  Handle* h = Lookup(regs.bx);
  if (!h || h->access == Access::kRead) {
    Fail(regs, h ? Error::kAccessDenied : Error::kInvalidHandle);
    return;
  }
  std::vector<std::uint8_t> bytes = CopyFromMemory({regs.dx, regs.ds}, regs.cx);
  if (fault && fault->kind == Fault::Kind::kShortWrite) {
    // A short write is a success with a smaller count: 512 bytes asked for and a fault value of
    // 100 write 100 bytes and return 100 in AX. Attempt() then has no fault left to raise.
    bytes.resize(std::min<std::size_t>(bytes.size(), fault->value));
    fault.reset();
  }
  std::size_t written = 0;
  const bool wrote = Attempt(regs, h, true, fault, [&]() -> std::optional<Failure> {
    if (!bytes.empty()) return WriteBytes(*h, bytes, written);
    // A write of nothing sets a file's size to its current position.
    struct stat st {};
    // Pipes and devices have no size to set, so for them an empty write succeeds and changes
    // nothing.
    if (h->kind == Kind::kFile && ::fstat(h->fd, &st) == 0 && S_ISREG(st.st_mode)) {
      const off_t position = ::lseek(h->fd, 0, SEEK_CUR);
      if (position < 0 || ::ftruncate(h->fd, position) != 0) {
        return FromErrno(errno, HostCall::kWrite);
      }
    }
    return std::nullopt;
  });
  if (!wrote) return;
  // Remembered for DeviceInformation(), which drops the not-written bit of a file after its first
  // successful write.
  h->written = true;
  regs.ax = static_cast<std::uint16_t>(written);
}

void Dos::Seek(pc::Registers& regs, std::optional<Fault> fault) {
  Handle* h = Lookup(regs.bx);
  const std::uint8_t origin = regs.al();
  if (!h || origin > 2) {
    Fail(regs, h ? Error::kInvalidFunction : Error::kInvalidHandle);
    return;
  }
  // CX is the high word. A negative distance works through the 32-bit wrap: from the end of a
  // 1,000-byte file, FFFF:FFF6h is -10 and gives position 990, returned as DX = 0 and AX = 990.
  const std::uint32_t distance = static_cast<std::uint32_t>(regs.cx) << 16 | regs.dx;
  std::uint32_t position = 0;
  const bool moved = Attempt(regs, h, false, fault, [&]() -> std::optional<Failure> {
    if (h->kind != Kind::kFile) return std::nullopt;  // a device stays at 0
    std::uint32_t base = 0;
    if (origin == 1) {
      const off_t current = ::lseek(h->fd, 0, SEEK_CUR);
      if (current < 0 && errno == ESPIPE) return std::nullopt;  // a pipe: as a device
      base = static_cast<std::uint32_t>(current);
    } else if (origin == 2) {
      struct stat st {};
      if (::fstat(h->fd, &st) == 0) base = static_cast<std::uint32_t>(st.st_size);
    }
    // Positions are 32 bits and wrap; beyond the end is no error.
    const std::uint32_t target = base + distance;
    if (::lseek(h->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
      if (errno == ESPIPE) return std::nullopt;
      return FromErrno(errno, HostCall::kOther);
    }
    position = target;
    return std::nullopt;
  });
  if (!moved) return;
  regs.ax = static_cast<std::uint16_t>(position);
  regs.dx = static_cast<std::uint16_t>(position >> 16);
}

void Dos::DeviceInformation(pc::Registers& regs, std::optional<Fault> fault) {
  Handle* h = Lookup(regs.bx);
  if (!h) {
    Fail(regs, Error::kInvalidHandle);
    return;
  }
  // There is no host work to do; the empty operation gives an injected fault its chance to be
  // reported.
  if (!Attempt(regs, h, false, fault, [] { return std::optional<Failure>(); })) return;
  using namespace device_info;
  switch (h->kind) {
    case Kind::kFile: regs.dx = kCurrentDrive | (h->written ? 0 : kNotWritten); break;
    case Kind::kConsole:
      regs.dx = kDevice | kNotEof | kSpecial | kConsoleOutput | kConsoleInput;
      break;
    case Kind::kNul: regs.dx = kDevice | kNul; break;
    default: regs.dx = kDevice | kNotEof;
  }
}

void Dos::Terminate(int exit_code, Termination how) {
  // The order matters: descriptors are closed while the table still holds them, the table and
  // vectors are then reset for the next program, and the machine is stopped last because nothing
  // after it can be counted on to run. The exit code is cut to 8 bits, so 1FFh becomes FFh.
  termination_ = how;
  for (Handle& h : handles_)
    if (h.owned) ::close(h.fd);
  ResetHandles();
  InstallDefaultHandlers();  // the program's own go with it
  machine_.Terminate(exit_code & 0xff);
}

}  // namespace dos

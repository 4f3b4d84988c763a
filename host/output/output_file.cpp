#include "host/output/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

namespace host {
namespace {

std::string Message(const std::string& path, const std::string& reason) {
  return "cannot write " + path + ": " + reason;
}

std::int64_t MonotonicNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);  // async-signal-safe, for StopWaiting()
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// When StopWaiting() came (monotonic ns), or 0.
std::atomic<std::int64_t> stop_waiting_since{0};
// The other copies of this code to tell (the modules': the window's own may load the encoder).
std::array<std::atomic<void (*)()>, 4> also_stop{};
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

// Waits until `fd` takes more; false once a StopWaiting() is kStopWaitingGrace old. Each wait is
// short, as a signal may well interrupt another thread than this one.
bool AwaitReader(int fd) {
  constexpr std::int64_t kSliceMs = 50;
  while (true) {
    std::int64_t timeout_ms = kSliceMs;
    if (const std::int64_t since = stop_waiting_since.load()) {
      const std::int64_t left_ns =
          since + std::chrono::nanoseconds(OutputFile::kStopWaitingGrace).count() - MonotonicNs();
      if (left_ns <= 0) return false;
      timeout_ms = std::min(timeout_ms, left_ns / 1'000'000 + 1);
    }
    pollfd p{fd, POLLOUT, 0};
    // Writable, or an error that the write will tell; else (a timeout, a signal) look again.
    if (::poll(&p, 1, static_cast<int>(timeout_ms)) > 0) return true;
  }
}

// The process's umask, read without changing it (umask() would, for every thread at once).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtol(&line[6], nullptr, 8));
  return 022;
}

// Whether a symlink at `path` may be followed. As the kernel's protected_symlinks rule has it:
// not one that another user left in a sticky folder that all may write (/tmp), which could
// point at any file of ours. Such a link is replaced, not followed.
bool MayFollow(const std::string& path) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return true;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  struct stat folder {};
  if (::stat(parent.empty() ? "." : parent.c_str(), &folder) != 0) return false;
  const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  return !shared || link.st_uid == ::geteuid() || link.st_uid == folder.st_uid;
}

// ".NAME." with NAME cut, at a character's start, so that ".NAME.PID.XXXXXX" is a legal name
// in `folder`.
std::string TemporaryPrefix(const std::filesystem::path& folder, const std::string& name) {
  long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  if (longest <= 0) longest = NAME_MAX;
  const std::size_t room = static_cast<std::size_t>(longest) - (sizeof ".." - 1) -
                           std::to_string(::getpid()).size() - (sizeof ".XXXXXX" - 1);
  std::size_t keep = std::min(name.size(), room);
  while (keep > 0 && keep < name.size() && (name[keep] & 0xc0) == 0x80) --keep;
  return "." + name.substr(0, keep) + ".";
}

// Removes the temporaries ("PREFIXPID.XXXXXX") that runs killed before their end left: ours,
// their process gone, and their lock free (a process of another PID namespace holds it).
void RemoveStale(const std::filesystem::path& folder, const std::string& prefix) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind(prefix, 0) != 0) continue;
    const std::string rest = name.substr(prefix.size());
    const std::size_t dot = rest.find('.');
    if (dot == 0 || dot == std::string::npos || rest.size() - dot != sizeof ".XXXXXX" - 1 ||
        rest.find_first_not_of("0123456789") != dot)
      continue;
    const long pid = std::strtol(rest.c_str(), nullptr, 10);
    if (pid <= 0 || pid > INT_MAX || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
      continue;
    const int fd = ::openat(::dirfd(dir), name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0)
      ::unlinkat(::dirfd(dir), name.c_str(), 0);
    ::close(fd);
  }
  ::closedir(dir);
}

}  // namespace

void OutputFile::StopWaiting() {
  std::int64_t none = 0;
  stop_waiting_since.compare_exchange_strong(none, MonotonicNs());
  for (auto& slot : also_stop)
    if (void (*other)() = slot.load()) other();
}

void OutputFile::AlsoStopWaiting(void (*stop_waiting)()) {
  for (auto& slot : also_stop) {
    void (*none)() = nullptr;
    if (slot.compare_exchange_strong(none, stop_waiting) || none == stop_waiting) break;
  }
  if (stop_waiting_since.load() != 0) stop_waiting();
}

OutputFile::OutputFile(std::string path) : path_(std::move(path)), target_(path_) {
  struct stat st {};
  const bool follow = MayFollow(path_);
  bool exists = (follow ? ::stat(path_.c_str(), &st) : ::lstat(path_.c_str(), &st)) == 0;
  if (!exists && errno != ENOENT) throw OutputError(Message(path_, std::strerror(errno)));
  if (exists && S_ISDIR(st.st_mode)) throw OutputError(Message(path_, std::strerror(EISDIR)));
  if (exists && S_ISLNK(st.st_mode)) exists = false;  // not followed: replaced
  // In place only what takes a stream: never a disk's block device.
  if (exists && !S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode))
    throw OutputError(Message(path_, "not a file, a FIFO or a character device"));
  if (exists && !S_ISREG(st.st_mode)) {
    // Kept without blocking: a reader that stops must not hold the run for good.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) throw OutputError(Message(path_, std::strerror(errno)));
  } else {
    CreateTemporary(exists, st.st_mode);
  }
  struct stat opened {};
  block_ = ::fstat(fd_, &opened) == 0 ? static_cast<std::size_t>(opened.st_blksize) : 0;
  block_ = std::clamp<std::size_t>(block_, 4096, 65536);
  buffer_.reserve(block_);
}

void OutputFile::CreateTemporary(bool exists, mode_t mode) {
  if (exists) {
    if (char* real = ::realpath(path_.c_str(), nullptr)) {
      target_ = real;
      std::free(real);
    }
  }
  const std::filesystem::path target(target_);
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  const std::string prefix = TemporaryPrefix(folder, target.filename().string());
  RemoveStale(folder, prefix);
  std::string temporary = (folder / (prefix + std::to_string(::getpid()) + ".XXXXXX")).string();
  fd_ = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd_ < 0) throw OutputError(Message(path_, std::strerror(errno)));
  temporary_ = std::move(temporary);
  // Held while it is written: a later run leaves it alone, whatever the PID says.
  ::flock(fd_, LOCK_EX | LOCK_NB);
  ::fchmod(fd_, exists ? mode & 07777 : 0666 & ~CurrentUmask());
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  Discard();
}

void OutputFile::Write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return;
  if (buffer_.size() + bytes.size() > block_) Flush();
  if (bytes.size() >= block_) {
    WriteOut(bytes.data(), bytes.size());
  } else if (fd_ >= 0) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  }
}

void OutputFile::Write(std::string_view text) {
  Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void OutputFile::Flush() {
  if (buffer_.empty()) return;
  WriteOut(buffer_.data(), buffer_.size());
  buffer_.clear();
}

// All of it, through signals and a reader's pace.
void OutputFile::WriteOut(const std::uint8_t* bytes, std::size_t count) {
  while (fd_ >= 0 && count > 0) {
    const ssize_t n = ::write(fd_, bytes, count);
    if (n > 0) {
      bytes += n;
      count -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      if (!AwaitReader(fd_)) Fail("its reader stopped reading");
    } else {
      Fail(n == 0 ? EIO : errno);
    }
  }
}

void OutputFile::Seek(std::uint64_t offset) {
  if (fd_ < 0) return;
  Flush();  // a stream has what came before
  if (!seekable()) return Fail(ESPIPE);
  if (fd_ >= 0 && ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) Fail(errno);
}

void OutputFile::Commit() {
  if (fd_ >= 0) Flush();
  if (fd_ >= 0) {
    if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) {
      Fail(errno);
    } else if (temporary_ && ::rename(temporary_->c_str(), target_.c_str()) != 0) {
      Fail(errno);
    } else {
      temporary_.reset();
    }
  }
  if (failed()) throw OutputError(failure_);
}

void OutputFile::Fail(int error) {
  Fail(std::string(std::strerror(error)));
}

// The first failure is the one to report. The partial file goes at once: on a full disk, the
// space is wanted back.
void OutputFile::Fail(const std::string& reason) {
  if (failure_.empty()) failure_ = Message(path_, reason);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.clear();
  Discard();
}

void OutputFile::Discard() {
  if (temporary_) ::unlink(temporary_->c_str());
  temporary_.reset();
}

}  // namespace host

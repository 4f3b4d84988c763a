#include "host/output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

namespace host {
namespace {

std::string Message(const std::string& path, int error) {
  return "cannot write " + path + ": " + std::strerror(error);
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

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)), target_(path_) {
  struct stat st {};
  const bool follow = MayFollow(path_);
  bool exists = (follow ? ::stat(path_.c_str(), &st) : ::lstat(path_.c_str(), &st)) == 0;
  if (!exists && errno != ENOENT) throw OutputError(Message(path_, errno));
  if (exists && S_ISDIR(st.st_mode)) throw OutputError(Message(path_, EISDIR));
  if (exists && S_ISLNK(st.st_mode)) exists = false;  // not followed: replaced
  // In place only what takes a stream: never a disk's block device.
  if (exists && !S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode))
    throw OutputError("cannot write " + path_ + ": not a file, a FIFO or a character device");
  int fd = -1;
  if (exists && !S_ISREG(st.st_mode)) {
    fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw OutputError(Message(path_, errno));
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  } else {
    if (exists) {
      if (char* real = ::realpath(path_.c_str(), nullptr)) {
        target_ = real;
        std::free(real);
      }
    }
    const std::filesystem::path target(target_);
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    std::string temporary = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) throw OutputError(Message(path_, errno));
    temporary_ = std::move(temporary);
    ::fchmod(fd, exists ? st.st_mode & 07777 : 0666 & ~CurrentUmask());
  }
  file_ = ::fdopen(fd, "wb");
  if (!file_) {
    const int error = errno;
    ::close(fd);
    Discard();
    throw OutputError(Message(path_, error));
  }
}

OutputFile::~OutputFile() {
  if (file_) std::fclose(file_);
  Discard();
}

void OutputFile::Write(std::span<const std::uint8_t> bytes) {
  if (file_ && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) Fail(errno);
}

void OutputFile::Write(std::string_view text) {
  Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

void OutputFile::Seek(std::uint64_t offset) {
  if (!file_) return;
  if (!seekable()) return Fail(ESPIPE);
  if (::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) Fail(errno);
}

void OutputFile::Commit() {
  if (file_) {
    if (std::fflush(file_) != 0) {
      Fail(errno);
    } else if (std::fclose(std::exchange(file_, nullptr)) != 0) {
      Fail(errno);
    } else if (temporary_ && ::rename(temporary_->c_str(), target_.c_str()) != 0) {
      Fail(errno);
    } else {
      temporary_.reset();
    }
  }
  if (failed()) throw OutputError(failure_);
}

// The first failure is the one to report. The partial file goes at once: on a full disk, the
// space is wanted back.
void OutputFile::Fail(int error) {
  if (failure_.empty()) failure_ = Message(path_, error);
  if (file_) std::fclose(file_);
  file_ = nullptr;
  Discard();
}

void OutputFile::Discard() {
  if (temporary_) ::unlink(temporary_->c_str());
  temporary_.reset();
}

}  // namespace host

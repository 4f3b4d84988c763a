#pragma once
// Host-side stand-ins for what DOS's handles and drive can be: a pipe, a pseudo terminal, a
// small tmpfs.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/mount.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "tests/support/temp_folder.h"

namespace test_support {

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Everything readable from a non-blocking fd within `wait` (returns early once `expected` bytes
// are in, when given).
inline std::string ReadAvailable(int fd,
                                 std::chrono::milliseconds wait = std::chrono::milliseconds(0),
                                 std::size_t expected = 0) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    char chunk[4096];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      text.append(chunk, static_cast<std::size_t>(n));
      if (expected && text.size() >= expected) return text;
      continue;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || (n == 0)) return text;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return text;
  }
}

struct Pipe {
  Fd read_end, write_end;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read_end = Fd(fds[0]);
    write_end = Fd(fds[1]);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  }
  std::string Read() const { return ReadAvailable(read_end.get()); }
};

// A terminal in raw mode, so that the bytes read on the master side are the bytes written.
struct Pty {
  Fd master, slave;
  Pty() {
    int m = -1, s = -1;
    termios raw{};
    ::cfmakeraw(&raw);
    if (::openpty(&m, &s, nullptr, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
    master = Fd(m);
    slave = Fd(s);
    ::fcntl(m, F_SETFL, O_NONBLOCK);
  }
  // A terminal passes data on a little later than a pipe: wait for it.
  std::string Read(std::size_t expected) const {
    return ReadAvailable(master.get(), std::chrono::milliseconds(2000), expected);
  }
};

// A 64 KiB tmpfs, or the reason why none can be mounted here.
class SmallTmpfs {
 public:
  SmallTmpfs() {
    if (::mount("tmpfs", folder_.path().c_str(), "tmpfs", 0, "size=64k") != 0)
      reason_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
  }
  ~SmallTmpfs() {
    if (reason_.empty()) ::umount2(folder_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return reason_.empty(); }
  const std::string& reason() const { return reason_; }
  const std::filesystem::path& path() const { return folder_.path(); }

  // Fills it, then frees `leave_pages` pages of 4 KiB.
  void Fill(int leave_pages) {
    Fd fd(::open((path() / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const std::string page(kPage, 'f');
    off_t size = 0;
    for (ssize_t n = 0; (n = ::write(fd.get(), page.data(), page.size())) > 0;) size += n;
    if (::ftruncate(fd.get(), std::max<off_t>(0, size - leave_pages * kPage)) != 0)
      throw std::runtime_error("ftruncate failed");
  }
  static constexpr off_t kPage = 4096;

 private:
  TempFolder folder_;
  std::string reason_;
};

}  // namespace test_support

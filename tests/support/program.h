#pragma once
// The real binary as a child process, its standard output and error going to files.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// What a finished run left: its exit code and what it wrote on standard output and error.
struct Result {
  int exit_code = -1;
  std::string out, err;
};

// A whole file's bytes; empty when it cannot be read.
inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// `in_child` runs in the child just before the binary starts (close a descriptor, drop
// privileges, set the environment).
inline pid_t StartProgram(const char* binary, const std::vector<std::string>& args,
                          const std::filesystem::path& out,
                          const std::filesystem::path& err = "/dev/null",
                          const std::function<void()>& in_child = {}) {
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    if (in_child) in_child();
    std::vector<char*> argv{const_cast<char*>(binary)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(binary, argv.data());
    _exit(127);
  }
  return pid;
}

// Its exit code, or -1 when a signal ended it.
inline int WaitForExit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// As WaitForExit, but a program still running after `limit` is taken for hung: it is killed and
// the answer is kHung. The limit only catches hangs; it is no measure of speed.
inline constexpr int kHung = -2;
inline int WaitForExitWithin(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return kHung;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The program's virtual clock as seen from outside: its --wav goes to a FIFO that this reads.
// The program cannot run further ahead of what was read than the pipe holds (a third of a
// second of sound), so once ReachedSecond(s) the program is at least s seconds into its run
// and not much beyond, however busy the machine is: the moment to send it a signal.
class WavClock {
 public:
  explicit WavClock(std::filesystem::path fifo) : path_(std::move(fifo)) {
    // Opened before the program opens it for writing, which it refuses to do without a reader.
    if (::mkfifo(path_.c_str(), 0600) == 0) fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
  }
  ~WavClock() {
    if (fd_ >= 0) ::close(fd_);
  }
  WavClock(const WavClock&) = delete;
  WavClock& operator=(const WavClock&) = delete;

  std::vector<std::string> Args() const { return {"--wav", path_.string()}; }

  // Reads until the sound reaches `seconds`; false if it ended before, or `limit` passed.
  bool ReachedSecond(double seconds, std::chrono::seconds limit = std::chrono::seconds(60)) {
    return ReadWhile([&] { return byte_rate_ == 0 || read_ < kHeader + seconds * byte_rate_; },
                     limit);
  }
  // Reads to the end, so that the program is never stuck writing; false if `limit` passed.
  bool Drain(std::chrono::seconds limit = std::chrono::seconds(60)) {
    ReadWhile([] { return true; }, limit);
    return ended_;
  }

 private:
  static constexpr std::uint64_t kHeader = 44;  // RIFF, fmt and the data chunk's header

  template <typename Go>
  bool ReadWhile(Go go, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (fd_ >= 0 && !ended_ && go()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, 100);
      char buffer[65536];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      if (n > 0) {
        // The header's byte rate, little-endian at offset 28.
        for (ssize_t i = 0; i < n; ++i, ++read_)
          if (read_ >= 28 && read_ < 32)
            byte_rate_ |= std::uint64_t{static_cast<unsigned char>(buffer[i])} << 8 * (read_ - 28);
      } else if (n == 0 && read_ > 0) {
        ended_ = true;  // no writer any more: the program closed it
      } else if (n == 0) {
        // No writer yet: a FIFO without one polls as hung up at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    return fd_ >= 0 && !go();
  }

  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t read_ = 0, byte_rate_ = 0;
  bool ended_ = false;
};

}  // namespace e2e

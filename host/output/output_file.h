#pragma once
// A file the host writes (a shot, the WAV, the timing log, a recording), which never leaves a
// half-written file under its name.
//
// Contract:
// - A name that is a regular file, or nothing yet, is written as a temporary file beside it
//   (".NAME.PID.XXXXXX" in the same folder, so that the rename stays on one file system; NAME
//   cut short where the whole would pass the folder's longest name). Commit() renames it onto
//   the name, replacing what was there with the same permissions; until then the name keeps
//   what it had. A symlink is followed: the file it points to is replaced; but one that another
//   user left in a sticky folder all may write (/tmp) is replaced itself, as the kernel's
//   protected_symlinks would refuse to follow it.
// - The temporary is locked while it is written. One that a killed run left (its PID gone, its
//   lock free, ours) is removed by the next OutputFile for the same name.
// - A FIFO or a character device (/dev/null, /dev/full, a terminal, /dev/stdout) is written in
//   place: there is nothing to rename, and Commit() only flushes. Anything else that is not a
//   regular file (a block device, a socket) is refused. A FIFO is opened without
//   blocking, so one without a reader is a failure (ENXIO), not a wait. Such a target cannot be
//   seeked: seekable() says so, and a writer that must go back (a WAV header) plans for it.
// - A write waits for a slow reader as long as it takes, through any signal; after
//   StopWaiting() (a power-off), a write its reader takes nothing of fails within
//   kStopWaitingGrace, so that the run can end.
// - Without a Commit() (an exception, an early return, a failed write) the destructor removes
//   the temporary file. Destructors do not run when a signal ends the process: the host's
//   signal handling (host/cli/signals.h) turns SIGTERM, SIGHUP and SIGQUIT into a power-off that
//   unwinds normally, so that every output is committed.
// - Every failure throws OutputError with one line: "cannot write NAME: REASON", the reason from
//   strerror. A failed Write() or Seek() is kept, later ones do nothing, and Commit() throws the
//   first failure; after a failure nothing appears under the name.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class OutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class OutputFile {
 public:
  // Throws OutputError when the file cannot be created (no such folder, no permission, a
  // directory, a FIFO without a reader).
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // How long a write blocked on its reader goes on after StopWaiting().
  static constexpr std::chrono::milliseconds kStopWaitingGrace{500};
  // From now on, writes stop waiting for readers that take nothing. Async-signal-safe.
  static void StopWaiting();
  // Another copy of this code (a module's) that StopWaiting() tells too; up to four, each once.
  static void AlsoStopWaiting(void (*stop_waiting)());

  const std::string& path() const { return path_; }
  bool seekable() const { return temporary_.has_value(); }
  bool failed() const { return !failure_.empty(); }

  void Write(std::span<const std::uint8_t> bytes);
  void Write(std::string_view text);
  // To `offset` bytes from the start; only where seekable().
  void Seek(std::uint64_t offset);
  // Completes the file under its name; throws OutputError on any failure, also a kept one.
  // Writes after it are dropped.
  void Commit();

 private:
  void CreateTemporary(bool exists, mode_t mode);
  void Flush();
  void WriteOut(const std::uint8_t* bytes, std::size_t count);
  void Fail(int error);
  void Fail(const std::string& reason);
  void Discard();

  std::string path_;
  std::optional<std::string> temporary_;  // the file being written, renamed onto path_ at the end
  std::string target_;                    // path_ with symlinks followed: what Commit() replaces
  int fd_ = -1;                           // -1 once closed or failed
  std::vector<std::uint8_t> buffer_;      // not yet written, up to the file's block size
  std::size_t block_ = 0;
  std::string failure_;  // the first failure's message
};

}  // namespace host

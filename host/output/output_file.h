#pragma once
// A file the host writes (a shot, the WAV, the timing log, a recording), which never leaves a
// half-written file under its name.
//
// Contract:
// - A name that is a regular file, or nothing yet, is written as a temporary file beside it
//   (".NAME.XXXXXX" in the same folder, so that the rename stays on one file system). Commit()
//   renames it onto the name, replacing what was there with the same permissions; until then
//   the name keeps what it had. A symlink is followed: the file it points to is replaced; but
//   one that another user left in a sticky folder all may write (/tmp) is replaced itself, as
//   the kernel's protected_symlinks would refuse to follow it.
// - A FIFO or a character device (/dev/null, /dev/full, a terminal, /dev/stdout) is written in
//   place: there is nothing to rename, and Commit() only flushes. Anything else that is not a
//   regular file (a block device, a socket) is refused. A FIFO is opened without
//   blocking, so one without a reader is a failure (ENXIO), not a wait. Such a target cannot be
//   seeked: seekable() says so, and a writer that must go back (a WAV header) plans for it.
// - Without a Commit() (an exception, an early return, a failed write) the destructor removes
//   the temporary file. Destructors do not run when a signal ends the process: the host's
//   signal handling (host/cli/signals.h) turns SIGTERM, SIGHUP and SIGQUIT into a power-off that
//   unwinds normally, so that every output is committed.
// - Every failure throws OutputError with one line: "cannot write NAME: REASON", the reason from
//   strerror. A failed Write() or Seek() is kept, later ones do nothing, and Commit() throws the
//   first failure; after a failure nothing appears under the name.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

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
  void Fail(int error);
  void Discard();

  std::string path_;
  std::optional<std::string> temporary_;  // the file being written, renamed onto path_ at the end
  std::string target_;                    // path_ with symlinks followed: what Commit() replaces
  std::FILE* file_ = nullptr;
  std::string failure_;  // the first failure's message
};

}  // namespace host

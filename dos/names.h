#pragma once
// DOS file names: what a program may pass to open, and how a host folder's names look to DOS.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "dos/error.h"

namespace dos {

// The DOS form of a name, "NAME.EXT" (or "NAME") in upper case; nullopt with the refusal when
// it is no single 8.3 name: error 3 for a drive, a path separator, "." or "..", error 2 for
// anything else (too long, wildcards, characters DOS does not allow, empty).
std::optional<std::string> ToDosName(std::string_view name, Error& refusal);

// The name in the host folder that the DOS name `wanted` (as ToDosName gives it) stands for: of
// several host names that are the same DOS name, the one in DOS's own case, else the first in
// byte order; empty when there is none. False when the folder cannot be read (errno says why).
bool FindHostName(const std::filesystem::path& folder, const std::string& wanted,
                  std::string& host_name);

// The drive's folder as DOS keeps it: absolute, its own links resolved, so that a link in it can
// be told to point inside it or out.
std::filesystem::path DriveFolder(const std::filesystem::path& drive);

// How DOS opens the host file that a DOS name stands for in its drive (a DriveFolder): a link
// only to a file inside the drive, only a regular file, never waiting on a FIFO.
enum class HostOpen {
  kOpened,
  kNoFolder,     // the drive cannot be read (errno says why)
  kNoFile,       // no such name, or a link that leads nowhere
  kLinkOutside,  // a link out of the drive
  kFolder,
  kNotAFile,  // a FIFO, a device, a socket
  kFailed,    // the host refused (errno says why)
};
struct HostFile {
  std::string name;  // the host name found, empty when there is none
  int fd = -1;       // blocking again once open; the caller closes it
  struct stat st {};
};
HostOpen OpenHostFile(const std::filesystem::path& drive, const std::string& wanted, int flags,
                      HostFile& file);

}  // namespace dos

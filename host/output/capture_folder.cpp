/*
 * Finds the folder for a capture and claims a numbered file name in it. NextFile gets the folder
 * from FolderFor, creates it, then counts up from 1 until a file can be created. The caller holds
 * the returned path as its claim and can hand it to Release.
 */
#include "host/output/capture_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "host/output/output_file.h"

namespace host {

namespace {

// An unset or empty HOME falls back to the current folder.
std::filesystem::path Home() {
  const char* home = std::getenv("HOME");
  return home && *home ? home : ".";
}

// A folder of the XDG user directories: the variable, else its line in user-dirs.dirs
// (XDG_VIDEOS_DIR="$HOME/Videos"), else nothing.
std::optional<std::filesystem::path> UserDir(const char* name) {
  if (const char* value = std::getenv(name); value && *value) return value;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const auto file =
      (config && *config ? std::filesystem::path(config) : Home() / ".config") / "user-dirs.dirs";
  std::ifstream in(file);
  const std::string prefix = std::string(name) + "=\"";
  for (std::string line; std::getline(in, line);) {
    // The prefix test comes first, so back() is not called on an empty line. The prefix includes
    // the opening quote, and the closing one is cut off below.
    if (line.rfind(prefix, 0) != 0 || line.back() != '"') continue;
    std::string value = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    // 5 is the length of "$HOME": "$HOME/Videos" keeps "/Videos" and gets the home folder in
    // front. Other values must be absolute, or the search goes on.
    if (value.rfind("$HOME", 0) == 0) return Home().string() + value.substr(5);
    if (!value.empty() && value[0] == '/') return value;
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path CaptureFolder::FolderFor(CaptureKind kind) const {
  // A given folder is used as it is, with no subfolder and for every kind.
  if (dir_) return *dir_;
  const auto user = UserDir(kind == CaptureKind::kVideo ? "XDG_VIDEOS_DIR" : "XDG_PICTURES_DIR");
  return user.value_or(Home()) / "ruvadoru";
}

std::string CaptureFolder::NextFile(CaptureKind kind, const std::string& extension) const {
  const auto folder = FolderFor(kind);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw OutputError("cannot write into " + folder.string() + ": " + ec.message());
  // The padding is a minimum, so 10000 simply gets five digits. Only a taken name moves the count
  // on; any other error would repeat for ever and is thrown.
  for (int n = 1;; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "ruvadoru-%04d", n);
    const auto path = folder / (name + extension);
    // O_EXCL: taken by whatever is there, a symlink too, or by another program a moment ago.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return path.string();
    }
    if (errno != EEXIST)
      throw OutputError("cannot write " + path.string() + ": " + std::strerror(errno));
  }
}

void CaptureFolder::Release(const std::string& path) {
  struct stat st {};
  // lstat does not follow a symlink, so one at this path is left alone, as is a file that already
  // has content.
  if (!path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
    ::unlink(path.c_str());
}

}  // namespace host

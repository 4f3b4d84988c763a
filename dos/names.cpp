#include "dos/names.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace dos {

namespace {

constexpr std::size_t kBaseLength = 8, kExtensionLength = 3;

// Letters, digits, the punctuation DOS allows in names, and the upper half of the code page.
bool IsNameCharacter(unsigned char c) {
  if (c >= 0x80) return true;
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'()-@^_`{}~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsNamePart(std::string_view part) {
  for (const char c : part)
    if (!IsNameCharacter(static_cast<unsigned char>(c))) return false;
  return true;
}

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return upper;
}

}  // namespace

std::optional<std::string> ToDosName(std::string_view name, Error& refusal) {
  // Tested before the split at the dot: ".." has an empty base and would otherwise end up with
  // error 2 instead of 3.
  if (name.find_first_of(":\\/") != std::string_view::npos || name == "." || name == "..") {
    refusal = Error::kPathNotFound;
    return std::nullopt;
  }
  refusal = Error::kFileNotFound;
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  if (base.empty() || base.size() > kBaseLength || extension.size() > kExtensionLength)
    return std::nullopt;
  if (!IsNamePart(base) || !IsNamePart(extension)) return std::nullopt;  // a second dot too
  // A trailing dot is dropped, so "readme." and "readme" both give "README".
  if (extension.empty()) return UpperCase(base);
  return UpperCase(base) + "." + UpperCase(extension);
}

bool FindHostName(const std::filesystem::path& folder, const std::string& wanted,
                  std::string& host_name) {
  host_name.clear();
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir)) {
    Error ignored{};
    const std::string candidate = entry->d_name;
    // An entry that is no 8.3 name yields nullopt, which never equals a string, so it is skipped.
    if (ToDosName(candidate, ignored) != wanted) continue;
    // The result does not depend on readdir's order: for "A.TXT", "A.txt" beats "a.txt" as the
    // lower bytes, and an exact "A.TXT" replaces either and then stays.
    if (host_name.empty() || candidate == wanted || (host_name != wanted && candidate < host_name))
      host_name = candidate;
  }
  ::closedir(dir);
  return true;
}

std::filesystem::path DriveFolder(const std::filesystem::path& drive) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(drive, ec);
  return ec ? std::filesystem::absolute(drive) : canonical;
}

namespace {

bool IsInside(const std::filesystem::path& p, const std::filesystem::path& folder) {
  // Compares whole path components, so /c/dosx is not inside /c/dos; the folder itself does not
  // count as inside either.
  const auto [in_folder, in_p] = std::mismatch(folder.begin(), folder.end(), p.begin(), p.end());
  return in_folder == folder.end() && in_p != p.end();
}

}  // namespace

HostOpen OpenHostFile(const std::filesystem::path& drive, const std::string& wanted, int flags,
                      HostFile& file) {
  if (!FindHostName(drive, wanted, file.name)) return HostOpen::kNoFolder;
  if (file.name.empty()) return HostOpen::kNoFile;

  std::filesystem::path path = drive / file.name;
  struct stat& st = file.st;
  if (::lstat(path.c_str(), &st) != 0) return HostOpen::kFailed;
  if (S_ISLNK(st.st_mode)) {
    std::error_code ec;
    // The resolved path replaces the link, because the open below uses O_NOFOLLOW and would refuse
    // the link itself.
    path = std::filesystem::canonical(path, ec);
    if (ec) return HostOpen::kNoFile;
    if (!IsInside(path, drive)) return HostOpen::kLinkOutside;
    if (::stat(path.c_str(), &st) != 0) return HostOpen::kFailed;
  }
  const auto not_a_file = [](const struct stat& s) {
    return S_ISDIR(s.st_mode) ? HostOpen::kFolder : HostOpen::kNotAFile;
  };
  if (!S_ISREG(st.st_mode)) return not_a_file(st);
  // Without blocking, in case the name was swapped for a FIFO since.
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return HostOpen::kFailed;
  // Checks the descriptor rather than the name, which may have come to mean another file since
  // lstat.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return not_a_file(st);
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file.fd = fd;
  return HostOpen::kOpened;
}

}  // namespace dos

#include "dos/names.h"

#include <dirent.h>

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
    if (ToDosName(candidate, ignored) != wanted) continue;
    if (host_name.empty() || candidate == wanted || (host_name != wanted && candidate < host_name))
      host_name = candidate;
  }
  ::closedir(dir);
  return true;
}

}  // namespace dos

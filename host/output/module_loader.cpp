// Finding, checking and loading a module of the program's own (module_loader.h).

#include "host/output/module_loader.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace host {
namespace {

// A file's bytes from `offset`, as many as `out` holds; false past its end.
bool ReadAt(int fd, std::uint64_t offset, void* out, std::size_t count) {
  return ::pread(fd, out, count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count);
}

std::string Hex(const unsigned char* bytes, std::size_t count) {
  std::string hex;
  for (std::size_t i = 0; i < count; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    hex += pair;
  }
  return hex;
}

// The GNU build id among the notes from `offset`, or "".
std::string BuildIdIn(int fd, std::uint64_t offset, std::uint64_t size) {
  std::vector<unsigned char> notes(size);
  if (!ReadAt(fd, offset, notes.data(), notes.size())) return "";
  const auto aligned = [](std::uint64_t n) { return (n + 3) & ~std::uint64_t{3}; };
  for (std::uint64_t at = 0; at + sizeof(Elf64_Nhdr) <= size;) {
    Elf64_Nhdr note;
    std::memcpy(&note, &notes[at], sizeof note);
    const std::uint64_t name = at + sizeof note, desc = name + aligned(note.n_namesz);
    if (desc + note.n_descsz > size) return "";
    if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
        std::memcmp(&notes[name], "GNU", 4) == 0)
      return Hex(&notes[desc], note.n_descsz);
    at = desc + aligned(note.n_descsz);
  }
  return "";
}

// offset + count, or the largest number where that would wrap: a damaged header's end lies past
// any file.
std::uint64_t EndOf(std::uint64_t offset, std::uint64_t count) {
  return offset > UINT64_MAX - count ? UINT64_MAX : offset + count;
}

// Why the module at `path` must not be loaded, or "": it is a shared object for this machine,
// as long as its headers say (dlopen maps it, and a page past the end faults), with the build
// id that the program was built with.
std::string Refusal(const std::filesystem::path& path, const char* build_id) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return path.string() + ": " + std::strerror(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return path.string() + " is not a file";
  const auto size = static_cast<std::uint64_t>(st.st_size);
  Elf64_Ehdr own{}, header{};
  const int self = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
  const bool read_own = self >= 0 && ReadAt(self, 0, &own, sizeof own);
  if (self >= 0) ::close(self);
  if (!ReadAt(fd, 0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      !read_own || std::memcmp(header.e_ident, own.e_ident, EI_VERSION) != 0 ||
      header.e_machine != own.e_machine || header.e_type != ET_DYN ||
      header.e_phentsize != sizeof(Elf64_Phdr))
    return path.string() + " is not a shared object for this machine";
  // The end the headers give: the program headers, the segments, the section headers.
  std::uint64_t end = EndOf(header.e_phoff, std::uint64_t{header.e_phnum} * sizeof(Elf64_Phdr));
  std::string id;
  for (int i = 0; i < header.e_phnum && end <= size; ++i) {
    Elf64_Phdr segment;
    if (!ReadAt(fd, header.e_phoff + i * sizeof segment, &segment, sizeof segment)) break;
    end = std::max(end, EndOf(segment.p_offset, segment.p_filesz));
    if (segment.p_type == PT_NOTE && id.empty() &&
        EndOf(segment.p_offset, segment.p_filesz) <= size)
      id = BuildIdIn(fd, segment.p_offset, segment.p_filesz);
  }
  if (header.e_shoff)
    end = std::max(end, EndOf(header.e_shoff, std::uint64_t{header.e_shnum} * header.e_shentsize));
  if (end > size)
    return path.string() + " is cut short: " + std::to_string(size) + " of its " +
           std::to_string(end) + " bytes";
  if (id != build_id)
    return path.string() + " is not the one this program was built with (build id " +
           (id.empty() ? "none" : id) + ", not " + build_id + ")";
  return "";
}

}  // namespace

void* LoadModuleEntry(const ModuleFile& module, std::string& error) {
  error.clear();
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    error = "cannot find the program's own file: " + ec.message();
    return nullptr;
  }
  const std::filesystem::path folder = program.parent_path();
  const auto add = [&error](const std::string& why) { error += (error.empty() ? "" : "; ") + why; };
  for (const std::filesystem::path& candidate :
       {folder / module.file, folder / RUVADORU_MODULE_DIR / module.file}) {
    if (!std::filesystem::exists(candidate, ec)) continue;
    if (const std::string refusal = Refusal(candidate, module.build_id); !refusal.empty()) {
      add(refusal);
      continue;
    }
    // Kept for the rest of the run: the libraries may keep threads and state.
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      add(dlerror());
      continue;
    }
    if (void* entry = dlsym(handle, module.entry)) {
      error.clear();
      return entry;
    }
    add(candidate.string() + " has no " + module.entry);
  }
  if (error.empty())
    error = std::string("no ") + module.file + " beside " + program.string() + " or in " +
            (folder / RUVADORU_MODULE_DIR).lexically_normal().string();
  return nullptr;
}

}  // namespace host

// The program's Encoder: each call goes to the encoder in ruvadoru-encoder.so, loaded with the
// first one. The module is looked for beside the program (the build tree) and where the
// installation puts it, both found from the program's own file, never from the environment,
// and checked before it is loaded (encoder_module.h).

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
#include <mutex>
#include <string>
#include <vector>

#include "host/output/output_file.h"
#include "host/record/encoder_module.h"

namespace host::record {
namespace {

struct Loaded {
  const EncoderModule* module = nullptr;
  std::string error;  // why there is none
};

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
std::string Refusal(const std::filesystem::path& path) {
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
  if (id != kEncoderModuleBuildId)
    return path.string() + " is not the one this program was built with (build id " +
           (id.empty() ? "none" : id) + ", not " + kEncoderModuleBuildId + ")";
  return "";
}

Loaded Load() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {nullptr, "cannot find the program's own file: " + ec.message()};
  const std::filesystem::path folder = program.parent_path();
  std::string errors;
  const auto add = [&errors](const std::string& error) {
    errors += (errors.empty() ? "" : "; ") + error;
  };
  for (const std::filesystem::path& candidate :
       {folder / kEncoderModuleFile, folder / RUVADORU_ENCODER_MODULE_DIR / kEncoderModuleFile}) {
    if (!std::filesystem::exists(candidate, ec)) continue;
    if (const std::string refusal = Refusal(candidate); !refusal.empty()) {
      add(refusal);
      continue;
    }
    // Kept for the rest of the run: FFmpeg's libraries may keep threads and state.
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      add(dlerror());
      continue;
    }
    const auto entry = reinterpret_cast<EncoderModuleEntry>(dlsym(handle, kEncoderModuleEntry));
    const EncoderModule* module = entry ? entry() : nullptr;
    if (module) {
      OutputFile::AlsoStopWaiting(module->stop_waiting);
      return {module, {}};
    }
    add(candidate.string() + (entry ? "'s " + std::string(kEncoderModuleEntry) + " gave no table"
                                    : " has no " + std::string(kEncoderModuleEntry)));
  }
  if (errors.empty())
    errors = std::string("no ") + kEncoderModuleFile + " beside " + program.string() + " or in " +
             (folder / RUVADORU_ENCODER_MODULE_DIR).lexically_normal().string();
  return {nullptr, errors};
}

const EncoderModule& Module(const std::string& path) {
  static std::mutex mutex;
  static Loaded loaded;
  const std::lock_guard lock(mutex);
  if (!loaded.module) loaded = Load();
  if (!loaded.module)
    throw OutputError("cannot write " + path +
                      ": the video encoder cannot be loaded: " + loaded.error);
  return *loaded.module;
}

}  // namespace

struct Encoder::State {
  const EncoderModule* module = nullptr;
  void* encoder = nullptr;
  EncoderConfig config;
};

Encoder::Encoder(const EncoderConfig& config) : state_(std::make_unique<State>()) {
  state_->module = &Module(config.path);
  state_->config = config;
  state_->encoder = state_->module->open(config);
}

Encoder::~Encoder() {
  state_->module->close(state_->encoder);
}

void Encoder::AddVideo(std::span<const std::uint32_t> pixels, pc::Ticks at) {
  state_->module->add_video(state_->encoder, pixels, at);
}

void Encoder::AddAudio(std::span<const std::int16_t> stereo) {
  state_->module->add_audio(state_->encoder, stereo);
}

void Encoder::Finish(pc::Ticks end) {
  state_->module->finish(state_->encoder, end);
}

std::int64_t Encoder::video_frames() const {
  return state_->module->video_frames(state_->encoder);
}

const EncoderConfig& Encoder::config() const {
  return state_->config;
}

}  // namespace host::record

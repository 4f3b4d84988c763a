#include "host/core/picture_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

#include "dos/names.h"

namespace host {

namespace {

constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kPaletteSize = 768;
constexpr std::uint8_t kManufacturer = 0x0a;
constexpr std::uint8_t kRunLength = 1;
constexpr std::uint8_t kPaletteMarker = 0x0c;  // the byte in front of the 256-colour palette

int Word(const std::array<std::uint8_t, kHeaderSize>& header, std::size_t at) {
  return header[at] | header[at + 1] << 8;
}

// What a file that is no PCX looks like, by its first bytes.
std::string NotPcx(std::string_view start) {
  static const std::pair<std::string_view, const char*> kKinds[] = {
      {"\x89PNG", "a PNG picture"}, {"\xff\xd8\xff", "a JPEG picture"},   {"GIF8", "a GIF picture"},
      {"BM", "a BMP picture"},      {"RIFF", "a RIFF file (WebP, WAV?)"},
  };
  for (const auto& [magic, kind] : kKinds)
    if (start.starts_with(magic)) return std::string("is not PCX but ") + kind;
  return "is not a PCX file";
}

}  // namespace

std::optional<std::string> CheckPicture(const std::filesystem::path& drive) {
  std::string host_name;
  if (!dos::FindHostName(drive, kPictureName, host_name) || host_name.empty())
    return "the drive " + drive.string() + " has no " + kPictureName +
           ": the intro shows no picture, only the bars";
  const std::filesystem::path path = drive / host_name;
  const std::string what = "the picture " + path.string() + " ";
  const std::string effect = ": it will not show as intended";

  // Opened without blocking and looked at once open, as DOS does: a FIFO would wait forever.
  const struct File {
    int fd;
    ~File() {
      if (fd >= 0) ::close(fd);
    }
  } file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  struct stat st {};
  const bool known = (file.fd >= 0 ? ::fstat(file.fd, &st) : ::stat(path.c_str(), &st)) == 0;
  if (known && !S_ISREG(st.st_mode))
    return what + "is not a file: the intro shows no picture, only the bars";
  std::array<std::uint8_t, kHeaderSize> header{};
  const ssize_t n = file.fd >= 0 ? ::pread(file.fd, header.data(), header.size(), 0) : -1;
  const auto got = static_cast<std::size_t>(std::max<ssize_t>(n, 0));
  if (got == 0)
    return what + "is empty or cannot be read: the intro shows no picture, only the bars";
  const std::string_view start(reinterpret_cast<const char*>(header.data()), got);
  if (got < kHeaderSize || header[0] != kManufacturer || header[2] > kRunLength)
    return what + NotPcx(start) + effect;

  const int bits = header[3], planes = header[65], bytes_per_line = Word(header, 66);
  const int width = Word(header, 8) - Word(header, 4) + 1;
  const int height = Word(header, 10) - Word(header, 6) + 1;
  if (width != 320 || height != 200)
    return what + "is " + std::to_string(width) + "x" + std::to_string(height) + ", not 320x200" +
           effect;
  if (bits != 8 || planes != 1)
    return what + "has " + std::to_string(planes) + (planes == 1 ? " plane" : " planes") + " of " +
           std::to_string(bits) + " bits a pixel, not one plane of 8 bits" + effect;
  if (header[2] != kRunLength) return what + "is not run-length encoded" + effect;
  if (bytes_per_line != 320)
    return what + "has lines of " + std::to_string(bytes_per_line) + " bytes, not 320" + effect;

  const auto size = static_cast<std::size_t>(st.st_size);
  std::uint8_t marker = 0;
  if (size > kHeaderSize + kPaletteSize &&
      ::pread(file.fd, &marker, 1, static_cast<off_t>(size - kPaletteSize - 1)) != 1)
    marker = 0;
  if (marker != kPaletteMarker) return what + "has no 256-colour palette at its end" + effect;
  return std::nullopt;
}

}  // namespace host

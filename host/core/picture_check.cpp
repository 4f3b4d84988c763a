/*
 * Looks at the picture file in the drive folder and returns the first thing that would keep the
 * intro from showing it properly, as a sentence, or nothing. The checks go from opening the file
 * to its header, the palette marker near its end and finally the colours its pixels use. Their
 * order matters: the colour scan relies on the size that the marker check has established.
 */
#include "host/core/picture_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "dos/names.h"

namespace host {

namespace {

constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kPaletteSize = 768;
constexpr std::uint8_t kManufacturer = 0x0a;
constexpr std::uint8_t kRunLength = 1;
constexpr std::uint8_t kPaletteMarker = 0x0c;  // the byte in front of the 256-colour palette

// Low byte first: 0x40 then 0x01 gives 0x40 | 0x01 << 8 = 320.
int Word(const std::array<std::uint8_t, kHeaderSize>& header, std::size_t at) {
  return header[at] | header[at + 1] << 8;
}

// What a file that is no PCX looks like, by its first bytes.
std::string NotPcx(std::string_view start) {
  static const std::pair<std::string_view, const char*> kKinds[] = {
      {"\x89PNG", "a PNG picture"}, {"\xff\xd8\xff", "a JPEG picture"},   {"GIF8", "a GIF picture"},
      {"BM", "a BMP picture"},      {"RIFF", "a RIFF file (WebP, WAV?)"},
  };
  // A start shorter than a signature simply doesn't match it, so an empty or cut-off file gets the
  // general answer below.
  for (const auto& [magic, kind] : kKinds)
    if (start.starts_with(magic)) return std::string("is not PCX but ") + kind;
  return "is not a PCX file";
}

// Which of colours 0 (the bars) and 1 to 3 (the lamps) the pixels use, decoded as the intro
// does: runs after the header up to the 64000 pixels of the screen.
struct Colours {
  bool bars = false, lamps = false;
};
Colours ColoursUsed(int fd, std::size_t size) {
  // A run is two bytes at most; the palette and its marker are no pixels.
  constexpr std::size_t kPixels = 320 * 200;
  // The sizes are unsigned, so the file must be longer than header and palette together;
  // CheckPicture calls this only after finding the marker, which ensures it.
  const std::size_t data = size - kHeaderSize - kPaletteSize - 1;
  std::vector<std::uint8_t> bytes(std::min(data, 2 * kPixels));
  const ssize_t got = ::pread(fd, bytes.data(), bytes.size(), kHeaderSize);
  // A failed read returns -1 and counts as no bytes.
  bytes.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
  Colours used;
  std::size_t pixels = 0;
  for (std::size_t at = 0; at < bytes.size() && pixels < kPixels;) {
    std::size_t run = 1;
    // Both top bits set mark a count in the low six: 0xc5 0x00 is five pixels of colour 0, while
    // 0x05 alone is one pixel of colour 5. A colour of 0xc0 or above therefore needs a count in
    // front, even for one pixel.
    if ((bytes[at] & 0xc0) == 0xc0) {
      run = bytes[at++] & 0x3f;
      // The data ends after a count, with no colour byte left to read.
      if (at == bytes.size()) break;
    }
    const std::uint8_t colour = bytes[at++];
    // A run of length 0 takes up its two bytes but draws nothing, so its colour must not count as
    // used.
    if (run == 0) continue;
    used.bars |= colour == 0;
    used.lamps |= colour >= 1 && colour <= 3;
    pixels += run;
  }
  return used;
}

// Endings for the messages: the first for a file that cannot be opened or read, the second for one
// whose format doesn't fit.
constexpr char kNone[] = ": the intro shows no picture, only the bars";
constexpr char kEffect[] = ": it will not show as intended";

// What is wrong with the header of a picture that opened, or nothing.
std::optional<std::string> HeaderProblem(const std::array<std::uint8_t, kHeaderSize>& header,
                                         std::size_t got) {
  // Only the bytes really read; the rest of the array is zero filling.
  const std::string_view start(reinterpret_cast<const char*>(header.data()), got);
  // An encoding byte of 0 passes here and gets its own message further down; anything above 1 is
  // taken as no PCX at all.
  if (got < kHeaderSize || header[0] != kManufacturer || header[2] > kRunLength)
    return NotPcx(start);
  const int bits = header[3], planes = header[65], bytes_per_line = Word(header, 66);
  // The header holds the first and last column, both inclusive: 0 and 319 give 319 - 0 + 1 = 320.
  // The height works the same way.
  const int width = Word(header, 8) - Word(header, 4) + 1;
  const int height = Word(header, 10) - Word(header, 6) + 1;
  if (width != 320 || height != 200)
    return "is " + std::to_string(width) + "x" + std::to_string(height) + ", not 320x200";
  if (bits != 8 || planes != 1)
    return "has " + std::to_string(planes) + (planes == 1 ? " plane" : " planes") + " of " +
           std::to_string(bits) + " bits a pixel, not one plane of 8 bits";
  if (header[2] != kRunLength) return "is not run-length encoded";
  if (bytes_per_line != 320)
    return "has lines of " + std::to_string(bytes_per_line) + " bytes, not 320";
  return std::nullopt;
}

// A picture without the colours that the bars and the lamps show through.
std::optional<std::string> ColoursProblem(const Colours& used) {
  const std::string no_bars =
      "has no pixel of colour 0 (the raster bars show only in the border and behind the credit "
      "line)";
  // Starts at "of" so that it fits both after "and none" and after "has no pixel".
  const std::string no_lamps = "of colours 1 to 3 (nothing flashes with the music)";
  if (!used.bars && !used.lamps) return no_bars + " and none " + no_lamps;
  if (!used.bars) return no_bars;
  if (!used.lamps) return "has no pixel " + no_lamps;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> CheckPicture(const std::filesystem::path& drive) {
  const std::filesystem::path folder = dos::DriveFolder(drive);
  dos::HostFile file;
  const dos::HostOpen opened = dos::OpenHostFile(folder, kPictureName, O_RDONLY, file);
  // Closes the descriptor on each return below; a negative one is left alone.
  const struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } closer{file.fd};
  // Answered before `what` is built, since no file was found whose name it could give.
  if (opened == dos::HostOpen::kNoFolder || opened == dos::HostOpen::kNoFile)
    return "the drive " + drive.string() + " has no " + kPictureName + kNone;
  const std::string what = "the picture " + (drive / file.name).string() + " ";
  switch (opened) {
    case dos::HostOpen::kOpened: break;
    case dos::HostOpen::kLinkOutside: return what + "is a link out of the drive" + kNone;
    case dos::HostOpen::kFolder:
    case dos::HostOpen::kNotAFile: return what + "is not a file" + kNone;
    default: return what + "cannot be opened: " + std::strerror(errno) + kNone;
  }

  std::array<std::uint8_t, kHeaderSize> header{};
  const ssize_t n = ::pread(file.fd, header.data(), header.size(), 0);
  const auto got = static_cast<std::size_t>(std::max<ssize_t>(n, 0));
  if (got == 0) return what + "is empty or cannot be read" + kNone;
  if (const auto problem = HeaderProblem(header, got)) return what + *problem + kEffect;

  const auto size = static_cast<std::size_t>(file.st.st_size);
  std::uint8_t marker = 0;
  // The size test comes first because the offset is an unsigned subtraction. The smallest size
  // that passes, 897, puts the marker at 897 - 768 - 1 = 128, right behind the header. A file too
  // short, or a failed read, leaves 0 and is reported as having no palette.
  if (size > kHeaderSize + kPaletteSize &&
      ::pread(file.fd, &marker, 1, static_cast<off_t>(size - kPaletteSize - 1)) != 1)
    marker = 0;
  if (marker != kPaletteMarker) return what + "has no 256-colour palette at its end" + kEffect;
  // No ending is added here: the texts of ColoursProblem already say what will be missing on the
  // screen.
  if (const auto problem = ColoursProblem(ColoursUsed(file.fd, size))) return what + *problem;
  return std::nullopt;
}

}  // namespace host

// ruvadoru-picture: turns a PNG or JPEG picture into a RUVADORU.PCX that the intro shows as
// intended.
//
//   ruvadoru-picture [--lamps X,Y:X,Y:X,Y] IN OUT.PCX

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "host/output/output_file.h"
#include "tools/picconv/image.h"

namespace {

constexpr int kExitUsage = 64;
constexpr int kExitBadInput = 65;
constexpr int kExitCannotWrite = 73;

constexpr char kUsage[] =
    "Usage: ruvadoru-picture [--lamps X,Y:X,Y:X,Y] IN OUT.PCX\n"
    "Turns a PNG or JPEG picture (a JPEG turned as its EXIF orientation says) into the intro's\n"
    "RUVADORU.PCX: the middle 4:3 part, scaled to 320x200 (pixels 5 wide to 6 tall, as the\n"
    "intro shows them), quantised to 252 colours with dithering (libimagequant) in palette\n"
    "entries 4 to 255, entry 15 white for the credit line, entry 0 left for the raster bars and\n"
    "1 to 3 for the lamps.\n"
    "\n"
    "Options:\n"
    "  --lamps X,Y:X,Y:X,Y  paint the three lamps, which flash with the music's channels 1,\n"
    "                       2 and 3, centred on these pixels (X 0-319, Y 0-199)\n"
    "  --help               this text\n"
    "  --version            the version, and those of libimagequant and libpng in use\n"
    "\n"
    "Exit status: 0 done, 64 a bad command line, 65 a picture that cannot be read, 73 an\n"
    "output that cannot be written (nothing is left under its name then).\n";

bool ParseNumber(std::string_view text, int max, int& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= 0 && value <= max;
}

// "X,Y:X,Y:X,Y" as three points on the screen.
bool ParseLamps(std::string_view text, std::vector<picconv::Point>& lamps) {
  while (true) {
    const std::size_t colon = text.find(':');
    const std::string_view item = text.substr(0, colon);
    const std::size_t comma = item.find(',');
    picconv::Point p;
    if (comma == std::string_view::npos || !ParseNumber(item.substr(0, comma), 319, p.x) ||
        !ParseNumber(item.substr(comma + 1), 199, p.y))
      return false;
    lamps.push_back(p);
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  return lamps.size() == 3;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  std::vector<picconv::Point> lamps;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("ruvadoru-picture %s\nlibimagequant %s\nlibpng %s\n", RUVADORU_VERSION,
                  picconv::QuantiserVersion().c_str(), picconv::PngVersion().c_str());
      return 0;
    }
    if (arg == "--lamps") {
      if (i + 1 == argc || !ParseLamps(argv[++i], lamps)) {
        std::fprintf(stderr,
                     "ruvadoru-picture: --lamps needs three X,Y joined by ':', X 0-319 "
                     "and Y 0-199 (see --help)\n");
        return kExitUsage;
      }
    } else if (arg.starts_with("-") && arg != "-") {
      std::fprintf(stderr, "ruvadoru-picture: unknown option '%s' (see --help)\n", arg.c_str());
      return kExitUsage;
    } else {
      files.push_back(arg);
    }
  }
  if (files.size() != 2) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }

  picgen::Picture picture;
  try {
    picture = picconv::ToIntroPicture(picconv::FitToScreen(picconv::ReadImage(files[0])), lamps);
  } catch (const picconv::PictureError& e) {
    std::fprintf(stderr, "ruvadoru-picture: %s\n", e.what());
    return kExitBadInput;
  }
  try {
    host::OutputFile out(files[1]);
    out.Write(picgen::EncodePcx(picture));
    out.Commit();
  } catch (const host::OutputError& e) {
    std::fprintf(stderr, "ruvadoru-picture: %s\n", e.what());
    return kExitCannotWrite;
  }
  return 0;
}

// ruvadoru-picture: turns a PNG or JPEG picture into a RUVADORU.PCX that the intro shows as
// intended, with the raster bars behind what is transparent and three lamps that flash.
//
//   ruvadoru-picture [--bars-behind COLOUR[:TOLERANCE]] [--bars-mask FILE]
//                    [--lamps X,Y:X,Y:X,Y] [--preview FILE.png] IN OUT.PCX

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/output/output_file.h"
#include "host/output/png.h"
#include "tools/picconv/image.h"

namespace {

// These codes are repeated in the exit status paragraph of kUsage, so change both together.
// ParseCommandLine gives 64, a PictureError ends in 65 and a host::OutputError in 73.
constexpr int kExitUsage = 64;
constexpr int kExitBadInput = 65;
constexpr int kExitCannotWrite = 73;
// The number also stands in kUsage as literal text, which does not follow a change made here.
constexpr int kDefaultTolerance = 32;

constexpr char kUsage[] =
    "Usage: ruvadoru-picture [OPTION]... IN OUT.PCX\n"
    "Turns a PNG or JPEG picture (a JPEG turned as its EXIF orientation says, CMYK too) into\n"
    "the intro's RUVADORU.PCX, named .pcx: the middle 4:3 part, scaled to 320x200 (pixels 5\n"
    "wide to 6 tall, as the intro shows them), quantised to at most 252 colours with dithering\n"
    "(libimagequant) in palette entries 4 to 255, entry 15 white for the credit line. The\n"
    "raster bars show through colour 0: the picture's transparent pixels, and those the options\n"
    "below choose. Three lamps like the default picture's, whose glass is entries 1, 2 and 3,\n"
    "flash with the music's channels 1, 2 and 3. One line on standard error tells what was made.\n"
    "\n"
    "Options:\n"
    "  --bars-behind COLOUR[:TOLERANCE]\n"
    "                       the bars also show where the picture is near COLOUR (#rrggbb, or\n"
    "                       black, white, grey, red, green, blue, yellow, cyan, magenta):\n"
    "                       red, green and blue each within TOLERANCE (0-255, default 32)\n"
    "  --bars-mask FILE     the bars also show where FILE, a PNG or JPEG of the picture's size,\n"
    "                       is light (opaque, of more than half brightness)\n"
    "  --lamps X,Y:X,Y:X,Y  the lamps' centres, red, green, blue, in the output's pixels (X "
    "0-319,\n"
    "                       Y 0-199); without it they go to the calmest places (the least varied\n"
    "                       in brightness) where a whole lamp fits below the credit line, not\n"
    "                       over the bars, a quarter of the screen apart where it can\n"
    "  --preview FILE.png   also write how the intro shows it, bars and lamps lit, at 640x400\n"
    "  --help               this text\n"
    "  --version            the version, and those of libimagequant and libpng in use\n"
    "\n"
    "IN must be a regular file. A progressive JPEG of more than 100 scans, or whose scans\n"
    "together cover more than 2^32 pixels, is refused: decoding it could take minutes.\n"
    "\n"
    "Exit status: 0 done, 64 a bad command line, 65 a picture that cannot be read, 73 an\n"
    "output that cannot be written (nothing is left under its name then).\n";

// Takes the whole text as one decimal number from 0 to max. Comparing end with the end of the text
// refuses "12a", and empty or overflowing text comes back with an error in ec. from_chars accepts
// a minus sign for an int, hence the test for value >= 0. Callers must not use value after false:
// "400" against a max of 319 has already been stored in it.
bool ParseNumber(std::string_view text, int max, int& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= 0 && value <= max;
}

// "X,Y:X,Y:X,Y" as three points on the screen; what is wrong with it otherwise.
std::optional<std::string> ParseLamps(std::string_view text, std::vector<picconv::Point>& lamps) {
  std::vector<picconv::Point> points;
  while (true) {
    const std::size_t colon = text.find(':');
    // Without a further colon the length is npos, so the item is all that is left and the loop
    // ends after it.
    const std::string_view item = text.substr(0, colon);
    const std::size_t comma = item.find(',');
    picconv::Point p;
    // The comma must be tested first: with npos, comma + 1 would wrap to 0 and the whole item
    // would be read as Y. An item such as "1,2,3" fails too, because "2,3" is not wholly a number.
    if (comma == std::string_view::npos || !ParseNumber(item.substr(0, comma), 319, p.x) ||
        !ParseNumber(item.substr(comma + 1), 199, p.y))
      return "'" + std::string(item) + "' is no X,Y on the screen (X 0-319, Y 0-199)";
    points.push_back(p);
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  // The loop accepts any number of places, so the count is checked here. A colon at the very end
  // does not get this far, as the empty item after it has no comma.
  if (points.size() != 3)
    return "gives " + std::to_string(points.size()) + " places, not three X,Y joined by ':'";
  // The caller's list is replaced once everything has parsed, so a mistake leaves it as it was.
  lamps = points;
  return std::nullopt;
}

// "COLOUR[:TOLERANCE]"; false when it is neither.
bool ParseKey(std::string_view text, picconv::ColourKey& key) {
  static const struct {
    std::string_view name;
    std::uint32_t rgb;
  } kNames[] = {{"black", 0x000000}, {"white", 0xffffff},  {"grey", 0x808080}, {"gray", 0x808080},
                {"red", 0xff0000},   {"green", 0x00ff00},  {"blue", 0x0000ff}, {"yellow", 0xffff00},
                {"cyan", 0x00ffff},  {"magenta", 0xff00ff}};
  const std::size_t colon = text.find(':');
  const std::string_view colour = text.substr(0, colon);
  // Set before the optional part is read, so that "red" alone gets 32 while "red:10" overwrites it
  // with 10.
  key.tolerance = kDefaultTolerance;
  if (colon != std::string_view::npos && !ParseNumber(text.substr(colon + 1), 255, key.tolerance))
    return false;
  std::optional<std::uint32_t> rgb;
  // Names match exactly and in lower case; "Red" finds nothing here and, having no #, is refused
  // below.
  for (const auto& [name, value] : kNames)
    if (colour == name) rgb = value;
  // The size test makes the fixed offsets 1 and 7 valid and demands all six digits. "#12345g" has
  // the right size but stops at the g, so end falls short and rgb stays empty.
  if (colour.size() == 7 && colour[0] == '#') {
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(colour.data() + 1, colour.data() + 7, value, 16);
    if (ec == std::errc() && end == colour.data() + 7) rgb = value;
  }
  if (!rgb) return false;
  // The casts keep the lowest eight bits of each shift: 0xff8000 gives red 0xff, green 0x80 from
  // 0xff80, and blue 0.
  key.red = static_cast<std::uint8_t>(*rgb >> 16);
  key.green = static_cast<std::uint8_t>(*rgb >> 8);
  key.blue = static_cast<std::uint8_t>(*rgb);
  return true;
}

// Whether the name ends in the extension, in any case.
bool EndsIn(std::string_view name, std::string_view extension) {
  // A name that is nothing but the extension is refused as well, and the subtraction below cannot
  // wrap.
  if (name.size() <= extension.size()) return false;
  const std::string_view end = name.substr(name.size() - extension.size());
  // The name alone is lowered, so callers must pass the extension in lower case. The cast is
  // needed because tolower is undefined for negative values, which a plain char may hold.
  for (std::size_t i = 0; i < end.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(end[i])) != extension[i]) return false;
  return true;
}

// Returns the exit code, so that a caller can print the mistake and stop in one expression.
int Usage(const std::string& message) {
  std::fprintf(stderr, "ruvadoru-picture: %s (see --help)\n", message.c_str());
  return kExitUsage;
}

// What the command line asks for.
struct Request {
  // IN, then OUT.PCX; ParseCommandLine hands on a request with exactly these two.
  std::vector<std::string> files;
  // Three centres, or empty without --lamps, which leaves ToIntroPicture to find the places.
  std::vector<picconv::Point> lamps;
  std::optional<picconv::ColourKey> key;
  std::optional<std::string> mask_file, preview_file;
};

// One option's value into the request; the usage error, if any.
std::optional<std::string> TakeValue(const std::string& option, const std::string& value,
                                     Request& r) {
  if (option == "--lamps") {
    if (const auto wrong = ParseLamps(value, r.lamps)) return "--lamps " + *wrong;
  } else if (option == "--bars-behind") {
    // ParseKey writes into an existing key, so one is made first. If parsing fails, the caller
    // drops the whole request.
    r.key.emplace();
    if (!ParseKey(value, *r.key))
      return "--bars-behind needs COLOUR[:TOLERANCE], COLOUR #rrggbb or a name, TOLERANCE "
             "0-255, not '" +
             value + "'";
  } else if (option == "--bars-mask") {
    r.mask_file = value;
  } else if (!EndsIn(value, ".png")) {
    // This branch and the last one take whatever option was not named above. An option added to
    // ParseCommandLine needs its own branch before them, or its value is treated as the preview's.
    return "--preview " + value + ": a preview is a PNG file, named .png";
  } else {
    r.preview_file = value;
  }
  return std::nullopt;
}

// The request, or the exit code when the command line is done with (help, version, a mistake).
std::optional<Request> ParseCommandLine(int argc, char** argv, int& exit_code) {
  Request r;
  std::vector<std::string> given;
  // Lets each way out set the exit code and return the empty request in one statement.
  const auto stop = [&](int code) -> std::optional<Request> {
    exit_code = code;
    return std::nullopt;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Arguments are handled from left to right, so a mistake before --help is reported instead of
    // the help.
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return stop(0);
    }
    if (arg == "--version") {
      std::printf("ruvadoru-picture %s\nlibimagequant %s\nlibpng %s\n", RUVADORU_VERSION,
                  picconv::QuantiserVersion().c_str(), picconv::PngVersion().c_str());
      return stop(0);
    }
    if (arg == "--lamps" || arg == "--bars-behind" || arg == "--bars-mask" || arg == "--preview") {
      if (std::find(given.begin(), given.end(), arg) != given.end())
        return stop(Usage(arg + " is given twice"));
      given.push_back(arg);
      // The next argument is the value whatever it looks like: "--bars-mask --help" names a mask
      // file called "--help".
      if (i + 1 == argc) return stop(Usage(arg + " needs a value"));
      if (const auto wrong = TakeValue(arg, argv[++i], r)) return stop(Usage(*wrong));
    } else if (arg.starts_with("-") && arg != "-") {
      return stop(Usage("unknown option '" + arg + "'"));
    } else {
      // A lone "-" also lands here, as an ordinary file name.
      r.files.push_back(arg);
    }
  }
  if (r.files.size() != 2) {
    std::fputs(kUsage, stderr);
    return stop(kExitUsage);
  }
  if (!EndsIn(r.files[1], ".pcx"))
    return stop(Usage(r.files[1] + ": the picture is written as PCX, named .pcx (RUVADORU.PCX)"));
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int exit_code = 0;
  // exit_code has a meaning only when no request comes back.
  const std::optional<Request> r = ParseCommandLine(argc, argv, exit_code);
  if (!r) return exit_code;

  picconv::Conversion made;
  try {
    // The key and the mask are applied at the picture's own size, before FitToScreen crops and
    // scales it, because the mask has to match the picture as read. Both may be given; the mask
    // then works on what the key has left.
    picconv::Image image = picconv::ReadImage(r->files[0]);
    if (r->key) picconv::MakeTransparent(*r->key, image);
    if (r->mask_file) picconv::MakeTransparent(picconv::ReadImage(*r->mask_file), image);
    made = picconv::ToIntroPicture(picconv::FitToScreen(image), r->lamps);
  } catch (const picconv::PictureError& e) {
    // The output is opened after this block, so an input that fails here ends the run before
    // OUT.PCX is touched.
    std::fprintf(stderr, "ruvadoru-picture: %s\n", e.what());
    return kExitBadInput;
  }
  try {
    // The picture appears last, so that a preview that cannot be written leaves none.
    host::OutputFile out(r->files[1]);
    out.Write(picgen::EncodePcx(made.picture));
    if (r->preview_file)
      host::WritePng(picconv::Preview(made.picture).data(), picconv::kPreviewWidth,
                     picconv::kPreviewHeight, picconv::kPreviewWidth, *r->preview_file);
    out.Commit();
  } catch (const host::OutputError& e) {
    std::fprintf(stderr, "ruvadoru-picture: %s\n", e.what());
    return kExitCannotWrite;
  }
  // Reported after Commit, so the line does not announce a picture whose writing failed. Standard
  // output is left to the help and the version.
  std::fprintf(stderr, "ruvadoru-picture: wrote %s: %s\n", r->files[1].c_str(),
               picconv::Summary(made).c_str());
  return 0;
}

// The page's picture converter: what ruvadoru-picture makes of a PNG or JPEG given alone, for the
// page's worker (picture_worker.js), which puts the file into this module's own file system,
// calls ruvadoru_convert_picture and takes the PCX and the line that says what was made.
#include <emscripten.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "tools/picconv/image.h"

namespace {

std::string said;  // the last conversion's line

}  // namespace

// 1 with the intro's picture written to `out`, 0 when the picture cannot be read or converted;
// ruvadoru_picture_said() tells which.
extern "C" EMSCRIPTEN_KEEPALIVE int ruvadoru_convert_picture(const char* in, const char* out) {
  try {
    const picconv::Image image = picconv::ReadImage(in);
    const picconv::Conversion made = picconv::ToIntroPicture(picconv::FitToScreen(image), {});
    const std::vector<std::uint8_t> pcx = picgen::EncodePcx(made.picture);
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(out, "wb"), std::fclose);
    if (!file || std::fwrite(pcx.data(), 1, pcx.size(), file.get()) != pcx.size()) {
      said = "the converted picture could not be kept";
      return 0;
    }
    said = "a " + std::to_string(image.width) + "x" + std::to_string(image.height) +
           " picture, its middle 4:3 part scaled to 320x200: " + picconv::Summary(made);
    return 1;
  } catch (const picconv::PictureError& e) {
    said = e.what();
  } catch (const std::bad_alloc&) {
    said = std::string(in) + ": too large for the memory the browser gives the page";
  }
  return 0;
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* ruvadoru_picture_said() {
  return said.c_str();
}

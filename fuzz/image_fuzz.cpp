// libFuzzer target of the picture converter's readers: each input is written to a file and read
// by ReadImage, PNG through libpng, JPEG through libjpeg (progressive, CMYK, the EXIF orientation
// that turns the picture), as `ruvadoru-picture` reads its input and its mask.
//
// Besides the sanitizers' checks, a picture that is read must hold together: a size within the
// limit, as many bytes as its pixels, transparency for every pixel or for none; one that is not
// is a PictureError with a message.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "tests/support/temp_folder.h"
#include "tools/picconv/image.h"

namespace {

// One folder for the whole run, removed when the fuzzer exits.
const std::filesystem::path& Folder() {
  static const test_support::TempFolder folder;
  return folder.path();
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "image_fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path file = Folder() / "input";
  {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    Check(f && std::fwrite(data, 1, size, f) == size && std::fclose(f) == 0, "cannot write input");
  }
  try {
    const picconv::Image image = picconv::ReadImage(file.string());
    const auto pixels = static_cast<std::size_t>(image.width) * image.height;
    Check(image.width > 0 && image.height > 0 && pixels <= std::size_t{1} << 27, "size");
    Check(image.rgb.size() == pixels * 3, "bytes of colour");
    Check(image.alpha.empty() || image.alpha.size() == pixels, "bytes of transparency");
  } catch (const picconv::PictureError& e) {
    Check(*e.what() != '\0', "an empty message");
  }
  return 0;
}

/*
 * Marks pixels of a picture as transparent, chosen by a key colour or by a light mask. Both
 * overloads only ever set alpha to 0, so their effects add up when called in turn.
 */
#include <cstdlib>
#include <string>

#include "tools/picconv/image.h"

namespace picconv {

namespace {

std::vector<std::uint8_t>& Alpha(Image& image) {
  // An empty plane means opaque, so it is filled with 255 before single pixels are cleared.
  if (image.alpha.empty())
    image.alpha.assign(static_cast<std::size_t>(image.width) * image.height, 255);
  return image.alpha;
}

}  // namespace

void MakeTransparent(const ColourKey& key, Image& image) {
  std::vector<std::uint8_t>& alpha = Alpha(image);
  const auto near = [&](std::uint8_t a, std::uint8_t b) {
    return std::abs(a - b) <= key.tolerance;
  };
  for (std::size_t i = 0; i < alpha.size(); ++i) {
    const std::uint8_t* p = &image.rgb[i * 3];
    if (near(p[0], key.red) && near(p[1], key.green) && near(p[2], key.blue)) alpha[i] = 0;
  }
}

void MakeTransparent(const Image& mask, Image& image) {
  // Checked before Alpha, so a mismatch leaves the picture untouched.
  if (mask.width != image.width || mask.height != image.height)
    throw PictureError("the mask is " + std::to_string(mask.width) + "x" +
                       std::to_string(mask.height) + " pixels, the picture " +
                       std::to_string(image.width) + "x" + std::to_string(image.height) +
                       ": they must be the same size");
  std::vector<std::uint8_t>& alpha = Alpha(image);
  for (std::size_t i = 0; i < alpha.size(); ++i) {
    const std::uint8_t* p = &mask.rgb[i * 3];
    const bool opaque = mask.alpha.empty() || mask.alpha[i] >= 128;
    // The weights add up to 1000: grey 127 gives exactly 127000 and stays, grey 128 is cleared.
    if (opaque && p[0] * 299 + p[1] * 587 + p[2] * 114 > 127 * 1000) alpha[i] = 0;
  }
}

}  // namespace picconv

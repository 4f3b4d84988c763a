// picgen: writes the intro's default picture.
//
//   picgen [--raw FILE] OUTPUT.PCX
//
// --raw also writes the 64,000 palette indices and the 768 6-bit palette components as the
// generator meant them, for the tests to hold any reader's decoding against.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/picgen/picture.h"
#include "tools/picgen/scene.h"

namespace {

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    std::perror(path.c_str());
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written) {
    std::perror(path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string output;
  std::string raw;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--raw" && i + 1 < argc) {
      raw = argv[++i];
    } else if (output.empty() && !arg.starts_with("-")) {
      output = arg;
    } else {
      output.clear();
      break;
    }
  }
  if (output.empty()) {
    std::fprintf(stderr, "usage: picgen [--raw FILE] OUTPUT.PCX\n");
    return 2;
  }
  const picgen::Picture picture = picgen::RenderScene();
  if (!WriteFile(output, picgen::EncodePcx(picture))) return 1;
  if (!raw.empty() && !WriteFile(raw, picgen::RawDump(picture))) return 1;
  return 0;
}

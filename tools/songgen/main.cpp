// songgen: writes the built-in song as a module file, and as a C++ source that compiles it into
// the program (demovt::DefaultSong()).
//
//   songgen --mod OUT.mod --cpp OUT.cpp

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "tools/songgen/song.h"

namespace {

// Opening, writing and the final flush all record failure in the stream's state, so the one test
// after close() covers them; testing before it would miss a flush that fails.
bool WriteFile(const std::string& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  out.close();
  if (!out) std::cerr << "songgen: cannot write " << path << "\n";
  return static_cast<bool>(out);
}

std::string EmbeddingSource(const std::vector<std::uint8_t>& bytes) {
  std::string s =
      "// Written by songgen at build time: the built-in song, a ProTracker module.\n"
      "#include \"demovt/default_song.h\"\n\n"
      "namespace demovt {\nnamespace {\n\n"
      "constexpr std::uint8_t kSong[] = {";
  // The longest entry, a space, 255 and a comma, takes five characters plus the terminator, so it
  // fits.
  char number[8];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) s += "\n   ";
    std::snprintf(number, sizeof number, " %u,", static_cast<unsigned>(bytes[i]));
    s += number;
  }
  s += "\n};\n\n}  // namespace\n\n"
       "std::span<const std::uint8_t> DefaultSong() { return kSong; }\n\n"
       "}  // namespace demovt\n";
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mod_path, cpp_path;
  // Options are read in pairs, so a last option without a value is not looked at: "--mod" alone
  // leaves both paths empty and ends in the usage message.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view option = argv[i];
    if (option == "--mod") {
      mod_path = argv[i + 1];
    } else if (option == "--cpp") {
      cpp_path = argv[i + 1];
    }
  }
  if (mod_path.empty() && cpp_path.empty()) {
    std::cerr << "usage: songgen [--mod OUT.mod] [--cpp OUT.cpp]\n";
    return 64;
  }
  // Both outputs are made from these bytes, so the module file and the embedded array hold the
  // same song.
  const std::vector<std::uint8_t> bytes = songgen::WriteMod(songgen::DefaultSong());
  if (!mod_path.empty() && !WriteFile(mod_path, bytes.data(), bytes.size())) return 73;
  if (!cpp_path.empty()) {
    const std::string source = EmbeddingSource(bytes);
    if (!WriteFile(cpp_path, source.data(), source.size())) return 73;
  }
  return 0;
}

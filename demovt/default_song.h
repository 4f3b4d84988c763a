#pragma once
// The built-in song, compiled into the program (target ruvadoru_default_song, written by
// tools/songgen at build time; the same module is build/tools/songgen/default.mod).

#include <cstdint>
#include <span>

namespace demovt {

std::span<const std::uint8_t> DefaultSong();

}  // namespace demovt

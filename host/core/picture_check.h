#pragma once
// A look at the drive's picture before the intro runs. The intro decodes RUVADORU.PCX as the DOS
// program did, without checking it: a picture of another form comes out garbled or not at all.
// The host says so once, on standard error, and the intro runs unchanged.

#include <filesystem>
#include <optional>
#include <string>

namespace host {

// The name the intro opens on its drive.
inline constexpr char kPictureName[] = "RUVADORU.PCX";

// What is wrong with the drive's picture, or nullopt when it is a PCX file that shows as
// intended: 320x200 pixels, 8 bits in one plane, run-length encoded, lines of 320 bytes, and the
// 256-colour palette at its end.
std::optional<std::string> CheckPicture(const std::filesystem::path& drive);

}  // namespace host

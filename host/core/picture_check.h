#pragma once
// A look at the drive's picture before the intro runs. The intro decodes RUVADORU.PCX as the DOS
// program did, without checking it: a picture of another form comes out garbled or not at all.
// The host says so once, on standard error, and the intro runs unchanged. It opens the picture as
// DOS does, so that it describes exactly the file the intro will see.

#include <filesystem>
#include <optional>
#include <string>

namespace host {

// The name the intro opens on its drive.
inline constexpr char kPictureName[] = "RUVADORU.PCX";

// What is wrong with the drive's picture, or nullopt when it is a PCX file that shows as
// intended: 320x200 pixels, 8 bits in one plane, run-length encoded, lines of 320 bytes, the
// 256-colour palette at its end, and pixels of colour 0 (where the bars show) and of colours 1
// to 3 (the lamps that flash).
std::optional<std::string> CheckPicture(const std::filesystem::path& drive);

}  // namespace host

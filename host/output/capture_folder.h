#pragma once
// Where the window's capture keys put their files: a `ruvadoru` folder in the user's videos
// folder (recordings) or pictures folder (screenshots, WAV), or the folder --capture-dir names.
// Files are numbered, ruvadoru-0001.png and on; a name already taken is never used again.

#include <filesystem>
#include <optional>
#include <string>

namespace host {

enum class CaptureKind { kPicture, kVideo, kSound };

class CaptureFolder {
 public:
  // `dir`: --capture-dir, or nullopt for the XDG user folders.
  explicit CaptureFolder(std::optional<std::filesystem::path> dir) : dir_(std::move(dir)) {}

  // The folder for a kind: --capture-dir; else $XDG_VIDEOS_DIR or $XDG_PICTURES_DIR (from the
  // environment or the user's user-dirs.dirs), else $HOME, with `ruvadoru` under it.
  std::filesystem::path FolderFor(CaptureKind kind) const;
  // Creates the folder if need be and gives the first free numbered name with `extension`
  // (".png"); throws OutputError when the folder cannot be made.
  std::string NextFile(CaptureKind kind, const std::string& extension) const;

 private:
  std::optional<std::filesystem::path> dir_;
};

}  // namespace host

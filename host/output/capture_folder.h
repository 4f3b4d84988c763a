#pragma once
// Where the window's capture keys put their files: a `ruvadoru` folder in the user's videos
// folder (recordings) or pictures folder (screenshots, WAV), or the folder --capture-dir names.
// Files are numbered, ruvadoru-0001.png and on; a name already taken is never used again. A name
// is claimed by creating it, empty, so that two programs writing into one folder never take the
// same one; the file written replaces the claim (host/output/output_file.h), and a claim that
// got no file is released.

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
  // Creates the folder if need be and claims the first free numbered name with `extension`
  // (".png"); throws OutputError when the folder cannot be made or written.
  std::string NextFile(CaptureKind kind, const std::string& extension) const;
  // A claim whose file could not be written goes: the name is removed while it is still empty.
  // Nothing for "".
  static void Release(const std::string& path);

 private:
  std::optional<std::filesystem::path> dir_;
};

}  // namespace host

// The capture folder: which folder, and numbered names that never reuse a taken one.

#include "host/output/capture_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "host/output/output_file.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using host::CaptureFolder;
using host::CaptureKind;

class CaptureFolderTest : public ::testing::Test {
 protected:
  CaptureFolderTest() {
    setenv("HOME", home_.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_VIDEOS_DIR");
    unsetenv("XDG_PICTURES_DIR");
  }
  test_support::TempFolder folder_;
  const fs::path& home_ = folder_.path();
};

TEST_F(CaptureFolderTest, TheUsersFoldersOrTheOneNamed) {
  const CaptureFolder xdg(std::nullopt);
  EXPECT_EQ(xdg.FolderFor(CaptureKind::kVideo), home_ / "ruvadoru");  // no user folders: $HOME

  fs::create_directories(home_ / ".config");
  std::ofstream(home_ / ".config" / "user-dirs.dirs") << "# written by xdg-user-dirs-update\n"
                                                      << "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n"
                                                      << "XDG_PICTURES_DIR=\"/srv/pictures\"\n";
  EXPECT_EQ(xdg.FolderFor(CaptureKind::kVideo), home_ / "Videos" / "ruvadoru");
  EXPECT_EQ(xdg.FolderFor(CaptureKind::kPicture), fs::path("/srv/pictures/ruvadoru"));
  EXPECT_EQ(xdg.FolderFor(CaptureKind::kSound), fs::path("/srv/pictures/ruvadoru"));

  setenv("XDG_VIDEOS_DIR", (home_ / "Films").c_str(), 1);  // the environment goes first
  EXPECT_EQ(xdg.FolderFor(CaptureKind::kVideo), home_ / "Films" / "ruvadoru");

  const CaptureFolder named(home_ / "caps");
  EXPECT_EQ(named.FolderFor(CaptureKind::kVideo), home_ / "caps");
  EXPECT_EQ(named.FolderFor(CaptureKind::kPicture), home_ / "caps");
}

TEST_F(CaptureFolderTest, NumberedNamesSkipTakenOnes) {
  const CaptureFolder folder(home_ / "caps" / "deeper");
  const fs::path dir = home_ / "caps" / "deeper";
  EXPECT_EQ(folder.NextFile(CaptureKind::kPicture, ".png"), (dir / "ruvadoru-0001.png").string());
  EXPECT_TRUE(fs::is_directory(dir));  // made on the way
  std::ofstream(dir / "ruvadoru-0001.png") << "taken";
  fs::create_symlink("/nonexistent", dir / "ruvadoru-0002.png");  // a dangling link is taken too
  EXPECT_EQ(folder.NextFile(CaptureKind::kPicture, ".png"), (dir / "ruvadoru-0003.png").string());
  EXPECT_EQ(folder.NextFile(CaptureKind::kSound, ".wav"), (dir / "ruvadoru-0001.wav").string());
}

// A name given is claimed at once, empty: the next one asked for, by this program or another, is
// the next number, before anything was written. A claim released goes only while empty.
TEST_F(CaptureFolderTest, ANameGivenIsClaimedUntilReleased) {
  const CaptureFolder folder(home_ / "caps"), other(home_ / "caps");
  const std::string first = folder.NextFile(CaptureKind::kVideo, ".mp4");
  EXPECT_TRUE(fs::is_regular_file(first));
  EXPECT_EQ(fs::file_size(first), 0u);
  const std::string second = other.NextFile(CaptureKind::kVideo, ".mp4");
  EXPECT_EQ(second, (home_ / "caps" / "ruvadoru-0002.mp4").string());
  std::ofstream(second) << "written";
  CaptureFolder::Release(first);
  CaptureFolder::Release(second);
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(second));
  EXPECT_EQ(folder.NextFile(CaptureKind::kVideo, ".mp4"), first);  // free again
}

TEST_F(CaptureFolderTest, AFolderThatCannotBeMadeIsTold) {
  std::ofstream(home_ / "file") << "not a folder";
  const CaptureFolder folder(home_ / "file" / "caps");
  try {
    folder.NextFile(CaptureKind::kVideo, ".mp4");
    ADD_FAILURE() << "no failure";
  } catch (const host::OutputError& e) {
    EXPECT_NE(std::string(e.what()).find((home_ / "file" / "caps").string()), std::string::npos)
        << e.what();
  }
}

}  // namespace

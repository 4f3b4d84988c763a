/*
 * Runs OutputFile against real files, links, FIFOs and devices. A regular target is built out of
 * sight and takes its name at Commit, while a FIFO or character device gets the bytes directly. A
 * failed write is remembered rather than thrown, and Commit raises it as an OutputError, so a
 * caller that skips Commit never hears of it. Most tests go through WriteNew and then list the
 * folder, to see that no temporary stayed behind.
 */
#include "host/output/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/host_streams.h"

namespace {

namespace fs = std::filesystem;
using host::OutputError;
using host::OutputFile;
using test_support::Names;
using test_support::TempFolder;

// A file that cannot be opened reads as "", the same as an empty one.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// What a write of "new" to a target gives: the message of the failure, or "" and the content.
std::string WriteNew(const std::string& path, bool commit = true) {
  // With commit false the file is dropped unfinished and the result is still "", so the caller has
  // to look at the target itself.
  try {
    OutputFile file(path);
    file.Write("new");
    if (commit) file.Commit();
    return "";
  } catch (const OutputError& e) {
    return e.what();
  }
}

TEST(OutputFile, AppearsUnderItsNameOnlyWhenCommitted) {
  TempFolder folder;
  const fs::path path = folder.path() / "shot.png";
  {
    OutputFile file(path.string());
    file.Write("half");
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(file.seekable());
  }  // never committed: nothing remains
  EXPECT_EQ(Names(folder.path()), std::vector<std::string>{});

  EXPECT_EQ(WriteNew(path.string()), "");
  EXPECT_EQ(ReadFile(path), "new");
  EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"shot.png"});
  // The umask can only be read by setting it, so it is set to 0 and put back at once. With 022 the
  // new file must have mode 0644.
  const mode_t umask = ::umask(0);
  ::umask(umask);
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0666 & ~umask));
}

TEST(OutputFile, ReplacesAFileKeepingItsPermissionsAndFollowsSymlinks) {
  TempFolder folder;
  const fs::path old = folder.Put("old.wav", "old", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink("old.wav", folder.path() / "link.wav");

  // Leaving out the commit must cost the old content nothing, even though "new" was already
  // written.
  EXPECT_EQ(WriteNew(old.string(), false), "");  // not committed: the old file stands
  EXPECT_EQ(ReadFile(old), "old");
  EXPECT_EQ(WriteNew((folder.path() / "link.wav").string()), "");
  EXPECT_EQ(ReadFile(old), "new");
  EXPECT_TRUE(fs::is_symlink(folder.path() / "link.wav"));
  // Mode 0600 differs from the 0644 a new file gets under the common umask 022, so a replacement
  // made with default permissions would show here.
  EXPECT_EQ(fs::status(old).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"link.wav", "old.wav"}));
}

TEST(OutputFile, FailuresNameTheFileAndTheReason) {
  TempFolder folder;
  ASSERT_EQ(::mkfifo((folder.path() / "fifo").c_str(), 0644), 0);
  const std::string fifo = (folder.path() / "fifo").string();
  const struct {
    std::string path;
    std::string says;
  } cases[] = {
      {"/nonexistent/folder/out.png",
       "cannot write /nonexistent/folder/out.png: No such file or directory"},
      {folder.path().string(), "cannot write " + folder.path().string() + ": Is a directory"},
      {fifo, "cannot write " + fifo + ": No such device or address"},  // no reader: no wait
      {"/dev/full", "cannot write /dev/full: No space left on device"},
  };
  // The device /dev/full opens normally and fails only when written, so its message shows that an
  // error in Write survives until Commit.
  for (const auto& c : cases) EXPECT_EQ(WriteNew(c.path), c.says) << c.path;
  EXPECT_EQ(WriteNew("/dev/null"), "");
  EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"fifo"});
}

TEST(OutputFile, AFifoWithAReaderIsWrittenInPlace) {
  TempFolder folder;
  const fs::path fifo = folder.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // The reader must be open before the OutputFile is made, or opening the FIFO for writing fails
  // as in the test above. O_NONBLOCK lets this open return without waiting for a writer.
  const test_support::Fd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  OutputFile file(fifo.string());
  EXPECT_FALSE(file.seekable());
  file.Write("streamed");
  // Seek itself does not throw: the failure is kept and comes out of Commit. The bytes written
  // before it have already reached the reader and cannot be taken back.
  file.Seek(0);  // cannot go back on a stream
  EXPECT_THROW(file.Commit(), OutputError);
  EXPECT_EQ(test_support::ReadAvailable(reader.get()), "streamed");
}

// In /tmp another user's symlink could point at any file of ours: it is replaced, not
// followed. Nothing but a FIFO or a character device is written in place: not a disk.
TEST(OutputFile, NeitherAStrangersSymlinkNorABlockDeviceIsWrittenThrough) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a symlink to another user";
  TempFolder folder;
  // World-writable with the sticky bit, mode 1777, as /tmp is.
  fs::permissions(folder.path(), fs::perms::all | fs::perms::sticky_bit);
  const fs::path precious = folder.Put("precious", "ours");
  const fs::path link = folder.path() / "shot.png";
  fs::create_symlink(precious, link);
  // lchown changes the owner of the link itself; chown would follow it and give away "precious"
  // instead.
  ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);
  EXPECT_EQ(WriteNew(link.string()), "");
  EXPECT_EQ(ReadFile(precious), "ours");
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(link), "new");

  const fs::path disk = folder.path() / "disk";
  ASSERT_EQ(::mknod(disk.c_str(), S_IFBLK | 0600, ::makedev(7, 0)), 0);
  EXPECT_EQ(WriteNew(disk.string()),
            "cannot write " + disk.string() + ": not a file, a FIFO or a character device");
}

// A full disk: the write fails, the partial file is gone at once, the old file stands.
TEST(OutputFile, AFullDiskLeavesTheOldFile) {
  test_support::SmallTmpfs disk;
  if (!disk.mounted()) GTEST_SKIP() << disk.reason();
  const fs::path path = disk.path() / "intro.png";
  // The temporary stream closes at the end of this statement, so the old content is on the disk
  // before Fill takes up the space.
  std::ofstream(path) << "old";
  disk.Fill(1);
  OutputFile file(path.string());
  // Write returns normally even when the space runs out; failed() is how a caller can learn of it
  // before Commit.
  file.Write(std::string(3 * test_support::SmallTmpfs::kPage, 'x'));
  EXPECT_TRUE(file.failed());
  try {
    file.Commit();
    ADD_FAILURE() << "a full disk was not reported";
  } catch (const OutputError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write " + path.string() + ": No space left on device");
  }
  EXPECT_EQ(ReadFile(path), "old");
  // The OutputFile is still alive here, so the partial file's removal did not wait for its
  // destructor.
  EXPECT_EQ(Names(disk.path()), (std::vector<std::string>{"filler", "intro.png"}));
}

}  // namespace

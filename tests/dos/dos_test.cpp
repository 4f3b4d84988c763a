/*
 * Runs DOS calls on an emulated machine as a program would: the fixture puts names and data into
 * emulated memory, loads the registers, raises int 21h and returns the registers, from which a
 * test reads carry, AX or DX. A temporary folder is the drive, and a pipe takes standard output
 * and error unless a test names another descriptor. Calls are made inside Run, which starts a
 * default DOS if there is none yet. A test that injects a fault or changes the output therefore
 * starts DOS first, and drops the old instance before building another on the same machine.
 */
#include "dos/dos.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/bios.h"
#include "pc/machine.h"
#include "tests/support/host_streams.h"

namespace {

using dos::Error;
using pc::Registers;
using test_support::Fd;

constexpr std::uint16_t kDataSegment = 0x1000;
// Names get the 256 bytes below the buffer; a longer one would run into it.
constexpr std::uint16_t kNameOffset = 0x0000;
constexpr std::uint16_t kBufferOffset = 0x0100;

class DosTest : public ::testing::Test {
 protected:
  // The drive is a folder inside root, so that a test can also put files beside it, where DOS must
  // not reach.
  DosTest() : drive_folder(root.path() / "drive") {
    std::filesystem::create_directory(drive_folder);
  }

  // Starts DOS with standard output on `output_fd` (the fixture's pipe unless told otherwise).
  void Start(int output_fd = -1) {
    // The one descriptor serves both standard output and standard error. As a negative number
    // picks the pipe, a closed output cannot be asked for here; the test that needs one fills in
    // its own configuration.
    dos = std::make_unique<dos::Dos>(
        machine, dos::DosConfig{drive_folder, null_input.get(),
                                output_fd < 0 ? out.write_end.get() : output_fd,
                                output_fd < 0 ? out.write_end.get() : output_fd});
    dos->Install();
  }

  int Run(const std::function<void()>& program) {
    if (!dos) Start();
    return machine.Run(program);
  }

  // Works on a copy of the registers and returns them as the interrupt left them.
  Registers Call(Registers regs) {
    pc::Current().Interrupt(0x21, regs);
    return regs;
  }

  // The loop runs one step past the name to store the zero that ends it, so an empty name is a
  // lone zero byte. On success AX is the handle, with carry it is the error code.
  Registers Open(const std::string& name, std::uint8_t access) {
    for (std::size_t i = 0; i <= name.size(); ++i)
      machine.memory().Write8(
          pc::Memory::Linear(kDataSegment, kNameOffset) + static_cast<std::uint32_t>(i),
          i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
    Registers regs;
    regs.ax = static_cast<std::uint16_t>(0x3d00 | access);
    regs.ds = kDataSegment;
    regs.dx = kNameOffset;
    return Call(regs);
  }

  // AX returns the number of bytes read, which is what to pass to Buffer. After an error AX is a
  // code instead, and the buffer may still hold bytes of an earlier call.
  Registers Read(std::uint16_t handle, std::uint16_t count) {
    Registers regs;
    regs.ax = 0x3f00;
    regs.bx = handle;
    regs.cx = count;
    regs.ds = kDataSegment;
    regs.dx = kBufferOffset;
    return Call(regs);
  }

  std::string Buffer(std::uint16_t count) {
    const auto bytes =
        machine.memory().span(pc::Memory::Linear(kDataSegment, kBufferOffset), count);
    return {bytes.begin(), bytes.end()};
  }

  // Shares its buffer with Read, so it overwrites what was last read. CX has 16 bits and limits
  // the text's length; an empty text gives CX = 0, the call that sets a file's size.
  Registers Write(std::uint16_t handle, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i)
      machine.memory().Write8(
          pc::Memory::Linear(kDataSegment, kBufferOffset) + static_cast<std::uint32_t>(i),
          static_cast<std::uint8_t>(text[i]));
    Registers regs;
    regs.ax = 0x4000;
    regs.bx = handle;
    regs.cx = static_cast<std::uint16_t>(text.size());
    regs.ds = kDataSegment;
    regs.dx = kBufferOffset;
    return Call(regs);
  }

  // The distance is split over CX:DX. A negative one is passed as its 32-bit two's complement: -10
  // is FFFFFFF6h, so CX = FFFFh and DX = FFF6h.
  Registers Seek(std::uint16_t handle, std::uint8_t origin, std::uint32_t distance) {
    Registers regs;
    regs.ax = static_cast<std::uint16_t>(0x4200 | origin);
    regs.bx = handle;
    regs.cx = static_cast<std::uint16_t>(distance >> 16);
    regs.dx = static_cast<std::uint16_t>(distance);
    return Call(regs);
  }

  Registers Close(std::uint16_t handle) {
    Registers regs;
    regs.ax = 0x3e00;
    regs.bx = handle;
    return Call(regs);
  }

  Registers DeviceInformation(std::uint16_t handle) {
    Registers regs;
    regs.ax = 0x4400;
    regs.bx = handle;
    return Call(regs);
  }

  // Seek returns the new position with its high half in DX. It means nothing if carry is set, as
  // AX is then an error code.
  static std::uint32_t Position(const Registers& regs) {
    return static_cast<std::uint32_t>(regs.dx) << 16 | regs.ax;
  }

  // Members are built in this order and destroyed in reverse: drive_folder needs root's path, and
  // dos must go before the machine and the descriptors it was given.
  test_support::TempFolder root;
  std::filesystem::path drive_folder;
  test_support::Pipe out;
  Fd null_input{::open("/dev/null", O_RDONLY | O_CLOEXEC)};
  pc::Machine machine;
  std::unique_ptr<dos::Dos> dos;
};

// A listening Unix socket at `path`.
Fd BindSocket(const std::filesystem::path& path) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte is held back so that the zeroed field stays terminated; a longer path would be cut
  // short.
  path.string().copy(address.sun_path, sizeof address.sun_path - 1);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    ADD_FAILURE() << "cannot bind " << path << ": " << std::strerror(errno);
  return fd;
}

// Turns an outcome into text that a table of cases can hold. The AX of a successful call is
// dropped, since it may be a handle, a count or half a position.
std::string Expect(const Registers& regs) {
  return regs.carry() ? "error " + std::to_string(regs.ax) : "ok";
}

// The refusals come in two kinds. A name with a separator or a drive letter, and the names "." and
// "..", give error 3 even where the file exists, as with C:RUVADORU.PCX. A plain name that is
// malformed, missing, or stands for something DOS must not see gives error 2.
TEST_F(DosTest, NamesAreMatchedInTheDriveAndNeverLeaveIt) {
  test_support::TempFolder& r = root;
  r.Put("SECRET.TXT", "outside");
  const auto drive = drive_folder.filename().string();
  r.Put(drive + "/RUVADORU.PCX", "picture");
  r.Put(drive + "/Mixed.Txt", "mixed");
  // Twelve characters before the dot do not fit the 8.3 form, so even the exact spelling is not
  // found.
  r.Put(drive + "/LONGHOSTNAME.TXT", "long");
  std::filesystem::create_directory(drive_folder / "SUBDIR");
  r.Put(drive + "/SUBDIR/INNER.TXT", "inner");
  std::filesystem::create_symlink(root.path() / "SECRET.TXT", drive_folder / "OUTSIDE.TXT");
  // Followed from the drive folder, this goes up, back into the drive and up again, and so ends at
  // the SECRET.TXT outside.
  std::filesystem::create_symlink("../" + drive + "/../SECRET.TXT", drive_folder / "DOTDOT.TXT");
  std::filesystem::create_symlink("RUVADORU.PCX", drive_folder / "INSIDE.PCX");
  // Nothing but a regular file is a file: opening a FIFO would wait for a writer.
  ASSERT_EQ(::mkfifo((drive_folder / "FIFO.PCX").c_str(), 0644), 0);
  std::filesystem::create_symlink("FIFO.PCX", drive_folder / "TOFIFO.PCX");
  const Fd socket = BindSocket(drive_folder / "SOCKET.PCX");

  struct Case {
    std::string name;
    // DOS codes: 2 is file not found, 3 path not found, 5 access denied.
    int error;  // 0: opens, and reads `content`
    std::string content;
  };
  const std::vector<Case> cases = {
      {"RUVADORU.PCX", 0, "picture"},
      {"ruvadoru.pcx", 0, "picture"},
      {"RuVaDoRu.PcX", 0, "picture"},
      {"MIXED.TXT", 0, "mixed"},
      {"INSIDE.PCX", 0, "picture"},  // a symlink that stays in the folder
      {"..\\SECRET.TXT", 3, ""},
      {"../SECRET.TXT", 3, ""},
      {"C:RUVADORU.PCX", 3, ""},
      {"C:\\RUVADORU.PCX", 3, ""},
      {"\\RUVADORU.PCX", 3, ""},
      {"SUBDIR\\INNER.TXT", 3, ""},
      {"SUBDIR/INNER.TXT", 3, ""},
      {(root.path() / "SECRET.TXT").string(), 3, ""},
      {"..", 3, ""},
      {".", 3, ""},
      {"OUTSIDE.TXT", 2, ""},  // symlinks out of the folder do not exist for DOS
      {"DOTDOT.TXT", 2, ""},
      {"..SECRET", 2, ""},
      {"MISSING.TXT", 2, ""},
      {"*.PCX", 2, ""},
      {"RUVADOR?.PCX", 2, ""},
      {"", 2, ""},
      {"LONGHOSTNAME.TXT", 2, ""},
      {"RUVADORU.PCXX", 2, ""},
      {"A.B.C", 2, ""},
      {"BAD NAME.TXT", 2, ""},
      {"BAD|.TXT", 2, ""},
      {"SUBDIR", 5, ""},  // a directory
      {"FIFO.PCX", 2, ""},
      {"TOFIFO.PCX", 2, ""},
      {"SOCKET.PCX", 2, ""},
  };
  Run([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE("name \"" + c.name + "\"");
      const Registers opened = Open(c.name, 0);
      if (c.error) {
        EXPECT_EQ(Expect(opened), "error " + std::to_string(c.error));
        continue;
      }
      ASSERT_EQ(Expect(opened), "ok");
      EXPECT_EQ(opened.ax, 5);  // the first handle after the standard ones, AUX and PRN
      const Registers read = Read(opened.ax, 100);
      EXPECT_EQ(Buffer(read.ax), c.content);
      // Gives the handle back; otherwise the next case that opens would get 6 instead of 5.
      EXPECT_FALSE(Close(opened.ax).carry());
    }
  });
}

TEST_F(DosTest, ReadOnlyFilesOpenForReadingOnly) {
  // The read-only attribute holds for every user, root too.
  root.Put("drive/LOCKED.PCX", "locked", std::filesystem::perms::owner_read);
  root.Put("drive/OPEN.TXT", "open");
  struct Case {
    std::string name;
    // The low three bits choose the access: 0 reads, 1 writes, 2 does both, and other values are
    // error 12. The bits above them are the sharing mode, so 40h still opens for reading.
    std::uint8_t access;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"LOCKED.PCX", 0x00, "ok"},      {"LOCKED.PCX", 0x40, "ok"},  // read, deny none
      {"LOCKED.PCX", 0x01, "error 5"}, {"LOCKED.PCX", 0x02, "error 5"},
      {"OPEN.TXT", 0x01, "ok"},        {"OPEN.TXT", 0x02, "ok"},
      {"OPEN.TXT", 0x03, "error 12"},  {"OPEN.TXT", 0x07, "error 12"},
  };
  Run([&] {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + " access " + std::to_string(c.access));
      const Registers opened = Open(c.name, c.access);
      EXPECT_EQ(Expect(opened), c.outcome);
      if (!opened.carry()) Close(opened.ax);
    }
  });
}

TEST_F(DosTest, ReadsAndMovesThePointerIn32Bits) {
  std::string content(1000, '\0');
  // The alphabet repeats every 26 bytes, so a read from a slightly wrong place shows: offset 120
  // holds 'q' and offset 123 holds 't'.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>('a' + i % 26);
  root.Put("drive/DATA.BIN", content);
  Run([&] {
    const std::uint16_t h = Open("DATA.BIN", 0).ax;
    EXPECT_EQ(Read(h, 600).ax, 600);
    EXPECT_EQ(Buffer(600), content.substr(0, 600));
    EXPECT_EQ(Read(h, 600).ax, 400);  // fewer near the end
    EXPECT_EQ(Buffer(400), content.substr(600));
    EXPECT_EQ(Expect(Read(h, 10)), "ok");
    EXPECT_EQ(Read(h, 10).ax, 0);  // and none at the end

    EXPECT_EQ(Position(Seek(h, 2, static_cast<std::uint32_t>(-10))), 990u);  // from the end
    // From 990 only 10 of the 1000 bytes are left, so 20 asked for give 10.
    EXPECT_EQ(Read(h, 20).ax, 10);
    EXPECT_EQ(Buffer(10), content.substr(990));
    EXPECT_EQ(Position(Seek(h, 0, 100)), 100u);
    EXPECT_EQ(Position(Seek(h, 1, 23)), 123u);
    EXPECT_EQ(Position(Seek(h, 1, static_cast<std::uint32_t>(-3))), 120u);
    EXPECT_EQ(Read(h, 1).ax, 1);
    EXPECT_EQ(Buffer(1), content.substr(120, 1));

    // The palette position of a 500-byte file: far beyond the end, and no error.
    const Registers far = Seek(h, 0, static_cast<std::uint32_t>(500 - 768));
    EXPECT_EQ(Expect(far), "ok");
    // 500 - 768 is -268, which as an unsigned 32-bit position is FFFFFEF4h.
    EXPECT_EQ(Position(far), 0xfffffef4u);
    // Moving by 0 from the current position is how a program asks where the pointer is; it shows
    // that the huge value was kept.
    EXPECT_EQ(Position(Seek(h, 1, 0)), 0xfffffef4u);
    EXPECT_EQ(Expect(Read(h, 768)), "ok");
    EXPECT_EQ(Read(h, 768).ax, 0);

    EXPECT_EQ(Expect(Seek(h, 3, 0)), "error 1");
  });
}

TEST_F(DosTest, HandlesThatAreNotOpenOrNotForThatAreRefused) {
  root.Put("drive/DATA.BIN", "data");
  Run([&] {
    // Handle 7 is in the table but not open, 20 is the first number past a table of twenty, and
    // FFFFh is the largest a register holds. Each call must check the handle before using it.
    for (const std::uint16_t bad : {std::uint16_t{7}, std::uint16_t{20}, std::uint16_t{0xffff}}) {
      SCOPED_TRACE("handle " + std::to_string(bad));
      EXPECT_EQ(Expect(Read(bad, 1)), "error 6");
      EXPECT_EQ(Expect(Write(bad, "x")), "error 6");
      EXPECT_EQ(Expect(Seek(bad, 0, 0)), "error 6");
      EXPECT_EQ(Expect(DeviceInformation(bad)), "error 6");
      EXPECT_EQ(Expect(Close(bad)), "error 6");
    }
    const std::uint16_t reading = Open("DATA.BIN", 0).ax;
    // The handle is valid here, but its access mode forbids the call: error 5, not 6.
    EXPECT_EQ(Expect(Write(reading, "x")), "error 5");
    const std::uint16_t writing = Open("DATA.BIN", 1).ax;
    EXPECT_EQ(Expect(Read(writing, 1)), "error 5");
    EXPECT_EQ(Expect(Close(writing)), "ok");
    EXPECT_EQ(Expect(Close(writing)), "error 6");
  });
}

TEST_F(DosTest, TheHandleTableHoldsFifteenFilesAndReusesTheLowestHandle) {
  root.Put("drive/DATA.BIN", "data");
  Run([&] {
    // Handles 0 to 4 are taken from the start, so files get 5 and up until the table is full and
    // error 4 follows.
    for (std::uint16_t expected = 5; expected < dos::kHandles; ++expected)
      EXPECT_EQ(Open("DATA.BIN", 0).ax, expected);
    EXPECT_EQ(Expect(Open("DATA.BIN", 0)), "error 4");
    // 9 is freed before 7, so getting 7 next shows that the lowest handle wins, not the one that
    // has been free the longest.
    Close(9);
    Close(7);
    EXPECT_EQ(Open("DATA.BIN", 0).ax, 7);
    // A closed standard handle is the lowest free one, as redirection uses it.
    Close(1);
    EXPECT_EQ(Open("DATA.BIN", 0).ax, 1);
  });
}

TEST_F(DosTest, WritesGoToTheFileAndAWriteOfNothingSetsItsSize) {
  const auto file = root.Put("drive/DATA.BIN", std::string(100, '.'));
  Run([&] {
    const std::uint16_t h = Open("DATA.BIN", 2).ax;
    Seek(h, 0, 10);
    EXPECT_EQ(Write(h, "written").ax, 7);
    Seek(h, 0, 40);
    // Writing nothing with the pointer at 40 cuts the 100-byte file to 40 bytes. The 7 bytes
    // written at 10 lie below the cut and stay.
    EXPECT_EQ(Expect(Write(h, "")), "ok");
    Close(h);
  });
  std::ifstream in(file, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), {});
  std::string expected(40, '.');
  expected.replace(10, 7, "written");
  EXPECT_EQ(content, expected);
}

TEST_F(DosTest, DeviceInformationTellsFilesFromDevices) {
  const auto file = root.Put("OUT.TXT", "");
  Fd file_fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC));
  test_support::Pty pty;
  Fd null_fd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  Fd zero_fd(::open("/dev/zero", O_WRONLY | O_CLOEXEC));
  struct Case {
    std::string what;
    int fd;
    // Bit 7 marks a device. Without it the low bits are the drive, 2 for C:, and bit 6 says that
    // nothing has been written yet, so 0042h turns into 0002h after the first write. Devices keep
    // their value.
    std::uint16_t before, after_write;  // 4400h on handle 1
  };
  const std::vector<Case> cases = {
      {"pipe", out.write_end.get(), 0x0042, 0x0002},  // a file on C:, then written
      {"file", file_fd.get(), 0x0042, 0x0002},
      {"terminal", pty.slave.get(), 0x00d3, 0x00d3},  // the console
      {"/dev/null", null_fd.get(), 0x0084, 0x0084},
      {"/dev/zero", zero_fd.get(), 0x00c0, 0x00c0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, the assignment in Start would build the new DOS while the old one still
    // existed.
    dos.reset();
    Start(c.fd);
    Run([&] {
      EXPECT_EQ(DeviceInformation(1).dx, c.before);
      EXPECT_EQ(Write(1, "x").ax, 1);
      EXPECT_EQ(DeviceInformation(1).dx, c.after_write);
      EXPECT_EQ(DeviceInformation(3).dx, 0x0084);  // AUX and PRN: nothing attached
      EXPECT_EQ(DeviceInformation(4).dx, 0x0084);
    });
  }
}

TEST_F(DosTest, TheConsoleShowsOnTheScreenAndOnTheTerminal) {
  test_support::Pty pty;
  Start(pty.slave.get());
  Run([&] {
    EXPECT_EQ(Write(1, "HI\r\n").ax, 4);
    EXPECT_EQ(pty.Read(4), "HI\r\n");
    Registers direct;
    // Function 06h writes the character in DL directly, and returns it in AL.
    direct.ax = 0x0600;
    direct.set_dl('X');
    EXPECT_EQ(Call(direct).al(), 'X');
    EXPECT_EQ(pty.Read(1), "X");
  });
  pc::Memory& m = machine.memory();
  EXPECT_EQ(m.Read8(pc::memory_map::kTextMemory), 'H');
  // A text cell is two bytes, the character and its attribute, so columns are 2 apart and a row of
  // 80 takes 160.
  EXPECT_EQ(m.Read8(pc::memory_map::kTextMemory + 2), 'I');
  EXPECT_EQ(m.Read8(pc::memory_map::kTextMemory + 160), 'X');  // after CR LF, on row 1

  // In the graphics mode the teletype draws in colour 15.
  Run([&] {
    Registers mode;
    // Mode 13h has 320 by 200 pixels of one byte each, hence y * 320 + x below.
    mode.ax = 0x0013;
    pc::Current().Interrupt(0x10, mode);
    EXPECT_EQ(Write(1, "A").ax, 1);
    EXPECT_EQ(pty.Read(1), "A");
  });
  int lit = 0;
  for (std::uint32_t y = 0; y < 8; ++y)
    for (std::uint32_t x = 0; x < 8; ++x) {
      const auto pixel = m.Read8(pc::memory_map::kGraphicsMemory + y * 320 + x);
      EXPECT_TRUE(pixel == 0 || pixel == 15);
      lit += pixel == 15;
    }
  // An empty cell would pass the colour check above, so some pixel must be lit as well.
  EXPECT_GT(lit, 0);
}

TEST_F(DosTest, AFileIsNotTheConsole) {
  Run([&] {
    EXPECT_EQ(Write(1, "HI").ax, 2);
    EXPECT_EQ(out.Read(), "HI");
  });
  // The pipe got the text, and the screen's first cell is still blank.
  EXPECT_EQ(machine.memory().Read8(pc::memory_map::kTextMemory), ' ');
}

// What the host's --console does: a pipe (a log, say) is the console, shown on the screen, and
// still gets the bytes.
TEST_F(DosTest, ToldSoAPipeIsTheConsole) {
  dos::DosConfig config{drive_folder, null_input.get(), out.write_end.get(), out.write_end.get()};
  config.output_is_console = true;
  dos = std::make_unique<dos::Dos>(machine, config);
  dos->Install();
  Run([&] {
    EXPECT_EQ(DeviceInformation(1).dx, 0x00d3);
    EXPECT_EQ(DeviceInformation(2).dx, 0x0042);  // only standard output is told so
    EXPECT_EQ(Write(1, "HI").ax, 2);
    EXPECT_EQ(out.Read(), "HI");
  });
  EXPECT_EQ(machine.memory().Read8(pc::memory_map::kTextMemory), 'H');

  // Even with the host's standard output closed, the console is the screen.
  dos.reset();
  // output_is_console is still set from above, so this is a console with no host descriptor behind
  // it.
  config.output_fd = -1;
  dos = std::make_unique<dos::Dos>(machine, config);
  dos->Install();
  // The line break moves the cursor off the row that holds HI, so the O lands at offset 160, the
  // start of row 1. All 4 bytes count as written.
  Run([&] { EXPECT_EQ(Write(1, "\r\nOK").ax, 4); });
  EXPECT_EQ(machine.memory().Read8(pc::memory_map::kTextMemory + 160), 'O');
}

TEST_F(DosTest, InjectedFaultsHitTheNthCallOfTheirFunction) {
  using Kind = dos::Fault::Kind;
  struct Case {
    std::string what;
    // Gives the function, which of its calls to hit, the kind of fault, and a value that depends
    // on the kind: the error code, the number of bytes written, or the code that int 24h finds in
    // DI.
    dos::Fault fault;
    // The handler's AL: 0 ignores, 1 retries, 2 aborts, 3 fails the call. A failed call returns
    // error 83.
    std::uint8_t answer;        // of the program's int 24h handler
    std::string third_call;     // the outcome of the third write
    std::string host;           // what reached the host, all three writes
    // Stays at 1 for the retried case too: the fault strikes once, and the second attempt writes
    // all of "ccc".
    int critical_errors;        // int 24h calls
    std::uint16_t critical_ax;  // AH type, AL drive, as int 24h saw them
  };
  const std::vector<Case> cases = {
      {"an error", {0x40, 3, Kind::kError, 5}, 3, "error 5", "aaabbb", 0, 0},
      {"a short write", {0x40, 3, Kind::kShortWrite, 1}, 3, "ok 1", "aaabbbc", 0, 0},
      {"a critical error failed",
       {0x40, 3, Kind::kCriticalError, 2},
       3,
       "error 83",
       "aaabbb",
       1,
       0x1f02},
      {"a critical error retried",
       {0x40, 3, Kind::kCriticalError, 0x0a},
       1,
       "ok 3",
       "aaabbbccc",
       1,
       0x1f02},
      {"ignore, which DOS fails",
       {0x40, 3, Kind::kCriticalError, 0x0c},
       0,
       "error 83",
       "aaabbb",
       1,
       0x1f02},
      {"another function", {0x3f, 1, Kind::kError, 5}, 3, "ok 3", "aaabbbccc", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dos.reset();
    Start();
    dos->InjectFault(c.fault);
    int critical_errors = 0;
    std::uint16_t critical_ax = 0, critical_di = 0;
    Run([&] {
      // Set inside the program on each round, because DOS puts the handlers back when a program
      // ends.
      pc::Current().SetVector(0x24, [&](Registers& regs) {
        ++critical_errors;
        critical_ax = regs.ax;
        critical_di = regs.di;
        regs.set_al(c.answer);
      });
      Write(1, "aaa");
      Write(1, "bbb");
      const Registers third = Write(1, "ccc");
      EXPECT_EQ(third.carry() ? Expect(third) : "ok " + std::to_string(third.ax), c.third_call);
    });
    EXPECT_EQ(out.Read(), c.host);
    EXPECT_EQ(critical_errors, c.critical_errors);
    if (c.critical_errors) {
      EXPECT_EQ(critical_ax, c.critical_ax);  // a write to the data area of C:
      EXPECT_EQ(critical_di, c.fault.value);
    }
  }
}

TEST_F(DosTest, AnAbortAnswerEndsTheProgram) {
  Start();
  dos->InjectFault({0x3f, 1, dos::Fault::Kind::kCriticalError, 0x0b});
  bool after = false;
  root.Put("drive/DATA.BIN", "data");
  const int code = Run([&] {
    // Answer 2 aborts, so the Read below never returns and `after` stays false. The exit code is
    // 0, and only termination() tells this from a normal end.
    pc::Current().SetVector(0x24, [](Registers& regs) { regs.set_al(2); });
    const std::uint16_t h = Open("DATA.BIN", 0).ax;
    Read(h, 4);
    after = true;
  });
  EXPECT_FALSE(after);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(dos->termination(), dos::Termination::kCriticalError);
}

TEST_F(DosTest, AFullDiskWritesFewerBytesWithoutAnError) {
  test_support::SmallTmpfs tmpfs;
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.reason();
  tmpfs.Fill(0);
  Fd full(::open((tmpfs.path() / "OUT.TXT").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  Start(full.get());
  Run([&] {
    const Registers wrote = Write(1, std::string(100, 'x'));
    EXPECT_EQ(Expect(wrote), "ok");
    // A full disk shows only in the count: carry is clear and AX is less than the 100 bytes asked
    // for, so a program has to compare the two.
    EXPECT_EQ(wrote.ax, 0);
  });
}

TEST_F(DosTest, AReaderThatWentAwayIsAWriteFault) {
  Start();
  // With no reader left, a host write to the pipe fails, and by default raises SIGPIPE, which
  // would end the test process itself.
  out.read_end = Fd();
  std::uint16_t critical_di = 0;
  Run([&] {
    pc::Current().SetVector(0x24, [&](Registers& regs) {
      critical_di = regs.di;
      regs.set_al(3);
    });
    EXPECT_EQ(Expect(Write(1, "lost")), "error 83");  // and this process is still here
  });
  // 0Ah is DOS's code for a write fault.
  EXPECT_EQ(critical_di, 0x0a);
}

TEST_F(DosTest, TerminationClosesFilesAndPutsTheHandlersBack) {
  root.Put("drive/DATA.BIN", "data");
  Start();
  bool program_handler_called = false;
  const int code = Run([&] {
    pc::Current().SetVector(0x24, [&](Registers&) { program_handler_called = true; });
    EXPECT_EQ(Open("DATA.BIN", 0).ax, 5);
    // Leaves standard output closed at the end, to see whether the next program gets it back.
    Close(1);
    Registers end;
    // AL is the exit code, so the run returns 7.
    end.ax = 0x4c07;
    Call(end);
    ADD_FAILURE() << "4Ch returned";
  });
  EXPECT_EQ(code, 7);
  EXPECT_EQ(dos->termination(), dos::Termination::kNormal);
  dos->InjectFault({0x40, 1, dos::Fault::Kind::kCriticalError, 2});
  Run([&] {
    // Getting 5 proves two things: the first program's file was closed, and handle 1 is taken
    // again, since otherwise the lowest free handle would be 1.
    EXPECT_EQ(Open("DATA.BIN", 0).ax, 5);  // handle 1 is standard output again
    EXPECT_EQ(Expect(Write(1, "x")), "error 83");
  });
  EXPECT_FALSE(program_handler_called);
}

TEST_F(DosTest, CtrlBreakIsReportedAtTheNextCallBeforeItRuns) {
  bool after = false;
  const int code = Run([&] {
    Write(1, "before");
    pc::Current().RequestBreak();
    // The break ends the program on entry to this call, so its text never reaches the pipe.
    Write(1, "lost");
    after = true;
  });
  EXPECT_FALSE(after);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(dos->termination(), dos::Termination::kCtrlBreak);
  EXPECT_EQ(out.Read(), "before");
}

TEST_F(DosTest, EveryCallCostsTheDosCall) {
  Run([&] {
    const pc::Ticks start = machine.now();
    DeviceInformation(1);
    // The clock moves by exactly the interrupt's cost plus one flat charge for the call.
    EXPECT_EQ(machine.now() - start, machine.costs().software_interrupt + machine.costs().dos_call);
    Registers unknown;
    unknown.ax = 0x3000;
    EXPECT_EQ(Expect(Call(unknown)), "error 1");
  });
}

}  // namespace

/*
 * Runs small programs against the rtl statements on an emulated PC and checks the exit code, the
 * bytes that reach the host and, in one test, the int 21h calls behind them. A test first opens a
 * host descriptor, through HostOutput, a Pipe or a file, and hands it to Start, which builds the
 * PC around it. Faults and the call log are added after Start, because they belong to that PC.
 * machine().Run then executes a lambda as the program and returns the code it ended with. The
 * tests that loop over output cases call Start again for each row, so a row gets a new PC.
 */
#include "rtl/rtl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "pc/machine.h"
#include "tests/support/host_streams.h"
#include "tests/support/test_pc.h"

namespace {

using test_support::Fd;

const std::string kSyncNotice = "Synking music, please wait 1/2 second";
const std::string kCreditLine = "Brindo&tavik cont. to quillbo!";
const std::string kClosingLine = "Plume code by brindo & tavik live without sleep in 38 hours!!";

enum class Output { kPipe, kFile, kTerminal };

const char* Name(Output o) {
  switch (o) {
    case Output::kPipe: return "pipe";
    case Output::kFile: return "file";
    default: return "terminal";
  }
}

// Standard output as the host sees it: what has arrived since the last look.
class HostOutput {
 public:
  // The file is written and read through two descriptors with separate offsets, so the program's
  // writes do not move the reader and Take goes on where the last look stopped. The writing side
  // creates the file and so has to be opened first.
  HostOutput(Output kind, const std::filesystem::path& folder) : kind_(kind) {
    if (kind == Output::kFile) {
      const auto path = folder / "stdout.txt";
      write_ = Fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      read_ = Fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    }
  }
  int fd() const {
    switch (kind_) {
      case Output::kPipe: return pipe_.write_end.get();
      case Output::kFile: return write_.get();
      default: return pty_.slave.get();
    }
  }
  // A terminal passes data on a little later: wait for what is expected there.
  std::string Take(std::size_t expected) {
    switch (kind_) {
      case Output::kPipe: return pipe_.Read();
      case Output::kFile: return test_support::ReadAvailable(read_.get());
      default:
        // With nothing expected, Pty::Read would sit out its full two seconds, so the terminal is
        // watched for 50 ms instead, long enough for stray bytes to show up.
        return expected
                   ? pty_.Read(expected)
                   : test_support::ReadAvailable(pty_.master.get(), std::chrono::milliseconds(50));
    }
  }

 private:
  Output kind_;
  test_support::Pipe pipe_;
  test_support::Pty pty_;
  Fd write_, read_;
};

// The registers as the program loads them for int 21h: the function is in the high byte of AX, and
// for a write BX is the handle and CX the byte count. {0x4000, 1, 8} is a write of 8 bytes to
// handle 1.
struct DosCall {
  std::uint16_t ax, bx, cx;
  friend bool operator==(const DosCall&, const DosCall&) = default;
};

class RtlTest : public ::testing::Test {
 protected:
  // A fresh PC over the fixture's drive, with DOS's standard output on `output_fd`.
  void Start(int output_fd) {
    // The log was made on the old machine, so it goes before the next statement destroys that
    // machine. A test that wants a log must call SpyOnDos again after each Start.
    dos_log.reset();
    emulated = std::make_unique<test_support::TestPc>(
        test_support::PcSetup().WithOutput(output_fd).WithDrive(drive.path()));
  }
  pc::Machine& machine() { return emulated->machine; }
  dos::Dos& dos() { return emulated->assembly().dos(); }

  // Records every int 21h call the program makes from now on.
  void SpyOnDos() { dos_log = std::make_unique<test_support::DosCallLog>(machine()); }
  // Needs an earlier SpyOnDos, since dos_log is null after Start.
  std::vector<DosCall> Calls() const {
    std::vector<DosCall> calls;
    for (const pc::Registers& regs : dos_log->calls) calls.push_back({regs.ax, regs.bx, regs.cx});
    return calls;
  }

  // Members are destroyed in reverse order: the log first, then the PC, and the folder that serves
  // as its drive last.
  test_support::TempFolder drive;
  std::unique_ptr<test_support::TestPc> emulated;
  std::unique_ptr<test_support::DosCallLog> dos_log;
};

TEST_F(RtlTest, StandardOutputReachesTheHostWhenDosWouldHandItOver) {
  struct Case {
    Output output;
    std::vector<std::size_t> arrived;  // bytes on the host after each statement, and at the end
  };
  // A device gets every statement as it ends; a file a full buffer, then the rest at the end.
  const std::vector<Case> cases = {
      {Output::kPipe, {0, 0, 128, 132}},
      {Output::kFile, {0, 0, 128, 132}},
      {Output::kTerminal, {37, 69, 132, 132}},
  };
  // With CR LF the three statements are 37, 32 and 63 bytes, which gives the terminal its totals
  // of 37, 69 and 132. A pipe or file sees nothing until the 128-byte buffer fills during the
  // third statement; the 4 bytes left over follow when the program halts.
  const std::string all = kSyncNotice + kCreditLine + "\r\n" + kClosingLine + "\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.output));
    HostOutput host(c.output, drive.path());
    Start(host.fd());
    std::string seen;
    const auto expect_arrived = [&](std::size_t count) {
      // Asks for the bytes still missing and compares everything seen so far, so text that comes
      // too early fails as well as text that is late. The terminal's last step asks for 132 - 132
      // = 0 bytes and so checks for silence.
      seen += host.Take(count - seen.size());
      EXPECT_EQ(seen, all.substr(0, count));
    };
    const int code = machine().Run([&] {
      rtl::InitSystem();
      rtl::Write(kSyncNotice);
      expect_arrived(c.arrived[0]);
      rtl::WriteLn(kCreditLine);
      expect_arrived(c.arrived[1]);
      rtl::WriteLn(kClosingLine);
      expect_arrived(c.arrived[2]);
      rtl::Halt(0);
    });
    EXPECT_EQ(code, 0);
    expect_arrived(c.arrived[3]);
  }
}

TEST_F(RtlTest, StandardOutputIsCheckedOnceAndTheEndHandsOverTheRest) {
  test_support::Pipe out;
  Start(out.write_end.get());
  // Comes after Start, which would drop the log, and before Run, so that the calls made by
  // InitSystem are recorded too.
  SpyOnDos();
  const int code = machine().Run([&] {
    rtl::InitSystem();
    rtl::Write("one");
    rtl::WriteLn("two");
    rtl::Halt(3);
  });
  EXPECT_EQ(code, 3);
  const std::vector<DosCall> expected = {
      {0x4400, 0, 0},
      {0x4400, 1, 0},  // input, then output: a file
      {0x4000, 1, 8},  // "onetwo" CR LF, at the end
      {0x4c03, 0, 0},
  };
  // The whole list is compared, so a second device check or a separate write for "one" would fail
  // here. The exit call carries the code in its low byte: Halt(3) gives 0x4c03.
  EXPECT_EQ(Calls(), expected);
  EXPECT_EQ(out.Read(), "onetwo\r\n");
}

TEST_F(RtlTest, FatalStopsWriteTheRestTheMessageAndEndWithTheCode) {
  using Kind = dos::Fault::Kind;
  drive.Put("DATA.BIN", std::string(1000, 'd'));
  // Longer than the 128-byte buffer, so that on a pipe the statement itself has to call DOS
  // instead of leaving the text for the end.
  const std::string long_line(200, 'x');
  struct Case {
    std::string what;
    Output output;
    std::vector<dos::Fault> faults;
    std::function<void(rtl::File&, std::source_location)> statement;
    int code;
    std::string before;  // what reaches the host ahead of the message
  };
  const auto write_long = [&](rtl::File&, std::source_location at) { rtl::WriteLn(long_line, at); };
  const std::string buffered = "early ";
  // A fault names the DOS function, which call of it is hit, the kind and a value. A plain error
  // ends the program with its own number, a short write with 101, and a critical error with 150
  // plus its number: 2 gives 152 and 0x0b gives 161. On the terminal "early " has already gone out
  // as the first write, so the second one is made to fail.
  const std::vector<Case> cases = {
      {"failed write", Output::kPipe, {{0x40, 1, Kind::kError, 5}}, write_long, 5, ""},
      {"failed write to a device",
       Output::kTerminal,
       {{0x40, 2, Kind::kError, 6}},
       write_long,
       6,
       buffered},
      {"short write to a file",
       Output::kPipe,
       {{0x40, 1, Kind::kShortWrite, 10}},
       write_long,
       101,
       (buffered + long_line).substr(0, 10)},
      {"critical error writing",
       Output::kPipe,
       {{0x40, 1, Kind::kCriticalError, 2}},
       write_long,
       152,
       ""},
      {"failed read",
       Output::kPipe,
       {{0x3f, 1, Kind::kError, 5}},
       [](rtl::File& f, std::source_location at) {
         char buffer[16];
         rtl::BlockRead(f, buffer, sizeof buffer, at);
       },
       5,
       buffered},
      {"critical error reading",
       Output::kPipe,
       {{0x3f, 1, Kind::kCriticalError, 0x0b}},
       [](rtl::File& f, std::source_location at) {
         char buffer[16];
         rtl::BlockRead(f, buffer, sizeof buffer, at);
       },
       161,
       buffered},
      {"failed seek",
       Output::kPipe,
       {{0x42, 1, Kind::kError, 6}},
       [](rtl::File& f, std::source_location at) { rtl::Seek(f, 10, at); },
       6,
       buffered},
      {"failed position",
       Output::kPipe,
       {{0x42, 1, Kind::kError, 1}},
       [](rtl::File& f, std::source_location at) { rtl::FilePos(f, at); },
       1,
       buffered},
      {"failed size",
       Output::kPipe,
       {{0x42, 2, Kind::kError, 6}},
       [](rtl::File& f, std::source_location at) { rtl::FileSize(f, at); },
       6,
       buffered},
      {"failed close",
       Output::kPipe,
       {{0x3e, 1, Kind::kError, 6}},
       [](rtl::File& f, std::source_location at) { rtl::Close(f, at); },
       6,
       buffered},
      {"read of a closed file",
       Output::kPipe,
       {},
       [](rtl::File& f, std::source_location at) {
         // No fault is injected here: the read has to notice by itself that the file is closed,
         // and ends the program with 103.
         rtl::Close(f, at);
         char buffer[16];
         rtl::BlockRead(f, buffer, sizeof buffer, at);
       },
       103,
       buffered},
      {"short write at the end",
       Output::kPipe,
       {{0x40, 1, Kind::kShortWrite, 2}},
       [](rtl::File&, std::source_location at) { rtl::Halt(0, at); },
       101,
       "ea"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostOutput host(c.output, drive.path());
    Start(host.fd());
    // Faults go in after Start, which replaces the DOS they are injected into, and before Run.
    for (const dos::Fault& f : c.faults) dos().InjectFault(f);
    bool after = false;
    // One location is handed to the statement under test in all rows, so the expected message can
    // be built from this line's number whichever lambda runs.
    const std::source_location where = std::source_location::current();
    const int code = machine().Run([&] {
      rtl::InitSystem();
      rtl::Write(buffered);
      rtl::File file;
      // The lower-case name has to find DATA.BIN on the drive.
      rtl::Assign(file, "data.bin");
      ASSERT_TRUE(rtl::Reset(file));
      c.statement(file, where);
      // Stays false unless the statement returns, which proves that the program stopped inside it.
      after = true;
      rtl::WriteLn("not reached");
      rtl::Halt(0);
    });
    EXPECT_EQ(code, c.code);
    EXPECT_FALSE(after);
    char message[40];
    // Code 5 prints as 005. The segment is 0000 because this source file has no module number, and
    // the offset is the line in hexadecimal.
    std::snprintf(message, sizeof message, "Runtime error %03d at 0000:%04X.\r\n", c.code,
                  where.line());
    const std::string expected = c.before + message;
    EXPECT_EQ(host.Take(expected.size()), expected);
  }
}

TEST_F(RtlTest, TheLocationNamesTheModuleAndLineInUpperCaseHex) {
  struct Case {
    std::string file;
    std::uint16_t number;
  };
  // The number depends on the folder and file name at the end of the path, whatever stands before
  // them: both spellings of picture/pcx.cpp give 2, while a bare pcx.cpp or one in another folder
  // gives 0.
  const std::vector<Case> cases = {
      {"/work/main/intro/intro.cpp", 0x0001},
      {"picture/pcx.cpp", 0x0002},
      {"../picture/pcx.cpp", 0x0002},
      {"/src/intro/raster_bars.cpp", 0x0003},
      {"picture/palette.cpp", 0x0004},
      {"player/player.cpp", 0x0005},
      {"hw/hw.cpp", 0x0006},
      {"pcx.cpp", 0x0000},
      {"/src/other/pcx.cpp", 0x0000},
      {"tests/rtl/rtl_test.cpp", 0x0000},
  };
  // The program's link map, given when the PC loads it.
  test_support::Pipe out;
  Start(out.write_end.get());
  for (const Case& c : cases) EXPECT_EQ(rtl::ModuleNumber(c.file), c.number) << c.file;

  std::source_location where;
  const int code = machine().Run([&] {
    rtl::InitSystem();
    where = std::source_location::current();
    rtl::RunError(200, where);
  });
  EXPECT_EQ(code, 200);
  const std::string message = out.Read();
  std::smatch parts;
  // The pattern accepts exactly four digits with upper-case letters, so the case and the padding
  // are checked here and stoul below needs to compare just the value.
  ASSERT_TRUE(std::regex_match(
      message, parts, std::regex("Runtime error 200 at ([0-9A-F]{4}):([0-9A-F]{4})\\.\r\n")))
      << message;
  EXPECT_EQ(parts[1], "0000");
  EXPECT_EQ(std::stoul(parts[2], nullptr, 16), where.line());
}

TEST_F(RtlTest, CtrlBreakEndsWith255AfterWritingWhatIsBuffered) {
  drive.Put("DATA.BIN", "data");
  struct Case {
    Output output;
    std::string noticed_at;
    std::function<void(rtl::File&)> next_access;
  };
  const std::vector<Case> cases = {
      {Output::kPipe, "write statement", [](rtl::File&) { rtl::WriteLn("more"); }},
      {Output::kPipe, "port read", [](rtl::File&) { pc::Current().In(0x3da); }},
      {Output::kPipe, "file read",
       [](rtl::File& f) {
         char buffer[4];
         rtl::BlockRead(f, buffer, sizeof buffer);
       }},
      {Output::kTerminal, "write statement", [](rtl::File&) { rtl::WriteLn("more"); }},
      {Output::kTerminal, "port read", [](rtl::File&) { pc::Current().In(0x3da); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(Name(c.output)) + ", noticed at a " + c.noticed_at);
    HostOutput host(c.output, drive.path());
    Start(host.fd());
    bool after = false;
    const int code = machine().Run([&] {
      rtl::InitSystem();
      rtl::File file;
      rtl::Assign(file, "DATA.BIN");
      rtl::Reset(file);
      // These 37 bytes do not fill the buffer, so on a pipe they can reach the host only if the
      // break handling writes them out.
      rtl::Write(kSyncNotice);
      pc::Current().RequestBreak();
      c.next_access(file);
      after = true;
      rtl::Halt(0);
    });
    EXPECT_EQ(code, rtl::CtrlBreakExitCode);
    EXPECT_FALSE(after);
    // Take returns whatever a pipe holds, so "more" from the interrupted write statement would
    // show up here and fail the comparison.
    EXPECT_EQ(host.Take(kSyncNotice.size()), kSyncNotice);
    EXPECT_EQ(host.Take(0), "");  // and no message
  }
}

TEST_F(RtlTest, AFullFilesystemStopsTheProgramWith101) {
  test_support::SmallTmpfs tmpfs;
  if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.reason();
  struct Case {
    std::string what;
    std::size_t already;  // bytes in the file before the program, on the one page it has
  };
  // With 100 bytes before it, the 32nd buffer straddles the end of the page: a short write.
  const std::vector<Case> cases = {{"no room at all", 4096}, {"room for part of a buffer", 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = tmpfs.path() / "OUT.TXT";
    Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    const std::string prefix(c.already, 'p');
    // Written before the filler, so that the file already owns its page when the rest of the
    // filesystem is used up.
    ASSERT_EQ(::write(out.get(), prefix.data(), prefix.size()),
              static_cast<ssize_t>(prefix.size()));
    tmpfs.Fill(0);
    Start(out.get());
    int lines = 0;
    const int code = machine().Run([&] {
      rtl::InitSystem();
      for (; lines < 1000; ++lines) rtl::WriteLn(std::string(98, 'x'));  // 100 KB: never fits
      rtl::Halt(0);
    });
    EXPECT_EQ(code, rtl::DiskWriteError);
    EXPECT_EQ(std::filesystem::file_size(path), 4096u);  // the page, and the message lost
    EXPECT_EQ(lines, static_cast<int>((4096 - c.already) / 100 + 1));
    std::filesystem::remove(tmpfs.path() / "filler");
  }
}

TEST_F(RtlTest, FilesOpenForReadingAndReadInBytes) {
  std::string content(70000, '\0');
  // The pattern repeats every 251 bytes, a prime, so a block read from an offset that is wrong by
  // a power of two does not match by chance.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 % 251);
  drive.Put("BIG.BIN", content, std::filesystem::perms::owner_read);  // read-only
  drive.Put("SHORT.PCX", std::string(500, 's'));
  test_support::Pipe out;
  Start(out.write_end.get());
  const int code = machine().Run([&] {
    rtl::InitSystem();
    rtl::File missing;
    rtl::Assign(missing, "MISSING.PCX");
    EXPECT_FALSE(rtl::Reset(missing));  // not fatal
    EXPECT_FALSE(missing.Open);

    rtl::File big;
    rtl::Assign(big, "big.bin");
    ASSERT_TRUE(rtl::Reset(big));
    std::vector<char> buffer(65535);
    // More than the transfer area holds: it comes in two DOS reads.
    EXPECT_EQ(rtl::BlockRead(big, buffer.data(), 65535), 65535);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), content.substr(0, 65535));
    EXPECT_EQ(rtl::FilePos(big), 65535u);
    EXPECT_EQ(rtl::FileSize(big), 70000u);
    EXPECT_EQ(rtl::FilePos(big), 65535u);  // the size leaves the position alone
    // 70000 - 65535 leaves 4465 bytes. A read that meets the end returns the shorter count, and
    // the next one returns 0; neither stops the program.
    EXPECT_EQ(rtl::BlockRead(big, buffer.data(), 5000), 4465);
    EXPECT_EQ(std::string(buffer.data(), 4465), content.substr(65535));
    EXPECT_EQ(rtl::BlockRead(big, buffer.data(), 5000), 0);
    EXPECT_TRUE(rtl::Reset(big));  // again: from the start
    EXPECT_EQ(rtl::FilePos(big), 0u);
    rtl::Close(big);
    EXPECT_FALSE(big.Open);

    rtl::File short_file;
    rtl::Assign(short_file, "SHORT.PCX");
    ASSERT_TRUE(rtl::Reset(short_file));
    // 500 - 768 is -268, which wraps in 32 unsigned bits to 0xfffffef4. The seek is accepted, and
    // the read from there returns 0 bytes.
    rtl::Seek(short_file, rtl::FileSize(short_file) - 768);  // before the start: far beyond
    EXPECT_EQ(rtl::FilePos(short_file), 0xfffffef4u);
    EXPECT_EQ(rtl::BlockRead(short_file, buffer.data(), 768), 0);
    rtl::Close(short_file);
    rtl::Halt(0);
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(out.Read(), "");
}

}  // namespace

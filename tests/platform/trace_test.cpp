// MODEMPROBE_TRACE: the time-stamped record of what passed on each open port.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/trace.h"
#include "platform/win32.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_device.h"

using namespace win;
using testsupport::FakeDevice;
namespace fs = std::filesystem;

namespace {

const char kCom5[] = "\\\\.\\COM5";

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("trace_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = (dir_ / "trace.txt").string();
    setenv("MODEMPROBE_TRACE", file_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("MODEMPROBE_TRACE");
    platform::SetTraceSizeLimit(std::size_t{64} << 20);
    fs::remove_all(dir_);
  }

  // The trace lines without the "#" header lines.
  std::vector<std::string> Lines() const {
    std::ifstream in(file_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("#", 0) != 0) lines.push_back(line);
    }
    return lines;
  }
  int Headers() const {
    std::ifstream in(file_);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.rfind("# ", 0) == 0 ? 1 : 0;
    return n;
  }

  static HANDLE Open(const char* path) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }

  fs::path dir_;
  std::string file_;
};

TEST_F(TraceTest, RecordsBytesAndLineChangesOfAPortWithTimes) {
  platform::clock::VirtualTimeScope scope;
  auto device = FakeDevice::Register(kCom5);
  device->SetModemStatus(MS_CTS_ON);
  HANDLE h = Open(kCom5);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);

  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = 19200;
  dcb.ByteSize = 8;
  dcb.Flags = DCB_fBinary | (DTR_CONTROL_ENABLE << DCB_fDtrControlShift) |
              (RTS_CONTROL_ENABLE << DCB_fRtsControlShift);
  ASSERT_TRUE(SetCommState(h, &dcb));
  ASSERT_TRUE(SetCommState(h, &dcb));  // the same lines again: no new line in the trace
  Sleep(1500);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "AT\r\n", 4, &n, nullptr));
  Sleep(250);
  device->Deliver("\r\nOK\r\n");
  device->SetModemStatus(MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON);
  Sleep(12000);
  ASSERT_TRUE(EscapeCommFunction(h, CLRDTR));
  ASSERT_TRUE(EscapeCommFunction(h, SETRTS));  // already on
  device->SetModemStatus(MS_RING_ON);
  device->ReportLineError(CE_FRAME | CE_BREAK);
  ASSERT_TRUE(CloseHandle(h));

  EXPECT_EQ(Headers(), 1);
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "0.000 COM5 open in-process:\\\\.\\COM5",
                         "0.000 COM5 seen CTS on, DSR off, CD off, RI off",
                         "0.000 COM5 set DTR on, RTS on",
                         "1.500 COM5 > 41 54 0D 0A  |AT..|",
                         "1.750 COM5 < 0D 0A 4F 4B 0D 0A  |..OK..|",
                         "1.750 COM5 seen CTS on, DSR on, CD on, RI off",
                         "13.750 COM5 set DTR off, RTS on",
                         "13.750 COM5 seen CTS off, DSR off, CD off, RI on",
                         "13.750 COM5 line error break framing",
                         "13.750 COM5 close",
                     }));
}

TEST_F(TraceTest, ShowsBytesInHexAndPrintableText) {
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {std::string("\x00\xff\x7f \x1b~", 6), {"0.000 COM1 < 00 FF 7F 20 1B 7E  |... .~|"}},
      {"ATDT0123456789;\r\n",
       {"0.000 COM1 < 41 54 44 54 30 31 32 33 34 35 36 37 38 39 3B 0D  |ATDT0123456789;.|",
        "0.000 COM1 < 0A  |.|"}},
  };
  platform::clock::VirtualTimeScope scope;
  for (const Case& c : cases) {
    fs::remove(file_);
    {
      auto trace = platform::PortTrace::Start("COM1", "/dev/ttyUSB0");
      ASSERT_NE(trace, nullptr);
      trace->Received(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
    }
    std::vector<std::string> expected{"0.000 COM1 open /dev/ttyUSB0"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(Lines(), expected) << "bytes of size " << c.bytes.size();
  }
}

TEST_F(TraceTest, AppendsRunAfterRunAndOpenFailuresAreTraced) {
  platform::clock::VirtualTimeScope scope;
  { std::ofstream(file_) << "kept\n"; }
  auto device = FakeDevice::Register(kCom5);
  for (int run = 0; run < 2; ++run) {
    HANDLE h = Open(kCom5);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(CloseHandle(h));
  }
  device->SetStartError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(Open(kCom5), INVALID_HANDLE_VALUE);
  EXPECT_EQ(Headers(), 3);  // each open found no trace of this run open, so each began one
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "kept",
                         "0.000 COM5 open in-process:\\\\.\\COM5",
                         "0.000 COM5 seen CTS off, DSR off, CD off, RI off",
                         "0.000 COM5 close",
                         "0.000 COM5 open in-process:\\\\.\\COM5",
                         "0.000 COM5 seen CTS off, DSR off, CD off, RI off",
                         "0.000 COM5 close",
                         "0.000 COM5 open in-process:\\\\.\\COM5",
                         "0.000 COM5 open failed (error 5)",
                     }));
}

TEST_F(TraceTest, StopsGrowingAtTheSizeLimit) {
  platform::clock::VirtualTimeScope scope;
  platform::SetTraceSizeLimit(1000);
  auto trace = platform::PortTrace::Start("COM2", "/dev/ttyS1");
  ASSERT_NE(trace, nullptr);
  const std::string chunk(16, 'x');
  for (int i = 0; i < 200; ++i) {
    trace->Wrote(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size());
  }
  const std::vector<std::string> lines = Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "0.000 trace size limit reached; the rest of this run is not traced");
  EXPECT_LE(fs::file_size(file_), 1000u + lines.back().size() + 1);
  EXPECT_GT(lines.size(), 5u);
}

TEST_F(TraceTest, TheLimitHoldsForTheFileAcrossOpens) {
  platform::clock::VirtualTimeScope scope;
  platform::SetTraceSizeLimit(1000);
  const std::string chunk(16, 'x');
  ::testing::internal::CaptureStderr();
  for (int run = 0; run < 4; ++run) {
    auto trace = platform::PortTrace::Start("COM2", "/dev/ttyS1");
    EXPECT_EQ(trace != nullptr, run == 0) << "run " << run;
    for (int i = 0; trace && i < 200; ++i) {
      trace->Wrote(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size());
    }
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "MODEMPROBE_TRACE: " + file_ + ": trace size limit reached; no trace is written\n");
  EXPECT_LE(fs::file_size(file_), 1000u);
  const std::vector<std::string> lines = Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "0.000 trace size limit reached; the rest of this run is not traced");
  EXPECT_EQ(Headers(), 1);
}

TEST_F(TraceTest, AFileAtTheLimitDoesNotGrow) {
  platform::clock::VirtualTimeScope scope;
  platform::SetTraceSizeLimit(1000);
  auto device = FakeDevice::Register(kCom5);
  { std::ofstream(file_) << std::string(1200, 'y'); }
  ::testing::internal::CaptureStderr();
  for (int run = 0; run < 2; ++run) {
    HANDLE h = Open(kCom5);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, "AT\r", 3, &n, nullptr));
    EXPECT_TRUE(CloseHandle(h));
  }
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "MODEMPROBE_TRACE: " + file_ + ": trace size limit reached; no trace is written\n");
  EXPECT_EQ(fs::file_size(file_), 1200u);
  EXPECT_EQ(device->Written(), "AT\rAT\r");
}

// The trace path comes from the environment: the message that names it must
// not let its bytes steer the terminal.
TEST_F(TraceTest, TheRefusedPathIsNamedEscaped) {
  const std::string path = (dir_ / "\x1b]0;t\x07\u202eevil").string();
  fs::create_directory(path);
  platform::clock::VirtualTimeScope scope;
  auto device = FakeDevice::Register(kCom5);
  setenv("MODEMPROBE_TRACE", path.c_str(), 1);
  ::testing::internal::CaptureStderr();
  HANDLE h = Open(kCom5);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "MODEMPROBE_TRACE: cannot open " + dir_.string() +
                "/\\x1b]0;t\\x07\\u202eevil: not a regular file; no trace is written\n");
}

// What MODEMPROBE_TRACE may name: a file of this user, which is made
// private; never a link, another user's file or anything but a file.
TEST_F(TraceTest, OnlyARegularFileOfThisUserIsTraced) {
  const fs::path target = dir_ / "target.txt";
  std::ofstream(target) << "secret\n";
  int reader = -1;
  struct Case {
    const char* name;
    std::function<bool(const std::string& path)> make;  // false: cannot be set up here
    const char* refusal;                                // null: traced
  };
  const Case cases[] = {
      {"symlink to a file",
       [&](const std::string& path) {
         fs::create_symlink(target, path);
         return true;
       },
       "a symbolic link"},
      {"symlink to nothing",
       [&](const std::string& path) {
         fs::create_symlink(dir_ / "nothing.txt", path);
         return true;
       },
       "a symbolic link"},
      {"another user's file",
       [](const std::string& path) {
         if (geteuid() != 0) return false;  // only root can give a file away
         std::ofstream(path) << "theirs\n";
         return chown(path.c_str(), 65534, 65534) == 0;
       },
       "owned by another user"},
      {"own file open to all",
       [](const std::string& path) {
         std::ofstream(path) << "mine\n";
         return chmod(path.c_str(), 0666) == 0;
       },
       nullptr},
      {"directory",
       [](const std::string& path) {
         fs::create_directory(path);
         return true;
       },
       "not a regular file"},
      {"FIFO with a reader",
       [&](const std::string& path) {
         // With a reader waiting, opening the FIFO for writing would succeed.
         if (mkfifo(path.c_str(), 0600) != 0) return false;
         reader = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
         return reader >= 0;
       },
       "not a regular file"},
  };
  platform::clock::VirtualTimeScope scope;
  auto device = FakeDevice::Register(kCom5);
  std::string written;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (dir_ / testsupport::CaseIdentifier(c.name)).string();
    if (!c.make(path)) {
      std::cout << "[  SKIPPED ] " << c.name << ": cannot be set up here" << std::endl;
      continue;
    }
    struct stat before {};
    lstat(path.c_str(), &before);
    setenv("MODEMPROBE_TRACE", path.c_str(), 1);
    ::testing::internal::CaptureStderr();
    HANDLE h = Open(kCom5);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, "AT\r", 3, &n, nullptr));
    EXPECT_TRUE(CloseHandle(h));
    written += "AT\r";
    const std::string said = ::testing::internal::GetCapturedStderr();
    struct stat after {};
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    if (c.refusal == nullptr) {
      EXPECT_EQ(said, "");
      EXPECT_EQ(after.st_mode & 07777, 0600u);
      EXPECT_GT(after.st_size, before.st_size);
    } else {
      EXPECT_EQ(said, "MODEMPROBE_TRACE: cannot open " + path + ": " + c.refusal +
                          "; no trace is written\n");
      EXPECT_EQ(after.st_mode, before.st_mode);
      EXPECT_EQ(after.st_size, before.st_size);
      EXPECT_EQ(after.st_uid, before.st_uid);
    }
  }
  // Neither link reached its target.
  EXPECT_FALSE(fs::exists(dir_ / "nothing.txt"));
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "secret\n");
  EXPECT_EQ(device->Written(), written);
  if (reader >= 0) close(reader);
}

TEST_F(TraceTest, UnsetOrUnwritableTraceLeavesThePortWorking) {
  platform::clock::VirtualTimeScope scope;
  auto device = FakeDevice::Register(kCom5);
  const std::string unwritable = (dir_ / "missing" / "trace.txt").string();
  for (const char* value : {static_cast<const char*>(nullptr), "", unwritable.c_str()}) {
    if (value == nullptr) {
      unsetenv("MODEMPROBE_TRACE");
    } else {
      setenv("MODEMPROBE_TRACE", value, 1);
    }
    EXPECT_EQ(platform::PortTrace::Start("COM5", "x"), nullptr);
    HANDLE h = Open(kCom5);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, "AT\r", 3, &n, nullptr));
    EXPECT_TRUE(CloseHandle(h));
  }
  EXPECT_EQ(device->Written(), "AT\rAT\rAT\r");
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_FALSE(fs::exists(unwritable));
}

}  // namespace

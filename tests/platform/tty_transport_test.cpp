// The tty transport through CreateFileA, on a pseudo-terminal pair: the
// test holds the master side, the port opens the slave.
//
// What a pty cannot show: it has no modem lines (TIOCMGET/TIOCMBIS fail with
// ENOTTY or EINVAL), so DTR/RTS changes have no effect, the line status reads
// 0 and no EV_CTS/EV_DSR/EV_RLSD/EV_RING ever comes; it stores speed and
// stop bits without applying them to a wire, forces 8 data bits without
// parity, and has no breaks or parity errors. Those paths need a real port.
//
// The tty transport runs on the real clock; every wait here is bounded and
// the whole file takes well under a second.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win32.h"
#include "tests/support/mapped_port.h"

using namespace win;
using testsupport::MappedPort;
using testsupport::OpenCom;
using testsupport::StoredDcb;

namespace {

constexpr int kWaitMs = 2000;  // upper bound only; things happen in microseconds

class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
      const char* name = ptsname(master_);
      if (name != nullptr) slave_ = name;
    }
    const int flags = fcntl(master_, F_GETFL);
    fcntl(master_, F_SETFL, flags | O_NONBLOCK);
  }
  ~Pty() { CloseMaster(); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool Ok() const { return master_ >= 0 && !slave_.empty(); }
  const std::string& SlavePath() const { return slave_; }

  void Write(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Reads from the master until `count` bytes came or the bound passed.
  std::string Read(std::size_t count) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buffer[65536];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }

  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string slave_;
};

class TtyPort : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.Ok()) << "no pseudo-terminal";
    map_ = std::make_unique<MappedPort>(9, pty_.SlavePath());
    port_ = OpenCom(9);
    ASSERT_NE(port_, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    DCB dcb = StoredDcb();
    ASSERT_TRUE(SetCommState(port_, &dcb)) << GetLastError();
    COMMTIMEOUTS t{MAXDWORD, 0, 0, 100, 1000};
    ASSERT_TRUE(SetCommTimeouts(port_, &t));
  }
  void TearDown() override {
    if (port_ != nullptr && port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
  }

  // Reads what the port has until `count` bytes came or the bound passed.
  std::string ReadPort(std::size_t count) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (got.size() < count && std::chrono::steady_clock::now() < end) {
      char buffer[256];
      DWORD n = 0;
      if (!ReadFile(port_, buffer, sizeof buffer, &n, nullptr)) break;
      got.append(buffer, n);
      if (n == 0) usleep(1000);
    }
    return got;
  }

  Pty pty_;
  std::unique_ptr<MappedPort> map_;
  HANDLE port_ = nullptr;
};

TEST_F(TtyPort, BytesGoBothWaysWithByte255Intact) {
  const std::string toPort = std::string("OK\r\n") + '\xff' + '\0' + "x";
  pty_.Write(toPort);
  EXPECT_EQ(ReadPort(toPort.size()), toPort);

  const std::string fromPort = std::string("AT\r\n") + '\xff';
  DWORD written = 0;
  ASSERT_TRUE(
      WriteFile(port_, fromPort.data(), static_cast<DWORD>(fromPort.size()), &written, nullptr));
  EXPECT_EQ(written, fromPort.size());
  EXPECT_EQ(pty_.Read(fromPort.size()), fromPort);
}

TEST_F(TtyPort, ArrivingBytesCompleteAPendingWaitCommEventWithRxChar) {
  ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR | EV_CTS | EV_DSR));
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD mask = 0;
  ASSERT_FALSE(WaitCommEvent(port_, &mask, &ov));
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_EQ(WaitForSingleObject(ov.hEvent, 20), WAIT_TIMEOUT);  // nothing arrived yet
  pty_.Write("RING\r\n");
  ASSERT_EQ(WaitForSingleObject(ov.hEvent, kWaitMs), WAIT_OBJECT_0);
  DWORD unused = 0;
  EXPECT_TRUE(GetOverlappedResult(port_, &ov, &unused, FALSE));
  EXPECT_EQ(mask, EV_RXCHAR);
  COMSTAT stat{};
  DWORD errors = 0;
  ASSERT_TRUE(ClearCommError(port_, &errors, &stat));
  EXPECT_GE(stat.cbInQue, 1u);
  CloseHandle(ov.hEvent);
}

TEST_F(TtyPort, AWriteLargerThanThePtyBufferCompletesAsTheOtherSideReads) {
  std::string big(256 * 1024, 'x');
  for (std::size_t i = 0; i < big.size(); i += 1000) big[i] = static_cast<char>(i / 1000);
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD written = 0;
  const BOOL done = WriteFile(port_, big.data(), static_cast<DWORD>(big.size()), &written, &ov);
  ASSERT_FALSE(done) << "a pty cannot take 256 KiB at once";
  ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
  EXPECT_EQ(pty_.Read(big.size()), big);
  ASSERT_EQ(WaitForSingleObject(ov.hEvent, kWaitMs), WAIT_OBJECT_0);
  EXPECT_TRUE(GetOverlappedResult(port_, &ov, &written, FALSE));
  EXPECT_EQ(written, big.size());
  CloseHandle(ov.hEvent);
}

TEST_F(TtyPort, APtyHasNoModemLinesButTakesLineChanges) {
  DWORD status = 0xFFFF;
  ASSERT_TRUE(GetCommModemStatus(port_, &status));
  EXPECT_EQ(status, 0u);
  for (DWORD f : {CLRDTR, SETDTR, CLRRTS, SETRTS}) EXPECT_TRUE(EscapeCommFunction(port_, f)) << f;
  EXPECT_TRUE(PurgeComm(port_, PURGE_RXCLEAR | PURGE_TXCLEAR));
}

TEST_F(TtyPort, TheDeviceIsExclusiveUnderEveryName) {
  EXPECT_EQ(OpenCom(9), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Another COM name for the same device meets the device lock.
  MappedPort alias(8, pty_.SlavePath());
  EXPECT_EQ(OpenCom(8), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // Closing frees it.
  CloseHandle(port_);
  port_ = OpenCom(8);
  EXPECT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
}

TEST_F(TtyPort, LineSettingsReachTheDevice) {
  // A pty forces CS8 and clears PARENB whatever it is told; the other
  // framing and flow bits and the speed it keeps, so those are checked.
  constexpr tcflag_t kKeptC = PARODD | CMSPAR | CSTOPB | CRTSCTS;
  constexpr tcflag_t kCheckedI = IXON | IXOFF | INPCK;
  struct Case {
    const char* name;
    DWORD baud;
    BYTE size, parity, stop;
    DWORD flags;
    speed_t speed;
    tcflag_t cflag;  // of kKeptC
    tcflag_t iflag;  // of kCheckedI
  };
  const Case cases[] = {
      {"stored 9600 8N1", 9600, 8, NOPARITY, ONESTOPBIT, 0x1011, B9600, 0, 0},
      {"110 7E2 checked", 110, 7, EVENPARITY, TWOSTOPBITS, 0x1013, B110, CSTOPB, INPCK},
      {"115200 5O1.5 unchecked", 115200, 5, ODDPARITY, ONE5STOPBITS, 0x1011, B115200,
       PARODD | CSTOPB, 0},
      {"mark parity, CTS flow", 38400, 8, MARKPARITY, ONESTOPBIT, 0x1015, B38400,
       PARODD | CMSPAR | CRTSCTS, 0},
      {"space parity, RTS handshake", 19200, 6, SPACEPARITY, ONESTOPBIT, 0x2011, B19200,
       CMSPAR | CRTSCTS, 0},
      {"XON/XOFF both ways", 57600, 8, NOPARITY, ONESTOPBIT, 0x1311, B57600, 0, IXON | IXOFF},
  };
  const int fd = open(pty_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (const Case& c : cases) {
    DCB dcb = StoredDcb();
    dcb.BaudRate = c.baud;
    dcb.ByteSize = c.size;
    dcb.Parity = c.parity;
    dcb.StopBits = c.stop;
    dcb.Flags = c.flags;
    ASSERT_TRUE(SetCommState(port_, &dcb)) << c.name << ": " << GetLastError();
    termios tio{};
    ASSERT_EQ(tcgetattr(fd, &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), c.speed) << c.name;
    EXPECT_EQ(tio.c_cflag & kKeptC, c.cflag) << c.name;
    EXPECT_EQ(tio.c_iflag & kCheckedI, c.iflag) << c.name;
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u) << c.name << ": raw mode";
    EXPECT_EQ(tio.c_oflag & OPOST, 0u) << c.name << ": raw output";
  }
  close(fd);
}

TEST(TtyClose, TheDeviceGetsBackTheSettingsItHadBeforeTheOpen) {
  Pty pty;
  ASSERT_TRUE(pty.Ok()) << "no pseudo-terminal";
  const int fd = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // A cooked terminal at 2400 baud with XON/XOFF: far from what the port sets.
  termios before{};
  ASSERT_EQ(tcgetattr(fd, &before), 0);
  before.c_lflag |= ICANON | ECHO | ISIG;
  before.c_oflag |= OPOST;
  before.c_iflag |= IXON;
  cfsetspeed(&before, B2400);
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &before), 0);
  ASSERT_EQ(tcgetattr(fd, &before), 0);
  {
    MappedPort map(9, pty.SlavePath());
    HANDLE port = OpenCom(9);
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    DCB dcb = StoredDcb();
    dcb.BaudRate = 38400;
    ASSERT_TRUE(SetCommState(port, &dcb)) << GetLastError();
    termios during{};
    ASSERT_EQ(tcgetattr(fd, &during), 0);
    EXPECT_EQ(during.c_lflag & ICANON, 0u) << "the port runs raw";
    EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B38400));
    CloseHandle(port);
  }
  termios after{};
  ASSERT_EQ(tcgetattr(fd, &after), 0);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
  EXPECT_EQ(0, std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc));
  close(fd);
}

TEST_F(TtyPort, RatesWithoutATermiosConstantAreSetAndNonsenseIsRefused) {
  for (DWORD baud : {14400u, 56000u, 128000u}) {
    DCB dcb = StoredDcb();
    dcb.BaudRate = baud;
    EXPECT_TRUE(SetCommState(port_, &dcb)) << baud << ": " << GetLastError();
  }
  DCB bad = StoredDcb();
  bad.Flags |= DCB_fOutX;
  bad.XoffChar = bad.XonChar;
  EXPECT_FALSE(SetCommState(port_, &bad));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(TtyPort, AVanishedDeviceFailsReadsAndWrites) {
  pty_.CloseMaster();
  // The I/O thread sees the hang-up at once; bounded wait for its report.
  DWORD errors = 0;
  COMSTAT stat{};
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (ClearCommError(port_, &errors, &stat) && std::chrono::steady_clock::now() < end) {
    usleep(1000);
  }
  // The slave of a closed master is hung up, like an unplugged adapter.
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  char buffer[8];
  DWORD n = 0;
  EXPECT_FALSE(ReadFile(port_, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_FALSE(WriteFile(port_, "AT", 2, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
  DWORD status = 0;
  EXPECT_FALSE(GetCommModemStatus(port_, &status));
  EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
}

// The numbers of the README's port error table, for what MODEMPROBE_COMn
// can name. /dev/null and /dev/urandom are character devices that are not
// terminals; the loopback interface has no link-local address, so a zoned
// link-local address on it finds no route.
TEST(TtyOpen, DevicePathsAndUrlsGiveTheTableNumbers) {
  Pty pty;
  ASSERT_TRUE(pty.Ok()) << "no pseudo-terminal";
  const std::filesystem::path dir =
      std::filesystem::path(::testing::TempDir()) / ("tty_open_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "file").string();
  std::ofstream(file) << "not a device\n";
  // Two links naming each other, and a path longer than any the system takes.
  const std::string loop = (dir / "loop").string();
  std::filesystem::create_symlink(dir / "loop2", loop);
  std::filesystem::create_symlink(loop, dir / "loop2");
  const std::string tooLong = "/dev/" + std::string(5000, 'x');
  struct Case {
    std::string device;
    DWORD error;
  };
  const Case cases[] = {
      {pty.SlavePath(), ERROR_SUCCESS},
      {"/dev/modemprobe-no-such-device", ERROR_FILE_NOT_FOUND},
      {"/nonexistent-dir/ttyX", ERROR_FILE_NOT_FOUND},
      {loop, ERROR_FILE_NOT_FOUND},
      {tooLong, ERROR_FILE_NOT_FOUND},
      {dir.string(), ERROR_NOT_SUPPORTED},
      {file, ERROR_NOT_SUPPORTED},
      {"/dev/null", ERROR_NOT_SUPPORTED},
      {"/dev/urandom", ERROR_NOT_SUPPORTED},
      {"RFC2217://127.0.0.1", ERROR_INVALID_NAME},
      {"Rfc2217://[fe80::1%lo]:7000", ERROR_DEVICE_NOT_CONNECTED},
      {"rfc2217://[fe80::1%25lo]:7000", ERROR_DEVICE_NOT_CONNECTED},
      {"rfc2217://[fe80::1%modemprobe0]:7000", ERROR_FILE_NOT_FOUND},
      {"rfc2217://[fe80::1%]:7000", ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    MappedPort map(7, c.device);
    const HANDLE h = OpenCom(7);
    const DWORD error = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    EXPECT_EQ(error, c.error) << c.device;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace

// The Windows COM port transport under Wine. The driver (comport_peer.py)
// points Wine's COM9 at a pseudo-terminal and answers on its other side
// like a modem: "AT" and a carriage return get "\r\nOK\r\n". A pty has no
// modem lines, so only the data path, the settings, the error numbers of
// an open and the line state "all off" can be seen here.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "platform/device.h"
#include "platform/win32.h"

using namespace win;

namespace {

HANDLE OpenPort(const char* name) {
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OVERLAPPED, nullptr);
}

// Reads until `until` has come or two seconds have passed.
std::string ReadUntil(HANDLE h, const std::string& until) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (got.find(until) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    char buffer[64];
    DWORD n = 0;
    OVERLAPPED ov{};
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (ReadFile(h, buffer, sizeof buffer, &n, &ov) || GetOverlappedResult(h, &ov, &n, TRUE))
      got.append(buffer, n);
    CloseHandle(ov.hEvent);
    if (n == 0) Sleep(10);
  }
  return got;
}

TEST(WindowsComPort, UnmappedPortIsTheSystemsOwn) {
  EXPECT_EQ(platform::DefaultSerialDevice(3), "\\\\.\\COM3");
  EXPECT_EQ(platform::ResolveDevice("\\\\.\\COM9"), "\\\\.\\COM9");
}

struct OpenFailure {
  const char* name;
  const char* mapping;  // MODEMPROBE_COMn, empty for none
  DWORD error;
};

class WindowsComPortOpen : public testing::TestWithParam<OpenFailure> {};

// COM10 is switched off in the test prefix: Wine opens something that is no
// serial device; COM200 is not there at all.
TEST_P(WindowsComPortOpen, FailsWithTheNumberOfTheCause) {
  const OpenFailure& c = GetParam();
  if (*c.mapping != '\0') _putenv_s("MODEMPROBE_COM11", c.mapping);
  EXPECT_EQ(OpenPort(c.name), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), c.error);
  _putenv_s("MODEMPROBE_COM11", "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsComPortOpen,
    testing::Values(OpenFailure{"\\\\.\\COM10", "", ERROR_NOT_SUPPORTED},
                    OpenFailure{"\\\\.\\COM200", "", ERROR_FILE_NOT_FOUND},
                    OpenFailure{"\\\\.\\COM11", "COM200", ERROR_FILE_NOT_FOUND},
                    OpenFailure{"\\\\.\\COM11", "\\\\.\\NUL", ERROR_NOT_SUPPORTED}));

TEST(WindowsComPort, ExchangesDataThroughWinesPort) {
  HANDLE h = OpenPort("\\\\.\\COM9");
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  // Held exclusively, as on a real port.
  EXPECT_EQ(OpenPort("\\\\.\\COM9"), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = 19200;
  dcb.ByteSize = 8;
  dcb.Flags = DCB_fBinary | (DTR_CONTROL_ENABLE << DCB_fDtrControlShift) |
              (RTS_CONTROL_ENABLE << DCB_fRtsControlShift);
  ASSERT_TRUE(SetCommState(h, &dcb)) << GetLastError();
  EXPECT_TRUE(EscapeCommFunction(h, CLRDTR)) << GetLastError();
  COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, 0};
  ASSERT_TRUE(SetCommTimeouts(h, &timeouts));
  DWORD status = 0xFF;
  EXPECT_TRUE(GetCommModemStatus(h, &status));
  EXPECT_EQ(status, 0u);  // a pty has no modem lines

  OVERLAPPED wr{};
  wr.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD n = 0;
  if (!WriteFile(h, "AT\r", 3, &n, &wr)) {
    ASSERT_TRUE(GetOverlappedResult(h, &wr, &n, TRUE));
  }
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(ReadUntil(h, "OK\r\n"), "\r\nOK\r\n");

  // A longer exchange than one chunk of the transport, both ways.
  const std::string line = "AT" + std::string(5000, 'x') + "\r";
  if (!WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &n, &wr)) {
    ASSERT_TRUE(GetOverlappedResult(h, &wr, &n, TRUE));
  }
  EXPECT_EQ(n, line.size());
  EXPECT_EQ(ReadUntil(h, "ERROR\r\n"), "\r\nERROR\r\n");
  CloseHandle(wr.hEvent);
  EXPECT_TRUE(CloseHandle(h));

  // Free again once closed.
  h = OpenPort("\\\\.\\COM9");
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(h);
}

}  // namespace

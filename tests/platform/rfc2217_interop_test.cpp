// The RFC 2217 client against python3-serial's server (PortManager) over a
// loop:// port, whose CTS follows RTS, DSR follows DTR and CD is always on.
// Skipped when /usr/bin/python3 cannot import serial.rfc2217.
//
// Real clock and a real child process; every wait is bounded.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/win32.h"
#include "tests/support/child_process.h"
#include "tests/support/mapped_port.h"

using namespace win;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWaitMs = 3000;  // upper bound only

// Serves one connection, polls the lines every 20 ms, and ends when the
// client goes or after 20 s.
const char* kServer = R"PY(
import socket, threading, time
import serial, serial.rfc2217
port = serial.serial_for_url('loop://', timeout=0.02)
srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
srv.bind(('127.0.0.1', 0))
srv.listen(1)
srv.settimeout(10)
print(srv.getsockname()[1], flush=True)
conn, _ = srv.accept()
conn.settimeout(0.02)
lock = threading.Lock()
class Out:
    def write(self, data):
        with lock:
            conn.sendall(data)
out = Out()
pm = serial.rfc2217.PortManager(port, out)
alive = True
def pump():
    while alive:
        data = port.read(4096)
        if data:
            out.write(b''.join(pm.escape(data)))
threading.Thread(target=pump, daemon=True).start()
end = time.time() + 20
while time.time() < end:
    try:
        data = conn.recv(4096)
        if not data:
            break
        port.write(b''.join(pm.filter(data)))
    except socket.timeout:
        pass
    pm.check_modem_lines()
alive = False
)PY";

// The shell runs this, so a missing interpreter and a failed import both give a non-zero status,
// and both lead to the skip.
bool PythonSerialPresent() {
  return std::system("/usr/bin/python3 -c 'import serial.rfc2217' >/dev/null 2>&1") == 0;
}

// The server, and the port it listens on (the first line it prints).
class PythonServer {
 public:
  PythonServer() : child_({"/usr/bin/python3", "-c", kServer}) {
    if (const auto line = child_.ReadLine(kWaitMs)) port_ = std::atoi(line->c_str());
  }
  // It ends by itself when the client has gone; give it a moment, then stop it.
  ~PythonServer() { child_.Wait(kWaitMs); }

  PythonServer(const PythonServer&) = delete;
  PythonServer& operator=(const PythonServer&) = delete;

  int Port() const { return port_; }

 private:
  simtest::ChildProcess child_;
  int port_ = 0;
};

// Issues func only once the wait is pending, so the change it causes cannot come before the wait.
// Returns the events that ended the wait, or 0 after a time-out, which matches none of the
// expected values.
DWORD EventsAfter(HANDLE port, DWORD func) {
  OVERLAPPED ov{};
  ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD mask = 0;
  if (!WaitCommEvent(port, &mask, &ov)) {
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
    EXPECT_TRUE(EscapeCommFunction(port, func));
    if (WaitForSingleObject(ov.hEvent, kWaitMs) != WAIT_OBJECT_0) {
      CancelIo(port);
      mask = 0;
    }
  }
  CloseHandle(ov.hEvent);
  return mask;
}

TEST(Rfc2217Interop, PythonSerialServerCarriesDataAndLines) {
  if (!PythonSerialPresent()) GTEST_SKIP() << "python3-serial is not installed";
  PythonServer server;
  ASSERT_GT(server.Port(), 0) << "the python server did not start";
  const std::string url = "rfc2217://127.0.0.1:" + std::to_string(server.Port());
  HANDLE port = INVALID_HANDLE_VALUE;
  {
    // The mapping is needed only while the port is opened; the handle is used long after it has
    // gone.
    const testsupport::MappedPort map(4, url);
    port = testsupport::OpenCom(4);
  }
  ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();

  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  dcb.BaudRate = 19200;
  // Binary mode is 0x0001, DTR enable 0x0010 and RTS enable 0x1000, which add up to 0x1011.
  dcb.Flags = 0x1011;
  dcb.ByteSize = 8;
  dcb.XonChar = 17;
  dcb.XoffChar = 19;
  ASSERT_TRUE(SetCommState(port, &dcb)) << GetLastError();
  // Reads return at once with what is there. Writes get 100 ms a byte plus 1000 ms, so the 10
  // bytes sent below have 2000 ms.
  COMMTIMEOUTS t{MAXDWORD, 0, 0, 100, 1000};
  ASSERT_TRUE(SetCommTimeouts(port, &t));

  // loop:// starts with DTR and RTS on, so DSR, CTS and CD read on.
  DWORD status = 0;
  ASSERT_TRUE(GetCommModemStatus(port, &status));
  EXPECT_EQ(status, MS_CTS_ON | MS_DSR_ON | MS_RLSD_ON);

  // Byte 255 must be doubled on the wire in both directions. It is joined on as a separate char
  // because in one literal the escape would also swallow the e of "end", a hex digit.
  const std::string text = std::string("ATI3\r\n") + '\xff' + "end";
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(port, text.data(), static_cast<DWORD>(text.size()), &n, nullptr));
  std::string echo;
  const auto end = Clock::now() + std::chrono::milliseconds(kWaitMs);
  while (echo.size() < text.size() && Clock::now() < end) {
    char buffer[64];
    ASSERT_TRUE(ReadFile(port, buffer, sizeof buffer, &n, nullptr));
    echo.append(buffer, n);
    if (n == 0) usleep(2000);
  }
  EXPECT_EQ(echo, text);

  // DSR, CD and RING are watched too, so an unexpected change of another line would spoil the
  // exact comparisons below.
  ASSERT_TRUE(SetCommMask(port, EV_CTS | EV_DSR | EV_RLSD | EV_RING));
  EXPECT_EQ(EventsAfter(port, CLRRTS), EV_CTS);
  EXPECT_EQ(EventsAfter(port, CLRDTR), EV_DSR);
  ASSERT_TRUE(GetCommModemStatus(port, &status));
  EXPECT_EQ(status, MS_RLSD_ON);
  EXPECT_EQ(EventsAfter(port, SETRTS), EV_CTS);
  // Closing before the server object is destroyed ends the script's receive loop, so its
  // destructor need not wait for the kill.
  CloseHandle(port);
}

}  // namespace

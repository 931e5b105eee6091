// COMn mapped to a device for one test, and the port opened as the programs
// open it. The mapping is an environment variable the platform reads on each
// open, so it is removed again when the test ends, whatever it asserted.
#pragma once

#include <cstdlib>
#include <string>

#include "platform/win32.h"

namespace testsupport {

/// Maps COMn to `device` (a tty path or an rfc2217:// URL) while it lives.
class MappedPort {
 public:
  MappedPort(int n, const std::string& device) : variable_("MODEMPROBE_COM" + std::to_string(n)) {
    Set(device);
  }
  ~MappedPort() { Set(""); }
  MappedPort(const MappedPort&) = delete;
  MappedPort& operator=(const MappedPort&) = delete;

 private:
  // Empty removes the variable.
  void Set(const std::string& value) {
#ifdef _WIN32
    _putenv_s(variable_.c_str(), value.c_str());  // the C run-time of Windows has no setenv
#else
    if (value.empty()) {
      unsetenv(variable_.c_str());
    } else {
      setenv(variable_.c_str(), value.c_str(), 1);
    }
#endif
  }

  std::string variable_;
};

/// Opens COMn for overlapped reading and writing, as the port component does.
inline win::HANDLE OpenCom(int n) {
  const std::string path = "\\\\.\\COM" + std::to_string(n);
  return win::CreateFileA(path.c_str(), win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                          win::OPEN_EXISTING, win::FILE_FLAG_OVERLAPPED, nullptr);
}

/// A DCB as a port stores it after SetCommState: 9600 8N1, binary, DTR and
/// RTS enabled, the usual XON/XOFF characters and limits.
inline win::DCB StoredDcb() {
  using namespace win;  // NOPARITY and the like are macros on Windows
  DCB dcb{};
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = 9600;
  dcb.Flags = 0x1011;  // fBinary, DTR enable, RTS enable
  dcb.XonLim = dcb.XoffLim = 256;
  dcb.ByteSize = 8;
  dcb.Parity = NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.XonChar = 17;
  dcb.XoffChar = 19;
  return dcb;
}

}  // namespace testsupport

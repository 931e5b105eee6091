// Who holds a device, on Windows: the system names no holder of a COM port
// to an ordinary user, so the line says what to check instead.
#include "platform/holders.h"

namespace platform {

std::vector<std::string> DeviceHolders(const std::string& /*path*/) { return {}; }

std::vector<std::string> LockHolders(const std::string& /*path*/) { return {}; }

std::string DescribeHolders(const std::string& path) {
  return path +
         " is in use by another program (a terminal program, a modem driver, another test), "
         "or this user may not open it";
}

}  // namespace platform

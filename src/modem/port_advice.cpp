#include "modem/port_advice.h"

#include "platform/device_rfc2217.h"
#include "platform/holders.h"
#include "platform/ports.h"

namespace modem {
namespace {

struct Advice {
  unsigned long number;
  const char* meaning;
  const char* device;   // what to try on a local device
  const char* network;  // what to try on an rfc2217:// address
};

// The port error numbers as the README's table explains them.
constexpr Advice kAdvice[] = {
    {2, "no such device, or an unknown host",
     "nothing is at that path: plug the device in, or map the port to one that is there "
     "(--list-ports shows them)",
     "the host name is unknown: check the address"},
    {5, "the port is in use by another program, or you may not open it", nullptr,
     "the terminal server's port has another client: end that connection"},
    {6, "an operation on a port that is not open", "open the port again (choose it again)",
     "open the port again (choose it again)"},
    {31, "the device failed (an I/O error)",
     "check the cable and a USB adapter, then run the test again",
     "check the terminal server and its serial line"},
    {50, "not a serial device, or the terminal server refused serial-port control",
     "map the port to a serial device (--list-ports shows them)",
     "set the terminal server's port to RFC 2217 (telnet with COM port control)"},
    {64, "the connection to the terminal server was lost",
     "check the network and the terminal server", "check the network and the terminal server"},
    {121, "the terminal server did not answer in time",
     "check the address: no server answers there",
     "check the address: a wrong address, or no server is running there"},
    {123, "the rfc2217:// address is malformed", "write it as rfc2217://host:port",
     "write it as rfc2217://host:port (an IPv6 address as [fe80::1%eth0])"},
    {995, "an operation was cancelled (the port was closed under it)", "run the test again",
     "run the test again"},
    {1167, "the device is gone (hung up or unplugged)",
     "plug the device back in, then choose the port again",
     "check the terminal server and the network"},
    {1225, "the terminal server refused the connection",
     "check the address: no server listens there",
     "check the address and port: no server listens there, or it is not running"},
};

const Advice* Find(unsigned long number) {
  for (const Advice& a : kAdvice) {
    if (a.number == number) return &a;
  }
  return nullptr;
}

// What to try when a local device refused to open: who holds it, else the
// usual causes.
std::string RefusedAdvice(const std::string& device) {
  const std::vector<std::string> holders = platform::DeviceHolders(device);
  if (!holders.empty()) {
    return platform::DescribeHolders(device) +
           ": close that program; ModemManager takes new modems: stop it (sudo systemctl stop "
           "ModemManager) or keep it away from this one with a udev rule (see the README)";
  }
  return "no process of yours holds " + platform::Printable(device) +
         ": join the dialout group (sudo adduser $USER dialout, then log in again), or stop "
         "ModemManager, which runs as root and holds new modems (sudo systemctl stop "
         "ModemManager)";
}

}  // namespace

std::string PortErrorMeaning(unsigned long number) {
  const Advice* a = Find(number);
  return a != nullptr ? a->meaning : std::string();
}

std::string PortFailureDetail(const serial::EComPort& failure) {
  std::string line;
  std::string device;
  bool network = false;
  if (failure.Port() > 0) {
    const std::string name = "COM" + std::to_string(failure.Port());
    const platform::PortMappingInfo map = platform::PortMapping(failure.Port());
    device = map.device;
    network = platform::HasRfc2217Scheme(device);
    line = name + " is " + platform::Printable(device);
    switch (map.source) {
      case platform::PortMappingInfo::Source::Environment:
        line += " (from MODEMPROBE_" + name + ")";
        break;
      case platform::PortMappingInfo::Source::Settings:
        line += " (the saved choice in " + platform::Printable(platform::SettingsFile()) + ")";
        break;
      case platform::PortMappingInfo::Source::Default:
        line += " (the default; set MODEMPROBE_" + name + " or save a choice to use another)";
        break;
    }
    line += ". ";
  }
  if (!failure.RefusedDevice().empty()) device = failure.RefusedDevice();
  if (failure.Error() == 0) {
    // No number to explain (a misuse of the port, not a device failure).
    if (!line.empty()) line.pop_back();
    return line;
  }
  const Advice* advice = Find(failure.Error());
  if (advice == nullptr) {
    return line + "Error " + std::to_string(failure.Error()) +
           " is not one the README explains; send the report and a trace (MODEMPROBE_TRACE).";
  }
  line += "Error " + std::to_string(advice->number) + ": " + advice->meaning + ". Try: ";
  if (network) {
    line += advice->network;
  } else if (advice->number == 5 && !device.empty() && device[0] == '/') {
    line += RefusedAdvice(device);
  } else {
    line += advice->device != nullptr ? advice->device : advice->network;
  }
  return line + ".";
}

}  // namespace modem

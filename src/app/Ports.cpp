#include "app/Ports.h"

#include <set>

#include "modem/PortAdvice.h"
#include "platform/holders.h"
#include "serial/Comms.h"

namespace app {
namespace {

std::string Shown(const std::string& text) { return platform::Printable(text); }

std::string Describe(const platform::SerialDevice& device) {
  std::string line = Shown(device.path);
  if (!device.target.empty()) line += " -> " + Shown(device.target);
  if (!device.describes.empty()) line += "  " + Shown(device.describes);
  if (device.console) line += "  (the system console)";
  return line;
}

}  // namespace

void ListPorts(std::ostream& out, const std::vector<platform::SerialDevice>& devices) {
  for (int n = 1; n <= platform::kSavablePorts; ++n) {
    const platform::PortMappingInfo map = platform::PortMapping(n);
    std::string name = "COM" + std::to_string(n);
    name.resize(6, ' ');
    out << name << Shown(map.device) << "  (" << platform::SourceName(map.source) << ")\n";
  }
  out << "\nSerial devices found:\n";
  if (devices.empty()) out << "  none\n";
  for (const platform::SerialDevice& device : devices) out << "  " << Describe(device) << '\n';
  out.flush();
}

int FindModem(std::ostream& out, const std::vector<platform::SerialDevice>& devices,
              const modem::DetectProbe& probe, const std::string& program) {
  std::vector<std::string> answered;
  std::set<std::string> tried;  // a stable name and its device are one device
  for (const platform::SerialDevice& device : devices) {
    if (device.console) {
      out << Shown(device.path) << ": skipped, it is the system console\n";
      continue;
    }
    const std::string& real = device.target.empty() ? device.path : device.target;
    if (!tried.insert(real).second) continue;
    bool found = false;
    for (unsigned speed : modem::kProbeSpeeds) {
      out << Shown(device.path) << " at " << speed << ": " << std::flush;
      try {
        found = probe(device.path, speed);
      } catch (const serial::EComPort& e) {
        const std::string meaning = modem::PortErrorMeaning(e.Error());
        out << "cannot be opened (" << e.what() << (meaning.empty() ? "" : ": " + meaning) << ")\n";
        break;
      }
      out << (found ? "a modem answers" : "no answer") << '\n';
      if (found) {
        answered.push_back(device.path);
        break;
      }
    }
  }
  if (answered.empty()) {
    out << "\nNo modem answered. Check that it is switched on and connected, then try again.\n";
  } else {
    out << "\nTo use it on COM1 for one run, set MODEMPROBE_COM1=" << Shown(answered.front())
        << "\nTo keep that choice: " << program << " --save-port COM1=" << Shown(answered.front())
        << "\n";
  }
  out.flush();
  return static_cast<int>(answered.size());
}

}  // namespace app

#include "app/ports.h"

#include "classlib/application.h"
#include "platform/holders.h"
#include "serial/comms.h"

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
  const std::vector<modem::ProbeTry> answered =
      modem::FindModems(devices, probe, [&out](const modem::ProbeTry& t) {
        out << modem::DescribeTry(t) << '\n';
        out.flush();
      });
  if (classlib::Application->Terminated()) {
    out << "\nThe search was stopped.\n";
  } else if (answered.empty()) {
    out << "\nNo modem answered. Check that it is switched on and connected, then try again.\n";
  } else {
    out << "\nTo use it on COM1 for one run, set MODEMPROBE_COM1=" << Shown(answered.front().device)
        << "\nTo keep that choice: " << program
        << " --save-port COM1=" << Shown(answered.front().device) << "\n";
  }
  out.flush();
  return static_cast<int>(answered.size());
}

}  // namespace app

// Which transport a device path opens: a device registered in this process,
// else what the port maps to (ports.h).
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/device.h"
#include "platform/device_rfc2217.h"
#include "platform/kernel_internal.h"
#include "platform/ports.h"

namespace platform {
namespace {

// Turns port names into transports in two steps: ResolveDevice maps a path to a descriptive
// string, and MakeTransportFor builds an unopened transport from such a string. Both consult one
// mutex-guarded map of factories. Paths that parse as COM ports are keyed by their canonical name,
// so registration and lookup agree whatever the letter case.
struct Registry {
  std::mutex lock;
  std::map<std::string, TransportFactory> devices;
};

Registry& Devices() {
  // Never deleted, so the map and mutex stay usable while other static objects are destroyed at
  // exit.
  static auto* r = new Registry();
  return *r;
}

// "\\.\COMn" in any letter case → n (1..255), else 0.
int ComNumber(const std::string& path) {
  static const std::string prefix = "\\\\.\\";
  // Four characters after the prefix guarantee that the uppercasing loop stays in bounds.
  if (path.size() < prefix.size() + 4 || path.compare(0, prefix.size(), prefix) != 0) return 0;
  std::string rest = path.substr(prefix.size());
  for (int i = 0; i < 3; ++i)
    rest[static_cast<std::size_t>(i)] = static_cast<char>(
        std::toupper(static_cast<unsigned char>(rest[static_cast<std::size_t>(i)])));
  if (rest.compare(0, 3, "COM") != 0) return 0;
  const std::string digits = rest.substr(3);
  // Refusing a leading zero gives each port one spelling: "COM07" yields 0. Three digits cap n at
  // 999, so it cannot overflow; 256 to 999 are refused at the end.
  if (digits.empty() || digits.size() > 3 || digits[0] == '0') return 0;
  int n = 0;
  for (char ch : digits) {
    if (!std::isdigit(static_cast<unsigned char>(ch))) return 0;
    n = n * 10 + (ch - '0');
  }
  return n <= 255 ? n : 0;
}

std::string CanonicalName(int n) { return "\\\\.\\COM" + std::to_string(n); }

}  // namespace

void RegisterDevice(const std::string& devicePath, TransportFactory factory) {
  const int n = ComNumber(devicePath);
  const std::string key = n > 0 ? CanonicalName(n) : devicePath;
  std::lock_guard<std::mutex> guard(Devices().lock);
  if (factory) {
    Devices().devices[key] = std::move(factory);
  } else {
    Devices().devices.erase(key);
  }
}

void UnregisterDevice(const std::string& devicePath) { RegisterDevice(devicePath, nullptr); }

std::string ResolveDevice(const std::string& devicePath) {
  const int n = ComNumber(devicePath);
  if (n == 0) return {};
  const std::string name = CanonicalName(n);
  {
    std::lock_guard<std::mutex> guard(Devices().lock);
    if (Devices().devices.count(name) != 0) return "in-process:" + name;
  }
  return PortMapping(n).device;
}

std::unique_ptr<Transport> MakeTransportForDevice(const std::string& resolved) {
  win::DWORD error = 0;
  return detail::MakeTransportFor(resolved, error);
}

}  // namespace platform

namespace platform::detail {

std::unique_ptr<Transport> MakeTransportFor(const std::string& resolved, win::DWORD& error) {
  // Stays set if no transport results, as when a device was unregistered after its name was
  // resolved.
  error = win::ERROR_FILE_NOT_FOUND;
  std::unique_ptr<Transport> t;
  if (resolved.rfind("in-process:", 0) == 0) {
    TransportFactory factory;
    {
      std::lock_guard<std::mutex> guard(Devices().lock);
      auto it = Devices().devices.find(resolved.substr(11));
      // Copied so that the factory runs after the lock is released; it may then call
      // RegisterDevice without deadlocking.
      if (it != Devices().devices.end()) factory = it->second;
    }
    if (factory) t = factory();
  } else if (HasRfc2217Scheme(resolved)) {
    t = MakeRfc2217Transport(resolved);
  } else {
    t = MakeSerialTransport(resolved);
  }
  if (t) error = 0;
  return t;
}

}  // namespace platform::detail

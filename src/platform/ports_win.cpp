// Where the port settings live and which serial devices there are, on
// Windows: the user's roaming application data folder, and the COM ports
// the serial drivers list in the registry.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/ports.h"
#include "platform/ports_system.h"
#include "platform/system_text_win.h"

namespace platform {
namespace {

// "COMn" or "\\.\COMn" (n 1..255, any letter case) -> n, else 0.
int ComPortNumber(const std::string& device) {
  std::string name = device.rfind("\\\\.\\", 0) == 0 ? device.substr(4) : device;
  if (name.size() < 4 || name.size() > 6) return 0;
  for (std::size_t i = 0; i < 3; ++i)
    name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[i])));
  if (name.compare(0, 3, "COM") != 0 || name[3] == '0') return 0;
  int n = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return 0;
    n = n * 10 + (name[i] - '0');
  }
  return n <= 255 ? n : 0;
}

}  // namespace

SettingsPath CheckSettingsPath(const std::string& path, std::string& error) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD why = GetLastError();
    if (why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND) return SettingsPath::Missing;
    error = SystemErrorText(why);
    return SettingsPath::Unreadable;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return SettingsPath::File;
  error = "it is a folder";
  return SettingsPath::Unreadable;
}

std::string MakeFolders(const std::string& folder) {
  if (folder.empty()) return "no folder";
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? std::string() : "it is a file";
  }
  const auto separator = folder.find_last_of("\\/");
  // Stop at a drive ("C:") or a share root: those are there or not at all.
  if (separator != std::string::npos && separator > 0 && folder[separator - 1] != ':' &&
      folder[separator - 1] != '\\') {
    if (std::string why = MakeFolders(folder.substr(0, separator)); !why.empty()) return why;
  }
  if (CreateDirectoryA(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS)
    return {};
  return SystemErrorText(GetLastError());
}

std::string FolderOf(const std::string& file) { return file.substr(0, file.find_last_of("\\/")); }

std::string LocalDeviceError(const std::string& device) {
  if (ComPortNumber(device) != 0) return {};
  return "a port's device must be a COM port (such as COM7 or \\\\.\\COM7) or an "
         "rfc2217://host:port address";
}

std::string SettingsFile() {
  const char* appData = std::getenv("APPDATA");
  if (appData == nullptr || *appData == '\0') return {};
  return std::string(appData) + "\\modemprobe\\modemprobe.conf";
}

std::vector<SerialDevice> ListSerialDevices(const DeviceRoots&) {
  // The serial drivers name their ports here ("\Device\Serial0" = "COM1");
  // reading it opens no device.
  std::vector<int> numbers;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_QUERY_VALUE,
                    &key) == ERROR_SUCCESS) {
    for (DWORD index = 0;; ++index) {
      char name[256];
      BYTE data[256];
      DWORD nameSize = sizeof name, dataSize = sizeof data - 1, type = 0;
      const LONG result =
          RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data, &dataSize);
      if (result == ERROR_NO_MORE_ITEMS) break;
      if (result != ERROR_SUCCESS || type != REG_SZ) continue;
      data[dataSize] = 0;
      const std::string port(reinterpret_cast<const char*>(data));
      if (const int n = ComPortNumber(port); n != 0) numbers.push_back(n);
    }
    RegCloseKey(key);
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  std::vector<SerialDevice> found;
  for (int n : numbers) {
    SerialDevice device;
    device.path = "\\\\.\\COM" + std::to_string(n);
    found.push_back(std::move(device));
  }
  return found;
}

}  // namespace platform

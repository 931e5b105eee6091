// Where the port settings live and which serial devices there are, on
// Windows: the user's roaming application data folder, and the COM ports
// the serial drivers list in the registry.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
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

namespace {

std::uint64_t Joined(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

}  // namespace

SettingsStamp StampSettings(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return {};
  return {true, data.dwFileAttributes, Joined(data.nFileSizeHigh, data.nFileSizeLow),
          Joined(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime),
          Joined(data.ftCreationTime.dwHighDateTime, data.ftCreationTime.dwLowDateTime)};
}

SettingsPath ReadSettingsFile(const std::string& path, std::string& text, SettingsStamp& stamp,
                              std::string& error) {
  text.clear();
  stamp = StampSettings(path);
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD why = GetLastError();
    if (why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND) return SettingsPath::Missing;
    error = SystemErrorText(why);
    return SettingsPath::Unreadable;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = "it is a folder";
    return SettingsPath::Unreadable;
  }
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = SystemErrorText(GetLastError());
    return SettingsPath::Unreadable;
  }
  LARGE_INTEGER size{};
  if (GetFileType(file) != FILE_TYPE_DISK) {
    error = "it is not a regular file";
  } else if (!GetFileSizeEx(file, &size)) {
    error = SystemErrorText(GetLastError());
  } else if (static_cast<std::uint64_t>(size.QuadPart) > kSettingsLimit) {
    error = "it is larger than 64 KiB";
  } else {
    text.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    if (!text.empty() &&
        !ReadFile(file, text.data(), static_cast<DWORD>(text.size()), &got, nullptr)) {
      error = SystemErrorText(GetLastError());
    }
    text.resize(got);
  }
  CloseHandle(file);
  if (!error.empty()) {
    text.clear();
    return SettingsPath::Unreadable;
  }
  return SettingsPath::File;
}

// One named mutex for the settings of this session's user: the folder is
// the user's own, so no two settings folders share a session.
bool SettingsLock::TryTake(const std::string&) {
  const HANDLE mutex = CreateMutexA(nullptr, FALSE, "Local\\modemprobe-settings");
  if (mutex == nullptr) {
    error_ = SystemErrorText(GetLastError());
    return false;
  }
  const DWORD waited = WaitForSingleObject(mutex, 0);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    if (waited != WAIT_TIMEOUT) error_ = SystemErrorText(GetLastError());
    CloseHandle(mutex);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(mutex);
  return true;
}

SettingsLock::~SettingsLock() {
  if (handle_ == -1) return;
  const auto mutex = reinterpret_cast<HANDLE>(handle_);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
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

std::string PastReportsFolder() {
  const char* localAppData = std::getenv("LOCALAPPDATA");
  if (localAppData == nullptr || *localAppData == '\0') return {};
  return std::string(localAppData) + "\\modemprobe\\reports";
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

// Where the port settings live and which serial devices there are, on a
// POSIX system: the XDG config folder, /dev and sysfs.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/ports.h"
#include "platform/ports_system.h"

namespace platform {
namespace {

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') return home;
  if (const passwd* pw = ::getpwuid(::geteuid()); pw != nullptr && pw->pw_dir != nullptr)
    return pw->pw_dir;
  return {};
}

bool MakeFoldersOk(const std::string& folder) {
  if (folder.empty()) return false;
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const auto slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeFoldersOk(folder.substr(0, slash)))
    return false;
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

namespace {

SettingsStamp StampOf(const struct stat& st) {
  const auto ns = [](const timespec& t) {
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000000u +
           static_cast<std::uint64_t>(t.tv_nsec);
  };
  return {true,
          static_cast<std::uint64_t>(st.st_ino) ^ (static_cast<std::uint64_t>(st.st_dev) << 32),
          static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

// Why a file of this kind is no settings file; empty for a regular file.
std::string NotASettingsFile(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return "it is a folder";
  if (!S_ISREG(st.st_mode)) return "it is not a regular file";
  if (static_cast<std::uint64_t>(st.st_size) > kSettingsLimit) return "it is larger than 64 KiB";
  return {};
}

}  // namespace

SettingsStamp StampSettings(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return StampOf(st);
}

SettingsPath ReadSettingsFile(const std::string& path, std::string& text, SettingsStamp& stamp,
                              std::string& error) {
  text.clear();
  stamp = {};
  struct stat st {};
  // Looked at before the open: opening a FIFO to read waits for a writer.
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return SettingsPath::Missing;
    error = std::strerror(errno);
    return SettingsPath::Unreadable;
  }
  if (error = NotASettingsFile(st); !error.empty()) return SettingsPath::Unreadable;
  // Without blocking all the same: the file may have been swapped meanwhile.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return SettingsPath::Missing;
    error = std::strerror(errno);
    return SettingsPath::Unreadable;
  }
  if (::fstat(fd, &st) != 0) {
    error = std::strerror(errno);
  } else if (error = NotASettingsFile(st); error.empty()) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = std::strerror(errno);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      if (text.size() > kSettingsLimit) {
        error = "it is larger than 64 KiB";
        break;
      }
    }
  }
  ::close(fd);
  if (!error.empty()) {
    text.clear();
    return SettingsPath::Unreadable;
  }
  stamp = StampOf(st);
  return SettingsPath::File;
}

bool SettingsLock::TryTake(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    error_ = std::strerror(errno);
    return false;
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) error_ = std::strerror(errno);
    ::close(fd);
    return false;
  }
  handle_ = fd;
  return true;
}

SettingsLock::~SettingsLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));  // closing releases the lock
}

std::string MakeFolders(const std::string& folder) {
  return MakeFoldersOk(folder) ? std::string() : std::strerror(errno);
}

std::string FolderOf(const std::string& file) { return file.substr(0, file.find_last_of('/')); }

std::string LocalDeviceError(const std::string& device) {
  const bool controls = std::any_of(device.begin(), device.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
  const bool climbs = (device + "/").find("/../") != std::string::npos;
  if (device.rfind("/dev/", 0) == 0 && device.size() > 5 && !controls && !climbs) return {};
  return "a port's device must be an absolute path under /dev (such as /dev/ttyUSB0) or an "
         "rfc2217://host:port address";
}

std::string SettingsFile() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
    base = xdg;
  } else if (const std::string home = HomeFolder(); !home.empty()) {
    base = home + "/.config";
  } else {
    return {};
  }
  return base + "/modemprobe/modemprobe.conf";
}

std::string PastReportsFolder() {
  std::string base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
    base = xdg;
  } else if (const std::string home = HomeFolder(); !home.empty()) {
    base = home + "/.local/share";
  } else {
    return {};
  }
  return base + "/modemprobe/reports";
}

// ---- Devices present ----

namespace {

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  return names;
}

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return Trim(line);
}

std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// ttyUSB10 after ttyUSB9.
bool NumberedLess(const std::string& a, const std::string& b) {
  const auto digits = [](const std::string& s) {
    return s.size() - s.find_last_not_of("0123456789") - 1;
  };
  const std::size_t da = digits(a), db = digits(b);
  const std::string stemA = a.substr(0, a.size() - da), stemB = b.substr(0, b.size() - db);
  if (stemA != stemB || da == db) return a < b;
  return da < db;
}

// The USB device above a tty's interface: the nearest folder up the sysfs
// path that has a vendor id.
std::string UsbDescription(const std::string& sys, const std::string& name) {
  std::string folder = RealPath(sys + "/class/tty/" + name + "/device");
  for (int up = 0; up < 5 && !folder.empty(); ++up) {
    struct stat st {};
    if (::stat((folder + "/idVendor").c_str(), &st) == 0) {
      const std::string maker = FirstLine(folder + "/manufacturer");
      const std::string product = FirstLine(folder + "/product");
      return Trim(maker + " " + product);
    }
    const auto slash = folder.find_last_of('/');
    if (slash == std::string::npos || slash == 0) break;
    folder.erase(slash);
  }
  return {};
}

// A ttyS with a UART the kernel found; the others are placeholders of the
// 8250 driver (type 0, "unknown"), which any open would only fail on.
bool RealUart(const std::string& sys, const std::string& name) {
  const std::string type = FirstLine(sys + "/class/tty/" + name + "/type");
  return !type.empty() && type != "0";
}

bool IsConsole(const std::string& sys, const std::string& name) {
  if (FirstLine(sys + "/class/tty/" + name + "/console") == "Y") return true;
  std::istringstream active(FirstLine(sys + "/class/tty/console/active"));
  for (std::string each; active >> each;) {
    if (each == name) return true;
  }
  return false;
}

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

}  // namespace

std::vector<SerialDevice> ListSerialDevices(const DeviceRoots& roots) {
  std::vector<SerialDevice> found;
  const auto describe = [&roots](SerialDevice& device, const std::string& name) {
    device.describes = UsbDescription(roots.sys, name);
    device.console = IsConsole(roots.sys, name);
  };
  const std::string byId = roots.dev + "/serial/by-id";
  std::vector<std::string> stable = Entries(byId);
  std::sort(stable.begin(), stable.end());
  for (const std::string& name : stable) {
    SerialDevice device;
    device.path = byId + "/" + name;
    device.target = RealPath(device.path);
    if (device.target.empty()) continue;  // a dangling link: the device is gone
    describe(device, BaseName(device.target));
    found.push_back(std::move(device));
  }
  std::vector<std::string> names = Entries(roots.dev);
  std::sort(names.begin(), names.end(), NumberedLess);
  for (const char* prefix : {"ttyUSB", "ttyACM", "ttyS"}) {
    for (const std::string& name : names) {
      if (name.rfind(prefix, 0) != 0 || name.size() == std::strlen(prefix)) continue;
      if (name.find_first_not_of("0123456789", std::strlen(prefix)) != std::string::npos) continue;
      if (std::strcmp(prefix, "ttyS") == 0 && !RealUart(roots.sys, name)) continue;
      SerialDevice device;
      device.path = roots.dev + "/" + name;
      describe(device, name);
      found.push_back(std::move(device));
    }
  }
  return found;
}

}  // namespace platform

#include "platform/holders.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <fstream>

namespace platform {
namespace {

bool AllDigits(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (!std::isdigit(static_cast<unsigned char>(*name))) return false;
  }
  return true;
}

// Same file: a device node compares by its device number, so that another
// name for it (a /dev/serial/by-id link, a copy of the node) still matches.
bool SameFile(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool HasOpen(const std::string& pid, const struct stat& target) {
  const std::string dir = "/proc/" + pid + "/fd";
  DIR* fds = opendir(dir.c_str());
  if (fds == nullptr) return false;  // gone, or another user's
  bool found = false;
  while (const dirent* entry = readdir(fds)) {
    if (!AllDigits(entry->d_name)) continue;
    struct stat st {};
    if (stat((dir + "/" + entry->d_name).c_str(), &st) == 0 && SameFile(st, target)) {
      found = true;
      break;
    }
  }
  closedir(fds);
  return found;
}

std::string CommandOf(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/comm");
  std::string name;
  std::getline(in, name);
  return name.empty() ? "?" : Printable(name);
}

}  // namespace

std::vector<std::string> DeviceHolders(const std::string& path) {
  std::vector<std::string> holders;
  struct stat target {};
  if (path.empty() || stat(path.c_str(), &target) != 0) return holders;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return holders;
  while (const dirent* entry = readdir(proc)) {
    if (!AllDigits(entry->d_name)) continue;
    const std::string pid = entry->d_name;
    if (HasOpen(pid, target)) holders.push_back(pid + " (" + CommandOf(pid) + ")");
  }
  closedir(proc);
  return holders;
}

std::string DescribeHolders(const std::string& path) {
  constexpr std::size_t kNamed = 5;  // a shell's children inherit the device: keep the line short
  const std::vector<std::string> holders = DeviceHolders(path);
  if (holders.empty()) {
    return path +
           " is not held by a process this user can see; it may be another user's "
           "(ModemManager runs as root) or this user may lack permission (the dialout group)";
  }
  std::string line = path + " is held by ";
  for (std::size_t i = 0; i < holders.size() && i < kNamed; ++i) {
    if (i > 0) line += ", ";
    line += holders[i];
  }
  if (holders.size() > kNamed) line += " and " + std::to_string(holders.size() - kNamed) + " more";
  return line;
}

}  // namespace platform

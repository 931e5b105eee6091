#include "platform/holders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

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

std::vector<std::string> LockHolders(const std::string& path) {
  std::vector<std::string> holders;
  struct stat target {};
  if (path.empty() || stat(path.c_str(), &target) != 0) return holders;
  // "1: FLOCK  ADVISORY  WRITE 1234 fd:01:5678 0 EOF"; a waiter's line has
  // "->" after the number.
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream words(line);
    std::string number, kind, mode, access, pid, file;
    words >> number >> kind;
    if (kind != "FLOCK") continue;
    words >> mode >> access >> pid >> file;
    unsigned devMajor = 0, devMinor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(file.c_str(), "%x:%x:%llu", &devMajor, &devMinor, &inode) != 3) continue;
    if (devMajor != major(target.st_dev) || devMinor != minor(target.st_dev) ||
        inode != static_cast<unsigned long long>(target.st_ino))
      continue;
    if (!AllDigits(pid.c_str())) continue;  // -1: a lock no process owns
    holders.push_back(pid + " (" + CommandOf(pid) + ")");
  }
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

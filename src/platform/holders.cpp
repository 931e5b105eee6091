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

// The length of the well-formed UTF-8 sequence of a printable character
// (U+00A0 and above) at the start of `text`, or 0.
std::size_t PrintableUtf8(std::string_view text) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  if (length == 0 || text.size() < length) return 0;
  char32_t code = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  const char32_t least[] = {0, 0, 0xA0, 0x800, 0x10000};  // shorter forms are overlong
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  return code >= least[length] && code <= 0x10FFFF && !surrogate ? length : 0;
}

}  // namespace

std::string Printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += text[i++];
    } else if (const std::size_t length = byte >= 0x80 ? PrintableUtf8(text.substr(i)) : 0) {
      shown.append(text.substr(i, length));
      i += length;
    } else {
      switch (byte) {
        case '\t':
          shown += "\\t";
          break;
        case '\n':
          shown += "\\n";
          break;
        case '\r':
          shown += "\\r";
          break;
        default:
          shown += "\\x";
          shown += kHex[byte >> 4];
          shown += kHex[byte & 0x0F];
      }
      ++i;
    }
  }
  return shown;
}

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

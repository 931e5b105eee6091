#include "platform/ports.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/device_rfc2217.h"
#include "platform/holders.h"
#include "platform/ports_system.h"
#include "platform/win32.h"

namespace platform {
namespace {

constexpr const char* kSection = "ports";

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// "COMn" (1..kSavablePorts, any letter case as QSettings keys are not) -> n, else 0.
int ChoiceKey(const std::string& key) {
  if (key.size() < 4 || key.size() > 5 || key.compare(0, 3, "COM") != 0) return 0;
  int n = 0;
  for (std::size_t i = 3; i < key.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(key[i]))) return 0;
    n = n * 10 + (key[i] - '0');
  }
  return key[3] != '0' && n >= 1 && n <= kSavablePorts ? n : 0;
}

// A value as QSettings writes it: quoted, with backslash escapes, where the
// plain text would read back as something else.
std::string QuoteValue(const std::string& value) {
  const bool plain = value.find_first_of(",;\"\\=#") == std::string::npos && Trim(value) == value;
  if (plain) return value;
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

bool UnquoteValue(const std::string& raw, std::string& value) {
  if (raw.empty() || raw.front() != '"') {
    value = raw;
    return true;
  }
  value.clear();
  for (std::size_t i = 1; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) {
      value += raw[++i];
    } else if (raw[i] == '"') {
      return i + 1 == raw.size();
    } else {
      value += raw[i];
    }
  }
  return false;  // no closing quote
}

struct IniLine {
  enum Kind { Blank, Section, Entry, Bad } kind = Blank;
  std::string name;   // the section, or the key
  std::string value;  // raw, as written
};

IniLine Classify(const std::string& line) {
  IniLine parsed;
  const std::string text = Trim(line);
  if (text.empty() || text[0] == ';' || text[0] == '#') return parsed;
  if (text.front() == '[') {
    if (text.back() != ']') {
      parsed.kind = IniLine::Bad;
      return parsed;
    }
    parsed.kind = IniLine::Section;
    parsed.name = Trim(text.substr(1, text.size() - 2));
    return parsed;
  }
  const auto eq = text.find('=');
  parsed.kind = eq == std::string::npos || eq == 0 ? IniLine::Bad : IniLine::Entry;
  if (parsed.kind == IniLine::Entry) {
    parsed.name = Trim(text.substr(0, eq));
    parsed.value = Trim(text.substr(eq + 1));
  }
  return parsed;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::atomic<unsigned> settingsReads{0};

// The settings file's text; false with `error` when it is there and cannot
// be read. A missing file is an empty one.
bool ReadSettings(const std::string& path, std::string& text, SettingsStamp& stamp,
                  std::string& error) {
  ++settingsReads;
  return ReadSettingsFile(path, text, stamp, error) != SettingsPath::Unreadable;
}

// The saved choices as the mapping sees them, read again only when the file
// has changed (a window asks at every status refresh); a file that cannot be
// used is reported once per process and then counts as empty.
std::vector<std::string> SavedChoices() {
  const std::string path = SettingsFile();
  if (path.empty()) return std::vector<std::string>(kSavablePorts);
  static std::mutex lock;
  static std::set<std::string> reported;
  static std::string cachedPath;
  static SettingsStamp cachedStamp;
  static std::vector<std::string> cached;
  const SettingsStamp now = StampSettings(path);
  std::lock_guard<std::mutex> guard(lock);
  if (path == cachedPath && now == cachedStamp && !cached.empty()) return cached;
  std::vector<std::string> choices(kSavablePorts);
  std::string text, error;
  SettingsStamp read;
  if (!ReadSettings(path, text, read, error) || !ParsePortChoices(text, choices, error)) {
    if (reported.insert(path).second) {
      std::cerr << "modemprobe: ignoring the saved port choices in " << Printable(path) << ": "
                << error << std::endl;
    }
    choices.assign(kSavablePorts, std::string());
  }
  // Stamped as found before the read: a change during it is read next time.
  cachedPath = path;
  cachedStamp = now;
  cached = choices;
  return choices;
}

std::string SaveChoice(int n, const std::string& device, const StopCheck& stopped) {
  if (n < 1 || n > kSavablePorts) {
    return "only COM1 to COM" + std::to_string(kSavablePorts) + " can be saved";
  }
  if (!device.empty()) {
    if (std::string why = DeviceTextError(device); !why.empty()) return why;
  }
  const std::string path = SettingsFile();
  if (path.empty()) return "there is no home folder for the settings";
  std::string error;
  // A link stays a link: the file it names gets the new settings.
  const std::string target = FileBehind(path, error);
  if (target.empty()) return "cannot write " + path + ": " + error;
  const std::string folder = FolderOf(target);
  if (std::string why = MakeFolders(folder); !why.empty())
    return "cannot make the folder " + folder + ": " + why;
  // Read, change and rename as one step: a writer beside us would
  // otherwise rename its version over ours and lose our choice.
  const SettingsLock held(folder, stopped);
  if (!held.Error().empty()) return "cannot lock the settings in " + folder + ": " + held.Error();
  std::string text;
  SettingsStamp stamp;
  if (!ReadSettings(target, text, stamp, error)) return "cannot read " + path + ": " + error;
  std::vector<std::string> choices;
  // A file we cannot read back is a person's: never write over it.
  if (!ParsePortChoices(text, choices, error)) return path + " is malformed: " + error;
  if (std::string why = ReplaceFile(target, WithPortChoice(text, n, device), 0600); !why.empty())
    return "cannot write " + path + ": " + why;
  return {};
}

}  // namespace

std::string IniValue(const std::string& text, const std::string& section, const std::string& key,
                     const std::string& fallback) {
  std::string current;
  for (const std::string& line : SplitLines(text)) {
    const IniLine parsed = Classify(line);
    if (parsed.kind == IniLine::Section) current = parsed.name;
    std::string value;
    if (parsed.kind == IniLine::Entry && current == section && parsed.name == key &&
        UnquoteValue(parsed.value, value))
      return value;
  }
  return fallback;
}

bool KeepPastReports() {
  const std::string path = SettingsFile();
  std::string text, error;
  SettingsStamp stamp;
  if (path.empty() || !ReadSettings(path, text, stamp, error)) return true;
  std::string keep = IniValue(text, "reports", "keep", "true");
  for (char& c : keep) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return keep != "false" && keep != "0" && keep != "no" && keep != "off";
}

const char* SourceName(PortMappingInfo::Source source) {
  switch (source) {
    case PortMappingInfo::Source::Environment:
      return "environment";
    case PortMappingInfo::Source::Settings:
      return "settings";
    case PortMappingInfo::Source::Default:
      break;
  }
  return "default";
}

PortMappingInfo PortMapping(int n) {
  PortMappingInfo info;
  const std::string variable = "MODEMPROBE_COM" + std::to_string(n);
  if (const char* value = std::getenv(variable.c_str()); value != nullptr && *value != '\0') {
    info.device = value;
    info.source = PortMappingInfo::Source::Environment;
    return info;
  }
  if (n >= 1 && n <= kSavablePorts) {
    std::string saved = SavedChoices()[static_cast<std::size_t>(n - 1)];
    if (!saved.empty()) {
      info.device = std::move(saved);
      info.source = PortMappingInfo::Source::Settings;
      return info;
    }
  }
  info.device = DefaultSerialDevice(n);
  return info;
}

std::string DeviceTextError(const std::string& device) {
  if (HasRfc2217Scheme(device)) {
    Rfc2217Endpoint endpoint;
    if (ParseRfc2217Url(device, endpoint)) return {};
    return "\"" + device + "\" is not a valid rfc2217://host:port address";
  }
  return LocalDeviceError(device);
}

std::string SavePortChoice(int n, const std::string& device, const StopCheck& stopped) {
  if (device.empty()) return "no device given; clear the choice instead";
  return SaveChoice(n, device, stopped);
}

std::string ClearPortChoice(int n, const StopCheck& stopped) {
  return SaveChoice(n, std::string(), stopped);
}

SettingsLock::SettingsLock(const std::string& folder, const StopCheck& stopped) {
  // A holder that never lets go (a stopped process, a hung one) must not
  // hang a save: it is named where the system tells who it is.
  constexpr win::DWORD kRetryMs = 50;
  const std::uint64_t start = clock::NowMs();
  while (!TryTake(folder)) {
    if (!error_.empty()) return;
    if (stopped && stopped()) {
      error_ = "the wait for another process to let go of them was stopped";
      return;
    }
    if (clock::NowMs() - start >= kSettingsLockWaitMs) {
      const std::vector<std::string> holders = LockHolders(folder);
      std::string by = holders.empty() ? "another process" : holders.front();
      for (std::size_t i = 1; i < holders.size(); ++i) by += ", " + holders[i];
      error_ = by + " has held them for " + std::to_string(kSettingsLockWaitMs / 1000) +
               " s; try again when it is done";
      return;
    }
    win::Sleep(kRetryMs);
  }
}

unsigned SettingsReads() { return settingsReads.load(); }

bool ParsePortChoices(const std::string& text, std::vector<std::string>& choices,
                      std::string& error) {
  choices.assign(kSavablePorts, std::string());
  std::string section;
  int number = 0;
  for (const std::string& line : SplitLines(text)) {
    ++number;
    const IniLine parsed = Classify(line);
    std::string value;
    switch (parsed.kind) {
      case IniLine::Blank:
        continue;
      case IniLine::Section:
        section = parsed.name;
        continue;
      case IniLine::Bad:
        error = "line " + std::to_string(number) + " is neither [section] nor key=value";
        break;
      case IniLine::Entry: {
        const int n = section == kSection ? ChoiceKey(parsed.name) : 0;
        if (n == 0) continue;
        const bool closed = UnquoteValue(parsed.value, value);
        if (closed && value.empty()) continue;  // no choice
        const std::string why = closed ? DeviceTextError(value) : "an unclosed quote";
        if (why.empty()) {
          choices[static_cast<std::size_t>(n - 1)] = value;
          continue;
        }
        error = "line " + std::to_string(number) + ": " + why;
        break;
      }
    }
    choices.assign(kSavablePorts, std::string());
    return false;
  }
  return true;
}

std::string WithPortChoice(const std::string& text, int n, const std::string& device) {
  const std::string key = "COM" + std::to_string(n);
  const std::string entry = device.empty() ? std::string() : key + "=" + QuoteValue(device);
  std::vector<std::string> lines = SplitLines(text);
  std::vector<std::string> out;
  std::string section;
  bool placed = device.empty();
  std::size_t sectionEnd = std::string::npos;  // where a new key of [ports] goes
  for (const std::string& line : lines) {
    const IniLine parsed = Classify(line);
    if (parsed.kind == IniLine::Section) section = parsed.name;
    if (section == kSection && parsed.kind == IniLine::Entry && ChoiceKey(parsed.name) == n) {
      if (!placed) out.push_back(entry);  // in the place of the old one
      placed = true;
      sectionEnd = out.size();
      continue;
    }
    out.push_back(line);
    if (section == kSection && parsed.kind != IniLine::Blank) sectionEnd = out.size();
  }
  if (!placed) {
    if (sectionEnd == std::string::npos) {
      if (!out.empty() && !Trim(out.back()).empty()) out.emplace_back();
      out.push_back(std::string("[") + kSection + "]");
      out.push_back(entry);
    } else {
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(sectionEnd), entry);
    }
  }
  std::string result;
  for (const std::string& line : out) result += line + "\n";
  return result;
}

}  // namespace platform

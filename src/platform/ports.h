// Where each COM port leads, and which serial devices this machine has.
//
// How a port maps: MODEMPROBE_COMn in the environment wins (a run can always
// be pointed elsewhere), else the user's saved choice, else /dev/ttyS<n-1>.
// The saved choices are one INI file in the XDG config folder, section
// [ports], keys COM1..COM10, in the layout Qt's settings class reads, so a
// window and a batch run see the same choices. This code reads and writes it
// itself: batch runs and every back end share it without a toolkit.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

/// The ports a person can choose and save.
inline constexpr int kSavablePorts = 10;

struct PortMappingInfo {
  enum class Source { Environment, Settings, Default };
  std::string device;  // a /dev path or an rfc2217:// URL
  Source source = Source::Default;
};

/// "environment", "settings", "default".
const char* SourceName(PortMappingInfo::Source source);

/// What COMn (1..255) maps to and why, ignoring devices registered in this
/// process (those are for tests).
PortMappingInfo PortMapping(int n);

/// Why `device` cannot be a port's device (empty when it can): an absolute
/// path under /dev, or rfc2217://host:port.
std::string DeviceTextError(const std::string& device);

/// The settings file: $XDG_CONFIG_HOME/modemprobe/modemprobe.conf, where an
/// unset or relative XDG_CONFIG_HOME means ~/.config.
std::string SettingsFile();

/// Where each test's report and result are kept: $XDG_DATA_HOME/modemprobe/
/// reports, where an unset or relative XDG_DATA_HOME means ~/.local/share
/// (%LOCALAPPDATA%\modemprobe\reports on Windows). Empty when there is no
/// such folder to be had.
std::string PastReportsFolder();
/// Whether past reports are kept: on unless the settings file says
/// "keep=false" in its [reports] section.
bool KeepPastReports();
/// The value of `key` in `section` of the INI text `text` (unquoted), or
/// `fallback` when it has none.
std::string IniValue(const std::string& text, const std::string& section, const std::string& key,
                     const std::string& fallback);

/// Asked between the tries of a wait: true ends the wait (a stop signal).
using StopCheck = std::function<bool()>;
/// How long a save waits for another process to let go of the settings.
inline constexpr unsigned kSettingsLockWaitMs = 5000;

/// Saves `device` as the choice for COMn (1..kSavablePorts) in the settings
/// file, keeping everything else in the file. Returns an empty text, or why
/// it was refused or could not be written. While another process holds the
/// settings it waits at most kSettingsLockWaitMs, and less when `stopped`
/// says so.
std::string SavePortChoice(int n, const std::string& device, const StopCheck& stopped = {});
/// Removes the saved choice for COMn; the same results.
std::string ClearPortChoice(int n, const StopCheck& stopped = {});
/// How often this process has read the settings file: the mappings read it
/// only when it has changed.
unsigned SettingsReads();

/// The saved choices in the INI text `text`: COMn -> device for the keys of
/// [ports] (index n-1; empty where none). False with `error` set when the
/// text is malformed; then no choice counts.
bool ParsePortChoices(const std::string& text, std::vector<std::string>& choices,
                      std::string& error);
/// `text` with the [ports] key COMn set to `device` (removed when empty);
/// every other line stays as it is.
std::string WithPortChoice(const std::string& text, int n, const std::string& device);

/// A serial device found on this machine.
struct SerialDevice {
  std::string path;       // /dev/serial/by-id/..., /dev/ttyUSB0, ...
  std::string target;     // for a by-id name: the device it links to
  std::string describes;  // "manufacturer product" from sysfs, where known
  bool console = false;   // the system console: never to be probed
};

/// Where ListSerialDevices looks (tests build a fake tree).
struct DeviceRoots {
  std::string dev = "/dev";
  std::string sys = "/sys";
};

/// The serial devices present: the stable names under /dev/serial/by-id
/// first, then ttyUSB*, ttyACM*, and the ttyS* that have a real UART behind
/// them. Never opens a device.
std::vector<SerialDevice> ListSerialDevices(const DeviceRoots& roots = {});

}  // namespace platform

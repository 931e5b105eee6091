// What the port settings need from the system they run on: where the file
// is, reading it, making its folder, and which local devices a port may name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ports.h"

namespace platform {

/// The most a settings file may hold; a larger one is no settings file of ours.
inline constexpr std::size_t kSettingsLimit = 64 * 1024;

/// What the system says of the settings file.
enum class SettingsPath { Missing, File, Unreadable };

/// One version of the settings file: it changes whenever the file is
/// written, replaced or removed.
struct SettingsStamp {
  bool present = false;
  std::uint64_t file = 0, size = 0, modified = 0, changed = 0;
  bool operator==(const SettingsStamp&) const = default;
};
/// The stamp of the file at `path` now, without opening it.
SettingsStamp StampSettings(const std::string& path);

/// Reads the settings file without ever blocking: only a regular file of at
/// most kSettingsLimit bytes is read (a FIFO, a device or a folder is not
/// opened for reading). Missing; File with `text` and its `stamp`; or
/// Unreadable with `error` (a folder, not a regular file, too large, or the
/// system's reason).
SettingsPath ReadSettingsFile(const std::string& path, std::string& text, SettingsStamp& stamp,
                              std::string& error);

/// Keeps every other writer of the settings in `folder` (other processes,
/// other threads) waiting while it lives: a read, a change and the rename
/// that follows are one step. Taking it waits for another holder at most
/// kSettingsLockWaitMs, and less when `stopped` says so.
class SettingsLock {
 public:
  SettingsLock(const std::string& folder, const StopCheck& stopped);
  ~SettingsLock();
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;
  /// Why the lock could not be taken (empty when held).
  const std::string& Error() const { return error_; }

 private:
  /// One try that does not wait: true when taken; false with `error_` set
  /// when it cannot be taken at all, else another holds it (the system's part).
  bool TryTake(const std::string& folder);
  std::intptr_t handle_ = -1;
  std::string error_;
};

/// Makes `folder` and those above it; an empty text, or why not.
std::string MakeFolders(const std::string& folder);
/// The folder a file path names its file in.
std::string FolderOf(const std::string& file);
/// Why `device` cannot be a port's local device (empty when it can).
std::string LocalDeviceError(const std::string& device);

}  // namespace platform

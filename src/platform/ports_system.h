// What the port settings need from the system they run on: where the file
// is, reading it, making its folder, and which local devices a port may name.
#pragma once

#include <string>

namespace platform {

/// What the system says of the settings file before it is read.
enum class SettingsPath { Missing, File, Unreadable };
/// Missing, a file to read, or Unreadable with `error` (a folder, or the
/// system's reason).
SettingsPath CheckSettingsPath(const std::string& path, std::string& error);
/// Makes `folder` and those above it; an empty text, or why not.
std::string MakeFolders(const std::string& folder);
/// The folder a file path names its file in.
std::string FolderOf(const std::string& file);
/// Why `device` cannot be a port's local device (empty when it can).
std::string LocalDeviceError(const std::string& device);

}  // namespace platform

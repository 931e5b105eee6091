// Who holds a device: for the message when a port cannot be opened because
// another program has it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/printable.h"  // Printable, for the holders' names

namespace platform {

/// The processes with `path` open, as "pid (command)", found through the
/// links in /proc/PID/fd. Processes of other users are not visible unless
/// this one runs as root. Empty when none is found or `path` does not exist.
std::vector<std::string> DeviceHolders(const std::string& path);

/// The processes that hold a whole-file lock (flock) on `path`, as "pid
/// (command)", from the system's table of locks. Empty where the system
/// does not say.
std::vector<std::string> LockHolders(const std::string& path);

/// One line for a person whose open of `path` was refused: who holds it, or
/// what else to check when no holder is visible.
std::string DescribeHolders(const std::string& path);

}  // namespace platform

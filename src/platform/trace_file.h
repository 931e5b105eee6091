// The system side of trace files (trace.cpp): opening a file of this user
// for appending, writing, closing, and what the header line names. One file
// per system (trace_file_posix.cpp, trace_file_win.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace platform::tracefile {

/// A descriptor on POSIX, a file HANDLE on Windows.
using Native = std::intptr_t;
inline constexpr Native kNone = -1;

/// Opens `path` for appending, creating it private to this user. Refuses a
/// symbolic link, anything but a regular file, and another user's file.
/// Returns kNone with the reason in `why`; else `size` is what it holds.
Native Open(const std::string& path, std::size_t& size, std::string& why);
/// Writes all of `data`; false when the system took less.
bool Write(Native file, const char* data, std::size_t size);
void Close(Native file);

/// "lineprobe pid 4711" for the header line.
std::string ProgramAndPid();
std::tm LocalTime(std::time_t when);

}  // namespace platform::tracefile

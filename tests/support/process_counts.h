// What this process holds right now, read from /proc: for soak runs that
// check nothing leaks across many cycles.
#pragma once

#include <dirent.h>

namespace testsupport {

/// Entries of a /proc folder, or -1 when it cannot be read.
inline int CountProcEntries(const char* folder) {
  DIR* dir = opendir(folder);
  if (dir == nullptr) return -1;
  int n = 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ++n;
  }
  closedir(dir);
  return n;
}

/// Open descriptors (the listing holds one of its own while it counts).
inline int OpenDescriptors() { return CountProcEntries("/proc/self/fd") - 1; }
inline int ThreadCount() { return CountProcEntries("/proc/self/task"); }

}  // namespace testsupport

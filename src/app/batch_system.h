// The parts of a batch run that differ from system to system: the console a
// message box waits on, the power-cycle command, the report file. The build
// picks batch_posix.cpp or batch_win.cpp.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace app {

/// Where a message box waits for its OK.
class Console {
 public:
  virtual ~Console() = default;
  /// A person can answer (standard input is a terminal).
  virtual bool Interactive() = 0;
  /// Does not block: true once a line was entered or the input has ended.
  virtual bool LineEntered() = 0;
};

/// Standard input.
std::unique_ptr<Console> StandardInput();
/// Standard output and error carry the bytes as written, with no line-end
/// translation, so that a run prints the same on every system.
void UseBinaryStandardStreams();

/// Runs `argv` (looked up in PATH, no shell) with standard input from
/// /dev/null and its output on our standard error, serving the
/// application's messages until it ends. Returns an empty text, or why it
/// failed (it could not start, it exited with a status, a signal ended it).
std::string RunCommand(const std::vector<std::string>& argv);

/// Writes the report `contents` to `path`. A regular file (or a new one) is
/// written through a temporary file in the same folder and a rename, so it
/// is either the old one or complete; a FIFO, a device or a file named
/// through a link (/dev/stdout) is written in place and the link stays; the
/// file of our standard output gets the report after the log lines. Returns
/// an empty text, or why it failed.
std::string WriteReport(const std::string& path, const std::string& contents);
/// Whether WriteReport can succeed for `path` (checked before a long run):
/// the folder takes a new file, an existing file may be replaced by us, a
/// file written in place is writable. Returns an empty text, or why not.
std::string CheckReportTarget(const std::string& path);
/// Whether `user` may rename over a file of `fileOwner` in a folder of
/// `folderOwner`: in a sticky folder (/tmp) only those two and root may.
bool MayReplace(unsigned fileOwner, unsigned folderOwner, unsigned user, bool sticky);

}  // namespace app

// Replacing a file so that a reader sees either the old one or the new one,
// never a part: the report file, the saved port choices.
#pragma once

#include <string>

namespace platform {

/// Writes all of `contents` to the descriptor; false with errno set.
bool WriteAll(int fd, const std::string& contents);

/// The file a new version of `path` is renamed over: `path`, or on POSIX the
/// file that a link at `path` names (links followed to the end), so that the
/// link stays a link. Empty with `error` set when the link leads nowhere: a
/// file is never made where a dangling link points, which is how a shared
/// folder (/tmp) gets abused. Windows follows no link: `path` itself.
std::string FileBehind(const std::string& path, std::string& error);

/// Writes `contents` to a temporary file beside the file behind `path`
/// (FileBehind), flushes it to disk and renames it over that file. The new
/// file gets `mode` less the umask (0666: as a new file would). Returns an
/// empty text, or why it failed; on failure the file is as it was and no
/// temporary file is left.
std::string ReplaceFile(const std::string& path, const std::string& contents, unsigned mode = 0666);

/// Makes the temporary file ReplaceFile would make for `path` and removes
/// it again, so that a long run learns at its start that the file cannot be
/// written. Returns an empty text, or why, as ReplaceFile would say it.
std::string TryFileBeside(const std::string& path);

}  // namespace platform

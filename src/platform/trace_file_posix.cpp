// Trace files on POSIX (see trace_file.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/trace_file.h"

namespace platform::tracefile {
namespace {

// Why the file `info` describes may not take a trace, or null. The trace
// may show what a user typed; it must not land in a file that others can
// read or that a link planted by someone else points to.
const char* Refusal(const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return "a symbolic link";
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  if (info.st_uid != geteuid()) return "owned by another user";
  return nullptr;
}

}  // namespace

Native Open(const std::string& path, std::size_t& size, std::string& why) {
  // No shell and no inherited descriptor; O_NONBLOCK so that a FIFO without
  // a reader fails instead of hanging the program. The checks after the
  // open look at the file opened, not at what the name says now.
  const int fd =
      open(path.c_str(),
           O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0600);
  const int openError = errno;
  struct stat info {};
  const char* reason = nullptr;
  if (fd < 0) {
    reason = lstat(path.c_str(), &info) == 0 ? Refusal(info) : nullptr;
    if (reason == nullptr) reason = std::strerror(openError);
  } else if (fstat(fd, &info) != 0) {
    reason = std::strerror(errno);
  } else if ((reason = Refusal(info)) == nullptr && (info.st_mode & 07777) != 0600 &&
             fchmod(fd, 0600) != 0) {
    reason = std::strerror(errno);
  }
  if (reason != nullptr) {
    if (fd >= 0) close(fd);
    why = reason;
    return kNone;
  }
  size = static_cast<std::size_t>(info.st_size);
  return fd;
}

bool Write(Native file, const char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write(static_cast<int>(file), data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void Close(Native file) { close(static_cast<int>(file)); }

std::string ProgramAndPid() {
  return std::string(program_invocation_short_name) + " pid " + std::to_string(getpid());
}

std::tm LocalTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local;
}

}  // namespace platform::tracefile

#include "platform/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

bool WriteAll(int fd, const std::string& contents) {
  std::size_t done = 0;
  while (done < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

namespace {

// A new file beside the file behind `path`, its name in `name` and that
// file's in `target`; -1 with `error` set.
int CreateBeside(const std::string& path, std::string& target, std::vector<char>& name,
                 std::string& error) {
  target = FileBehind(path, error);
  if (target.empty()) return -1;
  const std::string pattern = target + ".tmp-XXXXXX";
  name.assign(pattern.begin(), pattern.end() + 1);  // with the terminating zero
  const int fd = ::mkstemp(name.data());
  if (fd < 0) error = std::strerror(errno);
  return fd;
}

}  // namespace

std::string FileBehind(const std::string& path, std::string& error) {
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) {
    error = errno == ENOENT
                ? "it is a link to a missing file, and no file is made there"
                : std::string("it is a link that leads nowhere: ") + std::strerror(errno);
    return {};
  }
  return resolved;
}

std::string ReplaceFile(const std::string& path, const std::string& contents, unsigned mode) {
  std::string target, why;
  std::vector<char> name;
  const int fd = CreateBeside(path, target, name, why);
  if (fd < 0) return why;
  // mkstemp makes the file 0600: give it what a newly created file gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  int error = 0;
  if (!WriteAll(fd, contents) || ::fchmod(fd, static_cast<mode_t>(mode) & ~mask) != 0 ||
      ::fsync(fd) != 0)
    error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(name.data(), target.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(name.data());
    return std::strerror(error);
  }
  return {};
}

std::string TryFileBeside(const std::string& path) {
  std::string target, why;
  std::vector<char> name;
  const int fd = CreateBeside(path, target, name, why);
  if (fd < 0) return why;
  ::close(fd);
  ::unlink(name.data());
  return {};
}

}  // namespace platform

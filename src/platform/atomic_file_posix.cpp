#include "platform/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// A new file beside `path`, its name in `name`; -1 with errno set.
int CreateBeside(const std::string& path, std::vector<char>& name) {
  const std::string pattern = path + ".tmp-XXXXXX";
  name.assign(pattern.begin(), pattern.end() + 1);  // with the terminating zero
  return ::mkstemp(name.data());
}

}  // namespace

std::string ReplaceFile(const std::string& path, const std::string& contents, unsigned mode) {
  std::vector<char> name;
  const int fd = CreateBeside(path, name);
  if (fd < 0) return std::strerror(errno);
  // mkstemp makes the file 0600: give it what a newly created file gets.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  int error = 0;
  if (!WriteAll(fd, contents) || ::fchmod(fd, static_cast<mode_t>(mode) & ~mask) != 0 ||
      ::fsync(fd) != 0)
    error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(name.data(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(name.data());
    return std::strerror(error);
  }
  return {};
}

std::string TryFileBeside(const std::string& path) {
  std::vector<char> name;
  const int fd = CreateBeside(path, name);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  ::unlink(name.data());
  return {};
}

}  // namespace platform

// The POSIX side of batch runs: standard input as the console, and the
// report file written through a temporary file and a rename.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "app/Batch.h"

namespace app {

namespace {

class StdinConsole : public Console {
 public:
  bool Interactive() override { return ::isatty(STDIN_FILENO) == 1; }

  // One byte at a time, so nothing after the line end is taken away from
  // standard input.
  bool LineEntered() override {
    for (;;) {
      pollfd p{STDIN_FILENO, POLLIN, 0};
      const int ready = ::poll(&p, 1, 0);
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return false;
      if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) return false;
      char c = 0;
      const ssize_t n = ::read(STDIN_FILENO, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return true;  // end of input: nobody is left to answer
      if (c == '\n') return true;
    }
  }
};

std::string Reason(int error) { return std::strerror(error); }

std::vector<char> TemplateBeside(const std::string& path) {
  const std::string name = path + ".tmp-XXXXXX";
  return std::vector<char>(name.begin(), name.end() + 1);  // with the terminating zero
}

// The permissions a newly created file gets: mkstemp makes it 0600.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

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

}  // namespace

std::unique_ptr<Console> StandardInput() { return std::make_unique<StdinConsole>(); }

std::string CheckCanCreate(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return "it is a folder";
  std::vector<char> name = TemplateBeside(path);
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return Reason(errno);
  ::close(fd);
  ::unlink(name.data());
  return {};
}

std::string WriteFileAtomically(const std::string& path, const std::string& contents) {
  std::vector<char> name = TemplateBeside(path);
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return Reason(errno);
  int error = 0;
  if (!WriteAll(fd, contents) || ::fchmod(fd, NewFileMode()) != 0 || ::fsync(fd) != 0)
    error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(name.data(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(name.data());
    return Reason(error);
  }
  return {};
}

}  // namespace app

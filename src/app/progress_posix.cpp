// The progress line's terminal on POSIX: a tty, its width from the driver.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "app/progress.h"

namespace app {

bool ProgressLine::WantedOn(int fd) { return ::isatty(fd) == 1; }

int ProgressLine::StandardError() { return STDERR_FILENO; }

int ProgressLine::Columns(int fd) {
  winsize size{};
  return ::ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

void ProgressLine::Write(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a terminal gone: the run goes on without its line
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace app

// modemsim's standard input on POSIX: poll on it and on a pipe the signal
// handler writes to.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "sim/command_input.h"

namespace sim {
namespace {

int g_signalPipe[2] = {-1, -1};

extern "C" void OnSignal(int) {
  const char b = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &b, 1);
}

}  // namespace

CommandInput::CommandInput() {
  if (::pipe(g_signalPipe) != 0) return;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
}

CommandInput::~CommandInput() = default;  // the handlers stay until the process ends

bool CommandInput::Ok() const { return g_signalPipe[0] >= 0; }

long CommandInput::Read(char* buffer, std::size_t size) {
  for (;;) {
    pollfd fds[2] = {{0, POLLIN, 0}, {g_signalPipe[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    if (fds[1].revents & POLLIN) return 0;
    if (fds[0].revents & POLLNVAL) return 0;  // no standard input at all
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::read(0, buffer, size);
      return n > 0 ? static_cast<long>(n) : 0;
    }
  }
}

}  // namespace sim

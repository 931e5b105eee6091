// Sockets on POSIX (see net.h; the shared part is net.cpp): errno, poll,
// and a pipe for wake-ups.
#include <fcntl.h>
#include <netinet/tcp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/net_system.h"

namespace platform::net {

using namespace detail;

namespace {

Error FromErrno(int err) {
  switch (err) {
    case 0:
      return Error::kNone;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return Error::kWouldBlock;
    case EINPROGRESS:
      return Error::kInProgress;
    case ECONNREFUSED:
      return Error::kRefused;
    case ETIMEDOUT:
      return Error::kTimedOut;
    case ECONNRESET:
    case ECONNABORTED:
    case EPIPE:
    case ENOTCONN:
    case ESHUTDOWN:
    case ENETRESET:
      return Error::kConnectionLost;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENETDOWN:
    case EHOSTDOWN:
    case EADDRNOTAVAIL:
      return Error::kUnreachable;
    case EACCES:
    case EPERM:
      return Error::kDenied;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
      return Error::kNoResources;
    case EINVAL:
    case EAFNOSUPPORT:
      return Error::kInvalid;
    default:
      return Error::kOther;
  }
}

}  // namespace

namespace detail {

void Startup() {}

Error LastError() { return FromErrno(errno); }

std::string LastErrorText() { return std::strerror(errno); }

Error LastConnectError() { return FromErrno(errno); }

bool Interrupted() { return errno == EINTR; }

Socket OpenStream(int family) {
  const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return fd >= 0 ? fd : kNoSocket;
}

void SetNonBlocking(Socket socket) {
  ::fcntl(N(socket), F_SETFL, ::fcntl(N(socket), F_GETFL, 0) | O_NONBLOCK);
}

void PrepareListener(Socket socket) {
  int one = 1;
  ::setsockopt(N(socket), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
}

long SendSome(Socket socket, const void* data, std::size_t size) {
  return static_cast<long>(::send(N(socket), data, size, MSG_NOSIGNAL | MSG_DONTWAIT));
}

long ReceiveSome(Socket socket, void* data, std::size_t size) {
  return static_cast<long>(::recv(N(socket), data, size, MSG_DONTWAIT));
}

const short kPollRead = POLLIN;
const short kPollWrite = POLLOUT;
const short kPollReadable = POLLIN | POLLHUP | POLLERR;

bool Poll(std::vector<pollfd>& entries, int ms) {
  return ::poll(entries.data(), entries.size(), ms) >= 0 || errno == EINTR;
}

void DrainWake(Socket wake) {
  char drain[256];
  while (::read(N(wake), drain, sizeof drain) > 0) {
  }
}

}  // namespace detail

Error FinishConnect(Socket socket, int ms) {
  pollfd p{N(socket), POLLOUT, 0};
  int n;
  do {
    n = ::poll(&p, 1, ms);
  } while (n < 0 && errno == EINTR);
  if (n == 0) return Error::kTimedOut;
  int err = 0;
  socklen_t length = sizeof err;
  if (n < 0 || ::getsockopt(N(socket), SOL_SOCKET, SO_ERROR, &err, &length) != 0) err = errno;
  return FromErrno(err);
}

void Tune(Socket socket, bool keepAlive) {
  const int fd = N(socket);
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  if (!keepAlive) return;
  ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  const int idle = 10, interval = 5, count = 3;
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  const unsigned userTimeoutMs = 20000;
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
}

Socket Accept(Socket listener) {
  const int fd = ::accept4(N(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  return fd >= 0 ? fd : kNoSocket;
}

void ShutdownWrite(Socket socket) { ::shutdown(N(socket), SHUT_WR); }

void Close(Socket socket) {
  if (socket != kNoSocket) ::close(N(socket));
}

Poller::Poller() : impl_(std::make_unique<Impl>()) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    impl_->wake = fds[0];
    impl_->wakeWrite = fds[1];
  }
}

Poller::~Poller() {
  Close(impl_->wake);
  Close(impl_->wakeWrite);
}

void Poller::Wake() {
  const char b = 1;
  [[maybe_unused]] const ssize_t n = ::write(N(impl_->wakeWrite), &b, 1);  // full: awake anyway
}

}  // namespace platform::net

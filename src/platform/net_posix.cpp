// Sockets on POSIX (see net.h): poll, and a pipe for wake-ups.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/net.h"

namespace platform::net {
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

int Fd(Socket s) { return static_cast<int>(s); }

}  // namespace

bool IsAddressLiteral(const std::string& text, bool v6) {
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(v6 ? AF_INET6 : AF_INET, text.c_str(), address) == 1;
}

bool Lookup(const std::string& host, const std::string& port, bool numeric,
            std::vector<Address>& addresses) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (numeric ? AI_NUMERICHOST : AI_ADDRCONFIG);
  addrinfo* result = nullptr;
  const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &result);
  for (addrinfo* ai = rc == 0 ? result : nullptr; ai != nullptr; ai = ai->ai_next) {
    Address a;
    if (ai->ai_addrlen > a.bytes.size()) continue;
    std::memcpy(a.bytes.data(), ai->ai_addr, ai->ai_addrlen);
    a.length = static_cast<int>(ai->ai_addrlen);
    addresses.push_back(a);
  }
  if (result != nullptr) freeaddrinfo(result);
  return rc == 0 && !addresses.empty();
}

Error StartConnect(const Address& address, Socket& socket) {
  const auto* sa = reinterpret_cast<const sockaddr*>(address.bytes.data());
  const int s = ::socket(sa->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return FromErrno(errno);
  if (::connect(s, sa, static_cast<socklen_t>(address.length)) != 0) {
    const Error e = FromErrno(errno);
    if (e != Error::kInProgress) {
      ::close(s);
      return e;
    }
    socket = s;
    return e;
  }
  socket = s;
  return Error::kNone;
}

Error FinishConnect(Socket socket, int ms) {
  pollfd p{Fd(socket), POLLOUT, 0};
  int n;
  do {
    n = ::poll(&p, 1, ms);
  } while (n < 0 && errno == EINTR);
  if (n == 0) return Error::kTimedOut;
  int err = 0;
  socklen_t length = sizeof err;
  if (n < 0 || ::getsockopt(Fd(socket), SOL_SOCKET, SO_ERROR, &err, &length) != 0) err = errno;
  return FromErrno(err);
}

void Tune(Socket socket, bool keepAlive) {
  const int fd = Fd(socket);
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

Socket ListenLoopback(std::uint16_t port, std::uint16_t& bound, std::string& why) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    why = std::string("socket: ") + std::strerror(errno);
    return kNoSocket;
  }
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only, never the network
  addr.sin_port = htons(port);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
    why = "127.0.0.1:" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    return kNoSocket;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  bound = ntohs(addr.sin_port);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
  return fd;
}

Socket Accept(Socket listener) {
  const int fd = ::accept4(Fd(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  return fd >= 0 ? fd : kNoSocket;
}

long Send(Socket socket, const void* data, std::size_t size, Error& error) {
  for (;;) {
    const ssize_t n = ::send(Fd(socket), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    error = FromErrno(errno);
    return -1;
  }
}

long Receive(Socket socket, void* data, std::size_t size, Error& error) {
  for (;;) {
    const ssize_t n = ::recv(Fd(socket), data, size, MSG_DONTWAIT);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    error = FromErrno(errno);
    return -1;
  }
}

void ShutdownWrite(Socket socket) { ::shutdown(Fd(socket), SHUT_WR); }

void Close(Socket socket) {
  if (socket != kNoSocket) ::close(Fd(socket));
}

struct Poller::Impl {
  int wakeRead = -1;
  int wakeWrite = -1;
};

Poller::Poller() : impl_(std::make_unique<Impl>()) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
    impl_->wakeRead = fds[0];
    impl_->wakeWrite = fds[1];
  }
}

Poller::~Poller() {
  if (impl_->wakeRead >= 0) ::close(impl_->wakeRead);
  if (impl_->wakeWrite >= 0) ::close(impl_->wakeWrite);
}

bool Poller::Ok() const { return impl_->wakeRead >= 0; }

void Poller::Wake() {
  const char b = 1;
  [[maybe_unused]] const ssize_t n = ::write(impl_->wakeWrite, &b, 1);  // full: awake anyway
}

bool Poller::Wait(Watch* watches, std::size_t count, int ms) {
  std::vector<pollfd> fds;
  fds.push_back({impl_->wakeRead, POLLIN, 0});
  for (std::size_t i = 0; i < count; ++i) {
    const short events = static_cast<short>(POLLIN | (watches[i].write ? POLLOUT : 0));
    fds.push_back({watches[i].socket == kNoSocket ? -1 : Fd(watches[i].socket), events, 0});
  }
  const int n = ::poll(fds.data(), fds.size(), ms);
  if (n < 0 && errno != EINTR) return false;
  if (fds[0].revents & POLLIN) {
    char drain[256];
    while (::read(impl_->wakeRead, drain, sizeof drain) > 0) {
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    const short r = fds[i + 1].revents;
    watches[i].readable = (r & (POLLIN | POLLHUP | POLLERR)) != 0;
    watches[i].writable = (r & POLLOUT) != 0;
  }
  return true;
}

}  // namespace platform::net

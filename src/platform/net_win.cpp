// Sockets on Windows (see net.h): Winsock, WSAPoll, and a loopback UDP
// socket sent to itself for wake-ups (WSAPoll waits for sockets only).
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which it needs.
#include <mstcpip.h>

#include <cstring>
#include <mutex>

#include "platform/net.h"

namespace platform::net {
namespace {

// Winsock must be started once per process before any call.
void Startup() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

Error FromWsa(int err) {
  switch (err) {
    case 0:
      return Error::kNone;
    case WSAEWOULDBLOCK:
      return Error::kWouldBlock;
    case WSAEINPROGRESS:
      return Error::kInProgress;
    case WSAECONNREFUSED:
      return Error::kRefused;
    case WSAETIMEDOUT:
      return Error::kTimedOut;
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENOTCONN:
    case WSAESHUTDOWN:
    case WSAENETRESET:
      return Error::kConnectionLost;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
    case WSAENETDOWN:
    case WSAEHOSTDOWN:
    case WSAEADDRNOTAVAIL:
      return Error::kUnreachable;
    case WSAEACCES:
      return Error::kDenied;
    case WSAEMFILE:
    case WSAENOBUFS:
    case WSA_NOT_ENOUGH_MEMORY:
      return Error::kNoResources;
    case WSAEINVAL:
    case WSAEAFNOSUPPORT:
      return Error::kInvalid;
    default:
      return Error::kOther;
  }
}

SOCKET S(Socket s) { return static_cast<SOCKET>(s); }
Socket FromSocket(SOCKET s) { return s == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(s); }

void SetNonBlocking(SOCKET s) {
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
}

std::string Why(const char* what, int err) {
  return std::string(what) + ": error " + std::to_string(err);
}

}  // namespace

bool IsAddressLiteral(const std::string& text, bool v6) {
  Startup();
  unsigned char address[sizeof(IN6_ADDR)];
  return inet_pton(v6 ? AF_INET6 : AF_INET, text.c_str(), address) == 1;
}

bool Lookup(const std::string& host, const std::string& port, bool numeric,
            std::vector<Address>& addresses) {
  Startup();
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
  Startup();
  const auto* sa = reinterpret_cast<const sockaddr*>(address.bytes.data());
  // Not inherited by child processes.
  const SOCKET s = WSASocketW(sa->sa_family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return FromWsa(WSAGetLastError());
  SetNonBlocking(s);
  if (connect(s, sa, address.length) != 0) {
    const int err = WSAGetLastError();
    if (err != WSAEWOULDBLOCK && err != WSAEINPROGRESS) {
      closesocket(s);
      return FromWsa(err);
    }
    socket = FromSocket(s);
    return Error::kInProgress;
  }
  socket = FromSocket(s);
  return Error::kNone;
}

Error FinishConnect(Socket socket, int ms) {
  // select, not WSAPoll: WSAPoll does not report a refused connect everywhere.
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(S(socket), &writable);
  FD_SET(S(socket), &failed);
  timeval limit{ms / 1000, (ms % 1000) * 1000};
  const int n = select(0, nullptr, &writable, &failed, &limit);
  if (n == 0) return Error::kTimedOut;
  if (n < 0) return FromWsa(WSAGetLastError());
  int err = 0;
  int length = sizeof err;
  if (getsockopt(S(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &length) != 0)
    err = WSAGetLastError();
  if (err == 0 && FD_ISSET(S(socket), &failed)) err = WSAECONNREFUSED;
  return FromWsa(err);
}

void Tune(Socket socket, bool keepAlive) {
  const BOOL on = TRUE;
  setsockopt(S(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  if (!keepAlive) return;
  // Probes after 10 s of quiet, every 5 s, as on POSIX.
  tcp_keepalive settings{1, 10000, 5000};
  DWORD returned = 0;
  WSAIoctl(S(socket), SIO_KEEPALIVE_VALS, &settings, sizeof settings, nullptr, 0, &returned,
           nullptr, nullptr);
}

Socket ListenLoopback(std::uint16_t port, std::uint16_t& bound, std::string& why) {
  Startup();
  const SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) {
    why = Why("socket", WSAGetLastError());
    return kNoSocket;
  }
  // Another program may not take the port from under us.
  const BOOL on = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only, never the network
  addr.sin_port = htons(port);
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 4) != 0) {
    why = Why(("127.0.0.1:" + std::to_string(port)).c_str(), WSAGetLastError());
    closesocket(s);
    return kNoSocket;
  }
  int len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  bound = ntohs(addr.sin_port);
  SetNonBlocking(s);
  return FromSocket(s);
}

Socket Accept(Socket listener) {
  const SOCKET s = accept(S(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) return kNoSocket;
  SetNonBlocking(s);
  return FromSocket(s);
}

long Send(Socket socket, const void* data, std::size_t size, Error& error) {
  const int chunk = size > 0x40000000u ? 0x40000000 : static_cast<int>(size);
  const int n = send(S(socket), static_cast<const char*>(data), chunk, 0);
  if (n >= 0) return n;
  error = FromWsa(WSAGetLastError());
  return -1;
}

long Receive(Socket socket, void* data, std::size_t size, Error& error) {
  const int chunk = size > 0x40000000u ? 0x40000000 : static_cast<int>(size);
  const int n = recv(S(socket), static_cast<char*>(data), chunk, 0);
  if (n >= 0) return n;
  error = FromWsa(WSAGetLastError());
  return -1;
}

void ShutdownWrite(Socket socket) { shutdown(S(socket), SD_SEND); }

void Close(Socket socket) {
  if (socket != kNoSocket) closesocket(S(socket));
}

struct Poller::Impl {
  SOCKET wake = INVALID_SOCKET;
};

Poller::Poller() : impl_(std::make_unique<Impl>()) {
  Startup();
  const SOCKET s = WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof addr;
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      connect(s, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
    closesocket(s);
    return;
  }
  SetNonBlocking(s);
  impl_->wake = s;
}

Poller::~Poller() {
  if (impl_->wake != INVALID_SOCKET) closesocket(impl_->wake);
}

bool Poller::Ok() const { return impl_->wake != INVALID_SOCKET; }

void Poller::Wake() {
  const char b = 1;
  send(impl_->wake, &b, 1, 0);  // a full buffer is awake anyway
}

bool Poller::Wait(Watch* watches, std::size_t count, int ms) {
  std::vector<WSAPOLLFD> fds;
  fds.push_back({impl_->wake, POLLRDNORM, 0});
  std::vector<std::size_t> index;  // fds position of each watch, 0: none
  for (std::size_t i = 0; i < count; ++i) {
    watches[i].readable = watches[i].writable = false;
    if (watches[i].socket == kNoSocket) {
      index.push_back(0);
      continue;
    }
    index.push_back(fds.size());
    const SHORT events = static_cast<SHORT>(POLLRDNORM | (watches[i].write ? POLLWRNORM : 0));
    fds.push_back({S(watches[i].socket), events, 0});
  }
  if (WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), ms) < 0) return false;
  if (fds[0].revents != 0) {
    char drain[64];
    while (recv(impl_->wake, drain, sizeof drain, 0) > 0) {
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (index[i] == 0) continue;
    const SHORT r = fds[index[i]].revents;
    watches[i].readable = (r & (POLLRDNORM | POLLHUP | POLLERR | POLLNVAL)) != 0;
    watches[i].writable = (r & POLLWRNORM) != 0;
  }
  return true;
}

}  // namespace platform::net

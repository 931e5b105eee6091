// Sockets on Windows (see net.h; the shared part is net.cpp): Winsock,
// WSAPoll, and a loopback UDP socket sent to itself for wake-ups (WSAPoll
// waits for sockets only).
#include "platform/net_system.h"
// After winsock2.h, which it needs.
#include <mstcpip.h>

#include <mutex>

namespace platform::net {

using namespace detail;

namespace {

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

Socket FromSocket(SOCKET s) { return s == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(s); }

}  // namespace

namespace detail {

// Winsock must be started once per process before any call.
void Startup() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

Error LastError() { return FromWsa(WSAGetLastError()); }

std::string LastErrorText() { return "error " + std::to_string(WSAGetLastError()); }

Error LastConnectError() {
  const int err = WSAGetLastError();
  return err == WSAEWOULDBLOCK ? Error::kInProgress : FromWsa(err);
}

// Non-blocking sockets never wait, so nothing interrupts them.
bool Interrupted() { return false; }

Socket OpenStream(int family) {
  // Not inherited by child processes.
  const SOCKET s = WSASocketW(family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                              WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  return FromSocket(s);
}

void SetNonBlocking(Socket socket) {
  u_long on = 1;
  ioctlsocket(N(socket), FIONBIO, &on);
}

void PrepareListener(Socket socket) {
  // Another program may not take the port from under us.
  const BOOL on = TRUE;
  setsockopt(N(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
             sizeof on);
}

namespace {

// send and recv take an int count.
int Chunk(std::size_t size) { return size > 0x40000000u ? 0x40000000 : static_cast<int>(size); }

}  // namespace

long SendSome(Socket socket, const void* data, std::size_t size) {
  return send(N(socket), static_cast<const char*>(data), Chunk(size), 0);
}

long ReceiveSome(Socket socket, void* data, std::size_t size) {
  return recv(N(socket), static_cast<char*>(data), Chunk(size), 0);
}

const short kPollRead = POLLRDNORM;
const short kPollWrite = POLLWRNORM;
const short kPollReadable = POLLRDNORM | POLLHUP | POLLERR | POLLNVAL;

bool Poll(std::vector<pollfd>& entries, int ms) {
  return WSAPoll(entries.data(), static_cast<ULONG>(entries.size()), ms) >= 0;
}

void DrainWake(Socket wake) {
  char drain[64];
  while (recv(N(wake), drain, sizeof drain, 0) > 0) {
  }
}

}  // namespace detail

Error FinishConnect(Socket socket, int ms) {
  // select, not WSAPoll: WSAPoll does not report a refused connect everywhere.
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(N(socket), &writable);
  FD_SET(N(socket), &failed);
  timeval limit{ms / 1000, (ms % 1000) * 1000};
  const int n = select(0, nullptr, &writable, &failed, &limit);
  if (n == 0) return Error::kTimedOut;
  if (n < 0) return FromWsa(WSAGetLastError());
  int err = 0;
  int length = sizeof err;
  if (getsockopt(N(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &length) != 0)
    err = WSAGetLastError();
  if (err == 0 && FD_ISSET(N(socket), &failed)) err = WSAECONNREFUSED;
  return FromWsa(err);
}

void Tune(Socket socket, bool keepAlive) {
  const BOOL on = TRUE;
  setsockopt(N(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  if (!keepAlive) return;
  // Probes after 10 s of quiet, every 5 s, as on POSIX.
  tcp_keepalive settings{1, 10000, 5000};
  DWORD returned = 0;
  WSAIoctl(N(socket), SIO_KEEPALIVE_VALS, &settings, sizeof settings, nullptr, 0, &returned,
           nullptr, nullptr);
}

Socket Accept(Socket listener) {
  const Socket s = FromSocket(accept(N(listener), nullptr, nullptr));
  if (s != kNoSocket) SetNonBlocking(s);
  return s;
}

void ShutdownWrite(Socket socket) { shutdown(N(socket), SD_SEND); }

void Close(Socket socket) {
  if (socket != kNoSocket) closesocket(N(socket));
}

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
  impl_->wake = FromSocket(s);
  SetNonBlocking(impl_->wake);
}

Poller::~Poller() { Close(impl_->wake); }

void Poller::Wake() {
  const char b = 1;
  send(N(impl_->wake), &b, 1, 0);  // a full buffer is awake anyway
}

}  // namespace platform::net

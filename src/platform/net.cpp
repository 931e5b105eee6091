// Sockets (see net.h): what is the same on every system. What differs
// (error numbers, start-up, socket options, the poll call) is in
// net_posix.cpp and net_win.cpp behind net_system.h.
#include <cstring>

#include "platform/net_system.h"

namespace platform::net {

using namespace detail;

namespace {

// Retries a send or recv a signal interrupted; -1 with `error` on failure.
template <class Call>
long Transfer(Call call, Error& error) {
  for (;;) {
    const long n = call();
    // Zero passes through as a result, not an error.
    if (n >= 0) return n;
    if (Interrupted()) continue;
    error = LastError();
    return -1;
  }
}

}  // namespace

// The buffer fits the longer IPv6 form, so one serves both families. inet_pton resolves no names:
// "localhost" gives false.
bool IsAddressLiteral(const std::string& text, bool v6) {
  Startup();
  unsigned char address[sizeof(in6_addr)];
  return inet_pton(v6 ? AF_INET6 : AF_INET, text.c_str(), address) == 1;
}

bool Lookup(const std::string& host, const std::string& port, bool numeric,
            std::vector<Address>& addresses) {
  Startup();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // The port must be digits. With numeric set the host must be an address too, and no name lookup
  // takes place; otherwise families this machine has no address for are left out.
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

// On kNone and kInProgress the caller owns the socket and, for the latter, must wait for the
// connection to finish. On any other error it is closed or was never opened, and socket is left
// unchanged.
Error StartConnect(const Address& address, Socket& socket) {
  Startup();
  const auto* sa = reinterpret_cast<const sockaddr*>(address.bytes.data());
  const Socket s = OpenStream(sa->sa_family);
  if (s == kNoSocket) return LastError();
  SetNonBlocking(s);
  if (connect(N(s), sa, static_cast<socklen_t>(address.length)) != 0) {
    // Read before Close, which could replace the system's last error.
    const Error e = LastConnectError();
    if (e != Error::kInProgress) {
      Close(s);
      return e;
    }
    socket = s;
    return e;
  }
  socket = s;
  return Error::kNone;
}

Socket ListenLoopback(std::uint16_t port, std::uint16_t& bound, std::string& why) {
  Startup();
  const Socket s = OpenStream(AF_INET);
  if (s == kNoSocket) {
    why = "socket: " + LastErrorText();
    return kNoSocket;
  }
  PrepareListener(s);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // loopback only, never the network
  addr.sin_port = htons(port);
  if (bind(N(s), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(N(s), 4) != 0) {
    why = "127.0.0.1:" + std::to_string(port) + ": " + LastErrorText();
    Close(s);
    return kNoSocket;
  }
  socklen_t len = sizeof addr;
  // Port 0 lets the system choose a free port, so the real one is read back from the socket.
  getsockname(N(s), reinterpret_cast<sockaddr*>(&addr), &len);
  bound = ntohs(addr.sin_port);
  SetNonBlocking(s);
  return s;
}

long Send(Socket socket, const void* data, std::size_t size, Error& error) {
  return Transfer([&] { return SendSome(socket, data, size); }, error);
}

long Receive(Socket socket, void* data, std::size_t size, Error& error) {
  return Transfer([&] { return ReceiveSome(socket, data, size); }, error);
}

bool Poller::Ok() const { return impl_->wake != kNoSocket; }

// Slot 0 of entries is always the wake socket, so index 0 can stand for a watch without a socket.
// Watches A, none, B give the entries wake, A, B and the indexes 1, 0, 2.
bool Poller::Wait(Watch* watches, std::size_t count, int ms) {
  std::vector<pollfd> entries;
  entries.push_back({N(impl_->wake), kPollRead, 0});
  std::vector<std::size_t> index;  // entries position of each watch, 0: none
  for (std::size_t i = 0; i < count; ++i) {
    // Cleared first, so no flag from an earlier call survives when Poll returns false or the watch
    // has no socket.
    watches[i].readable = watches[i].writable = false;
    if (watches[i].socket == kNoSocket) {
      index.push_back(0);
      continue;
    }
    index.push_back(entries.size());
    const short events = static_cast<short>(kPollRead | (watches[i].write ? kPollWrite : 0));
    entries.push_back({N(watches[i].socket), events, 0});
  }
  if (!Poll(entries, ms)) return false;
  // Empties the wake socket; unread data would make the next Wait return at once.
  if (entries[0].revents != 0) DrainWake(impl_->wake);
  for (std::size_t i = 0; i < count; ++i) {
    if (index[i] == 0) continue;
    const short r = entries[index[i]].revents;
    watches[i].readable = (r & kPollReadable) != 0;
    watches[i].writable = (r & kPollWrite) != 0;
  }
  return true;
}

}  // namespace platform::net

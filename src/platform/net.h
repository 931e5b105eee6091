// Stream sockets, as the RFC 2217 client and modemsim's server use them:
// non-blocking, with a poller that another thread can wake. One small
// interface with one file per system behind it (net_posix.cpp, net_win.cpp),
// so that neither user sees a system header. This header names no Win32
// type: the Windows side includes the real system headers, whose names would
// collide with the platform's own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::net {

/// A descriptor on POSIX, a SOCKET on Windows.
using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

/// Why a socket call failed, in the few kinds the callers tell apart.
enum class Error {
  kNone,
  kWouldBlock,      // nothing to read or no room to write now
  kInProgress,      // a connect goes on in the background
  kRefused,         // nobody listens there
  kTimedOut,        //
  kConnectionLost,  // reset, aborted, not connected, shut down
  kUnreachable,     // no route, host or network down, address not here
  kDenied,          // not allowed
  kNoResources,     // out of descriptors, buffers or memory
  kInvalid,         // bad argument, family not supported
  kOther,
};

/// A socket address as the system gives it.
struct Address {
  std::array<unsigned char, 128> bytes{};
  int length = 0;
};

/// `text` is a well-formed IPv4 (or, with `v6`, IPv6) address literal.
bool IsAddressLiteral(const std::string& text, bool v6);

/// Name look-up for stream sockets (blocking): false when `host` is unknown.
/// `numeric`: `host` is an address, no resolver is asked.
bool Lookup(const std::string& host, const std::string& port, bool numeric,
            std::vector<Address>& addresses);

/// Starts a non-blocking connect to `address`: kNone (connected), kInProgress
/// (FinishConnect tells how it ends) or the error; `socket` is set unless an
/// error is returned.
Error StartConnect(const Address& address, Socket& socket);
/// Waits up to `ms` for a started connect: kNone, kTimedOut or its error.
Error FinishConnect(Socket socket, int ms);
/// No delay for small writes; with `keepAlive`, a peer that vanishes without
/// a word (cable pulled) turns into a lost connection instead of silence.
void Tune(Socket socket, bool keepAlive);

/// A non-blocking listener on 127.0.0.1:`port` (0: any free port), or
/// kNoSocket with the reason in `why`. `bound` is the port it got.
Socket ListenLoopback(std::uint16_t port, std::uint16_t& bound, std::string& why);
/// A waiting connection, non-blocking, or kNoSocket.
Socket Accept(Socket listener);

/// send/recv on a non-blocking socket: the count, or -1 with `error` set
/// (kWouldBlock when the call would have to wait). Receive returns 0 at the
/// end of the stream. Interrupted calls are retried inside.
long Send(Socket socket, const void* data, std::size_t size, Error& error);
long Receive(Socket socket, void* data, std::size_t size, Error& error);
void ShutdownWrite(Socket socket);
void Close(Socket socket);

/// Waits for sockets, and for a wake-up from another thread.
class Poller {
 public:
  Poller();
  ~Poller();
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  /// The wake-up channel could be made.
  bool Ok() const;
  /// Ends the current or the next Wait early. Any thread.
  void Wake();

  struct Watch {
    Socket socket = kNoSocket;  // kNoSocket: ignored
    bool write = false;         // also wait for room to write
    bool readable = false;      // out: input, a connection to accept, the end or an error
    bool writable = false;      // out
  };
  /// Waits until a watched socket is ready, Wake was called or `ms` passed
  /// (-1: no limit). False when the wait itself failed.
  bool Wait(Watch* watches, std::size_t count, int ms);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::net

// An RFC 2217 (Telnet COM Port Control) server for one simulated modem, on
// 127.0.0.1 only. Real time; used by modemsim.
//
// How this works: the server opens the modem through the same Transport that
// in-process ports use and plays the comm object's part itself: the
// connection is the transport's CommSink. One thread per server polls the
// listening socket, the client socket and a wake-up channel. Sink calls (from the
// exchange's driver thread) only append to a bounded output buffer and wake
// the poller, so a slow client can never stall the exchange. One client at a
// time: a second connection is told "port in use" and closed at once.
// Closing the connection closes the port, which drops DTR and RTS.
//
// Option negotiation: the server offers WILL/DO BINARY, WILL/DO SGA and
// DO COM-PORT-OPTION, refuses everything else, and never answers a refusal
// with a refusal, so two peers cannot loop. The client's WILL COM-PORT-OPTION
// or its first COM-PORT-OPTION command, whichever comes first, agrees to the
// option; the current line state is sent then, and every change after it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/net.h"
#include "sim/sim_device.h"

namespace sim {

class Rfc2217Server {
 public:
  Rfc2217Server(SimExchange& host, std::string modemName);
  ~Rfc2217Server();
  Rfc2217Server(const Rfc2217Server&) = delete;
  Rfc2217Server& operator=(const Rfc2217Server&) = delete;

  /// Binds 127.0.0.1:`port` (0: any free port) and starts serving. False
  /// with a reason in `error` when the socket cannot be set up.
  bool Start(std::uint16_t port, std::string& error);
  /// The bound port (after Start).
  std::uint16_t Port() const { return port_; }
  /// Closes the client and the listener and joins the thread. Idempotent.
  void Stop();

 private:
  class Connection;
  void Run();
  static void RefuseBusy(platform::net::Socket fd);

  SimExchange& host_;
  std::string modemName_;
  platform::net::Socket listenFd_ = platform::net::kNoSocket;
  platform::net::Poller poller_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace sim

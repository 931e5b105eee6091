// The telnet option negotiation of the RFC 2217 client, apart from the
// socket: what the client asks for when it connects, and how it answers
// each WILL, WONT, DO and DONT of the server.
//
// How this works: each option has a state on each side (a reduced form of
// the telnet "Q method": no, yes, or asked for and not yet answered). The
// client agrees to BINARY, SGA and COM-PORT-OPTION, refuses any other
// option once, and never answers a refusal or a confirmation, so two peers
// cannot loop. Once COM-PORT-OPTION is agreed on either side, the client
// asks for every modem-state change and the line errors it reports.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

class Rfc2217Options {
 public:
  /// Forgets every agreement, for a new connection.
  void Reset();
  /// What the client sends first: WILL and DO BINARY and SGA, WILL
  /// COM-PORT-OPTION.
  std::vector<std::uint8_t> Opening();
  /// The server's `verb` for `option`: the answer, if any, is appended to
  /// `reply`.
  void Receive(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& reply);
  /// COM-PORT-OPTION was agreed on either side; it stays so for the
  /// connection.
  bool ComPortReady() const { return comPortReady_; }
  /// The server refused COM-PORT-OPTION before agreeing to it.
  bool ComPortRefused() const { return comPortRefused_; }

 private:
  enum class Q : std::uint8_t { kNo, kYes, kWantYes };

  Q us_[256] = {};
  Q them_[256] = {};
  bool comPortReady_ = false;
  bool comPortRefused_ = false;
};

}  // namespace platform

// The dial: the plain calling partner's one test. It makes sure a modem was
// detected, resets it, dials PhoneNumber, reports whether the call connected
// and whether the far end greeted with "Welcome", and hangs up. A procedure
// over a session; the port stays open afterwards.
#pragma once

#include "modem/session.h"

namespace callprobe {

/// The last line of every dial that found a modem.
inline constexpr const char* kDialerVersion = "Dialer Version 1.00";

class DialProcedure {
 public:
  explicit DialProcedure(modem::Session& session) : s_(session) {}
  /// Passed when the call connected and "Welcome" came; else failed with
  /// how far it got.
  modem::Outcome Run();

 private:
  modem::Session& s_;
};

}  // namespace callprobe

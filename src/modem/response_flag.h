// The results a wait for the modem can end on, as bits: what the exchange
// recognises (exchange.h), what option rows list as a wait's end
// conditions, and what an observer hears when a wait ends.
#pragma once

namespace modem {

/// The response flags as bits, for tables of end conditions.
enum ResponseFlag : unsigned {
  kOk = 1u << 0,
  kError = 1u << 1,
  kConnect = 1u << 2,
  kNoCarrier = 1u << 3,
  kWelcome = 1u << 4,
  kRing = 1u << 5,
  kTimedOut = 1u << 6,
};

}  // namespace modem

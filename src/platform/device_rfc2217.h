// The RFC 2217 client transport: what tests and diagnostics reach beyond
// MakeRfc2217Transport(url) of device.h.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/device.h"
#include "platform/rfc2217_url.h"

namespace platform {

/// Bounds of Start, and of a server's silence once it has started.
struct Rfc2217Timeouts {
  /// Name look-up and TCP connect; past it Start fails with ERROR_SEM_TIMEOUT.
  std::chrono::milliseconds connect{3000};
  /// From the connect to DO COM-PORT-OPTION and the first NOTIFY-MODEMSTATE.
  std::chrono::milliseconds negotiation{3000};
  /// A server that stops answering but keeps the connection (stopped, hung,
  /// a relay gone silent) must read as a lost port, not as a silent modem:
  /// once everything sent has left, a server heard from for `quiet` is asked
  /// for its DTR state, which every live server answers at once; nothing
  /// heard within `answer` of that ends the connection with
  /// ERROR_SEM_TIMEOUT. Together well inside the shortest reply wait (1.5 s).
  std::chrono::milliseconds quiet{300};
  std::chrono::milliseconds answer{1000};
  /// With nothing sent, the server is asked so after this much silence.
  std::chrono::milliseconds idle{5000};
};

/// MakeRfc2217Transport with other bounds than the defaults.
std::unique_ptr<Transport> MakeRfc2217Transport(const std::string& url,
                                                const Rfc2217Timeouts& timeouts);

}  // namespace platform

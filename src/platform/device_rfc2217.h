// The RFC 2217 client transport: what tests and diagnostics reach beyond
// MakeRfc2217Transport(url) of device.h.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/device.h"
#include "platform/rfc2217_url.h"

namespace platform {

/// Bounds of Start.
struct Rfc2217Timeouts {
  /// Name look-up and TCP connect; past it Start fails with ERROR_SEM_TIMEOUT.
  std::chrono::milliseconds connect{3000};
  /// From the connect to DO COM-PORT-OPTION and the first NOTIFY-MODEMSTATE.
  std::chrono::milliseconds negotiation{3000};
};

/// MakeRfc2217Transport with other bounds than the defaults.
std::unique_ptr<Transport> MakeRfc2217Transport(const std::string& url,
                                                const Rfc2217Timeouts& timeouts);

}  // namespace platform

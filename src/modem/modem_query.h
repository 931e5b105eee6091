// Query Modem: the modem's identity and settings in its own words (ATI0 to
// ATI7, AT&V, AT+GMI, AT+GMM, AT+GMR), each reply kept as it came and each
// refusal listed as one. A command of its own, never a step of a test: it
// changes nothing on the modem.
#pragma once

#include <string>
#include <vector>

#include "modem/outcome.h"

namespace modem {

class Session;

/// One command of the query and how the modem took it.
struct QueryAnswer {
  enum class How { Answered, Refused, NoReply };
  std::string command;  // "ATI3"
  How how = How::NoReply;
  std::string reply;  // the text before "OK", without the echo and the blank lines around it
};

/// The commands asked, in order.
const std::vector<std::string>& QueryCommands();

/// "answered", "refused", "no reply".
const char* QueryHowName(QueryAnswer::How how);

/// The procedure: detects the modem as a test starts, asks each command with
/// its own time-out, logs each reply or refusal, keeps the answers (and the
/// ATI3 reply as the identity) in the session, and copies the report.
Outcome QueryModem(Session& session);

}  // namespace modem

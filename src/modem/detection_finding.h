// What a detection that found no modem saw, in words a person can act on:
// whether anything came back and where CTS and DSR stood. The log keeps
// its own lines; this goes after the headline, in the status and the
// outcome, where the person looks once the test has ended.
#pragma once

#include <string>

namespace modem {

/// "no reply, CTS and DSR low: the modem is off or not connected", and the
/// like for a reply that was not OK and for lines that were up.
std::string DescribeNoModem(bool replied, bool cts, bool dsr);

}  // namespace modem

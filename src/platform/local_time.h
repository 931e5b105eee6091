// Local time as a report header shows it.
#pragma once

#include <ctime>
#include <string>

namespace platform {

/// "2024-05-01 14:03:07 +0200": `when` in local time with its offset from
/// UTC; empty when the system cannot convert it.
std::string LocalTimestamp(std::time_t when);

}  // namespace platform

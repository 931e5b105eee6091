// The C run-time of Windows writes a zone name for %z: the offset is worked
// out here instead, from the local time read back as UTC.
#include <cstdio>
#include <cstdlib>

#include "platform/local_time.h"

namespace platform {

std::string LocalTimestamp(std::time_t when) {
  char text[64] = "";
  std::tm local{};
  if (localtime_s(&local, &when) != 0) return {};
  std::tm copy = local;
  const std::time_t asUtc = _mkgmtime(&copy);
  if (asUtc == -1) return {};
  const long offset = static_cast<long>(asUtc - when) / 60;  // minutes east of UTC
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  std::snprintf(text + n, sizeof text - n, " %c%02ld%02ld", offset < 0 ? '-' : '+',
                std::labs(offset) / 60, std::labs(offset) % 60);
  return text;
}

}  // namespace platform

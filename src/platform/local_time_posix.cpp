/*
 * Formats a time through localtime_r and strftime, whose %z yields the numeric UTC offset.
 */
#include "platform/local_time.h"

namespace platform {

std::string LocalTimestamp(std::time_t when) {
  char text[64] = "";
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
  return text;
}

}  // namespace platform

// A secret written to a modem (the SIM's PIN, after "AT+CPIN=") is shown to
// nobody: whatever records or shows written bytes (the port trace, the
// status bar, the timeline) masks it. Each byte of the value, up to the
// line's end, becomes '*', so counts of bytes stay true.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

/// Masks secrets in a stream of written bytes that may come in pieces.
class SecretMask {
 public:
  void Apply(char* data, std::size_t size);

 private:
  std::size_t matched_ = 0;  // how much of "+CPIN=" the last bytes matched
  bool masking_ = false;     // inside a secret, until the line ends
  bool first_ = false;       // the next byte is the first after the "="
};

/// `text` with its secrets masked ("AT+CPIN=\"1234\"" -> "AT+CPIN=******").
std::string MaskSecrets(std::string text);

}  // namespace platform

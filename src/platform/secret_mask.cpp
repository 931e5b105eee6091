#include "platform/secret_mask.h"

#include <cctype>
#include <string_view>

namespace platform {

namespace {
// A +CPINR= read, a +CPIN? question and a +CPIN=? test carry no secret; a
// "?" right after the "=" ends the masking for the last.
constexpr std::string_view kSecretAfter = "+CPIN=";
}  // namespace

void SecretMask::Apply(char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const char c = data[i];
    if (masking_) {
      if (c == '\r' || c == '\n' || c == ';' || (c == '?' && first_)) {
        masking_ = false;
      } else {
        data[i] = '*';
      }
      first_ = false;
      continue;
    }
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == kSecretAfter[matched_]) {
      if (++matched_ == kSecretAfter.size()) masking_ = first_ = true, matched_ = 0;
    } else {
      matched_ = upper == kSecretAfter[0] ? 1 : 0;
    }
  }
}

std::string MaskSecrets(std::string text) {
  SecretMask mask;
  mask.Apply(text.data(), text.size());
  return text;
}

}  // namespace platform

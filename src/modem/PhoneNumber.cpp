#include "modem/PhoneNumber.h"

#include <cstdio>

namespace modem {

bool IsDialCharacter(char c) {
  if (c >= '0' && c <= '9') return true;
  if (c >= 'A' && c <= 'D') return true;
  for (const char allowed : std::string_view("*#+,;!@WwPpTt -().")) {
    if (c == allowed) return true;
  }
  return false;
}

std::string PhoneNumberError(std::string_view number) {
  for (std::size_t i = 0; i < number.size(); ++i) {
    const char c = number[i];
    if (IsDialCharacter(c)) continue;
    const auto byte = static_cast<unsigned char>(c);
    char shown[8];
    if (byte >= 0x20 && byte < 0x7f) {
      std::snprintf(shown, sizeof shown, "\"%c\"", c);
    } else {
      std::snprintf(shown, sizeof shown, "0x%02X", byte);
    }
    return "The phone number cannot be dialled: character " + std::to_string(i + 1) + " (" + shown +
           ") is not a dial character. Use digits, blanks and * # + , ; ! @ W P T A B C D - ( ) .";
  }
  return {};
}

}  // namespace modem

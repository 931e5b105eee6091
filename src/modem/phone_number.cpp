#include "modem/phone_number.h"

#include <cstdio>

namespace modem {

namespace {

// "S=n" dials stored number n: the "=" belongs to the S before it.
bool StoredNumberSign(std::string_view number, std::size_t i) {
  return number[i] == '=' && i > 0 && (number[i - 1] == 'S' || number[i - 1] == 's');
}

}  // namespace

bool IsDialCharacter(char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c >= 'A' && c <= 'D') || (c >= 'a' && c <= 'd')) return true;
  for (const char allowed : std::string_view("*#+,;!@$^>WwPpTtRrLlSs -().")) {
    if (c == allowed) return true;
  }
  return false;
}

std::string PhoneNumberError(std::string_view number) {
  for (std::size_t i = 0; i < number.size(); ++i) {
    const char c = number[i];
    if (IsDialCharacter(c) || StoredNumberSign(number, i)) continue;
    const auto byte = static_cast<unsigned char>(c);
    char shown[8];
    if (byte >= 0x20 && byte < 0x7f) {
      std::snprintf(shown, sizeof shown, "\"%c\"", c);
    } else {
      std::snprintf(shown, sizeof shown, "0x%02X", byte);
    }
    return "The phone number cannot be dialled: character " + std::to_string(i + 1) + " (" + shown +
           ") is not a dial character. Use digits, blanks, the tones A B C D, the modifiers "
           "* # + , ; ! @ $ ^ > W P T R L S=n, and - ( ) .";
  }
  return {};
}

}  // namespace modem

// TextToByte against a reference written straight from its rules: skip the
// blanks, an optional sign, an optional hexadecimal mark ("$", "x" or "X", or
// "0" followed by "x" or "X"), then nothing but digits of that base up to the
// end, the value within a signed 32-bit integer; the result is its low 8 bits,
// else 0. Both must give the same value, and neither may throw.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "modem/strings.h"

namespace {

// The value of `c` as a digit of `base`, or -1.
int Digit(char c, int base) {
  const std::string_view digits = "0123456789abcdef";
  const std::string_view upper = "0123456789ABCDEF";
  for (int d = 0; d < base; ++d) {
    if (c == digits[static_cast<std::size_t>(d)] || c == upper[static_cast<std::size_t>(d)])
      return d;
  }
  return -1;
}

std::uint8_t Reference(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;  // 1. leading blanks
  bool negative = false;                          // 2. sign
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;  // 3. hexadecimal mark
  const std::string_view rest = text.substr(i);
  if (rest.starts_with("$") || rest.starts_with("x") || rest.starts_with("X")) {
    base = 16;
    i += 1;
  } else if (rest.starts_with("0x") || rest.starts_with("0X")) {
    base = 16;
    i += 2;
  }
  const std::string_view digits = text.substr(i);
  if (digits.empty()) return 0;
  for (char c : digits) {
    if (Digit(c, base) < 0) return 0;  // 5. any other character
  }
  // 4. Leading zeros do not count; more significant digits than 2^31 has
  // cannot fit, and fewer are exact in 64 bits.
  std::size_t first = 0;
  while (first < digits.size() && digits[first] == '0') ++first;
  const std::string_view significant = digits.substr(first);
  if (significant.size() > (base == 10 ? 10u : 8u)) return 0;
  std::int64_t magnitude = 0;
  for (char c : significant) magnitude = magnitude * base + Digit(c, base);
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value < INT32_MIN || value > INT32_MAX) return 0;
  return static_cast<std::uint8_t>(((value % 256) + 256) % 256);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  bool threw = false;
  std::uint8_t got = 0;
  try {
    got = modem::TextToByte(text);
  } catch (...) {
    threw = true;
  }
  bool refThrew = false;
  std::uint8_t want = 0;
  try {
    want = Reference(text);
  } catch (...) {
    refThrew = true;
  }
  if (threw != refThrew || got != want) __builtin_trap();
  return 0;
}

#include "modem/strings.h"

#include <cstddef>

#include "classlib/object.h"

namespace modem {

std::string IntToText(std::int32_t value) { return std::to_string(value); }

std::string ByteToText(std::uint8_t value) { return IntToText(value); }

std::string BoolToText(bool value) { return value ? "True" : "False"; }

namespace {

int DigitValue(char c, bool hex) {
  if (c >= '0' && c <= '9') return c - '0';
  if (!hex) return -1;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::uint8_t TextToByte(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  bool hex = false;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i == text.size()) return 0;  // no digits
  // The magnitude may reach 2^31 for a negative value; anything beyond stops.
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i], hex);
    if (digit < 0) return 0;
    magnitude = magnitude * (hex ? 16 : 10) + digit;
    if (magnitude > kLimit) return 0;
  }
  if (!negative && magnitude == kLimit) return 0;
  const std::int64_t value = negative ? -magnitude : magnitude;
  return static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) & 0xFFu);
}

std::string StripControlChars(std::string_view text) {
  if (text.size() > 65535) throw classlib::ERangeError();
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 32) out += c;
  }
  return out;
}

std::string TrimLeadingSpaces(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return std::string(text);
}

std::string TrimTrailingSpaces(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

std::string TrimSpaces(std::string_view text) {
  return TrimTrailingSpaces(TrimLeadingSpaces(text));
}

std::string ByteToHex(std::uint8_t value) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

std::string TextToHex(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (char c : text) {
    out += ByteToHex(static_cast<std::uint8_t>(c));
    out += ' ';
  }
  return TrimSpaces(out);
}

}  // namespace modem

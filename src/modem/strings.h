// Small conversions between numbers, truth values and text, for building log
// lines and reading numbers out of modem replies. All pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace modem {

/// Decimal, "-" before a negative value, no leading zeros.
std::string IntToText(std::int32_t value);
/// "0" .. "255".
std::string ByteToText(std::uint8_t value);
/// "True" or "False".
std::string BoolToText(bool value);
/// The whole text as a number (blanks before it, a sign, decimal digits or
/// hexadecimal after "$", "x" or "0x"), reduced to its low 8 bits; 0 when the
/// text is not such a number or does not fit a signed 32-bit integer.
std::uint8_t TextToByte(std::string_view text);
/// The text without characters 0..31. More than 65535 characters raise
/// classlib::ERangeError.
std::string StripControlChars(std::string_view text);
/// Without leading blanks (code 32 only).
std::string TrimLeadingSpaces(std::string_view text);
/// Without trailing blanks (code 32 only).
std::string TrimTrailingSpaces(std::string_view text);
std::string TrimSpaces(std::string_view text);
/// Two upper-case hexadecimal digits, high half first.
std::string ByteToHex(std::uint8_t value);
/// Every character as ByteToHex, separated by single blanks.
std::string TextToHex(std::string_view text);

}  // namespace modem

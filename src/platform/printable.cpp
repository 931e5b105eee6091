// Text from outside made safe to show (printable.h).
#include <string>
#include <string_view>

#include "platform/printable.h"

namespace platform {

std::size_t Utf8Sequence(std::string_view text, char32_t* code) {
  if (text.empty()) return 0;
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  if (lead >= 0xE0 && lead <= 0xEF) length = 3;
  if (lead >= 0xF0 && lead <= 0xF4) length = 4;
  if (length == 0 || text.size() < length) return 0;
  char32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};  // shorter forms are overlong
  const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
  if (value < least[length] || value > 0x10FFFF || surrogate) return 0;
  if (code != nullptr) *code = value;
  return length;
}

namespace {

// The length of the well-formed UTF-8 sequence of a printable character
// (U+00A0 and above: below it are the C1 controls) at the start of `text`,
// or 0.
std::size_t PrintableUtf8(std::string_view text) {
  char32_t code = 0;
  const std::size_t length = Utf8Sequence(text, &code);
  return length > 0 && code >= 0xA0 ? length : 0;
}

// `text` starts with one of the bidirectional embeddings, overrides and
// isolates: printed, they reorder the text after them, so a name could read
// as something else.
bool BidiControl(std::string_view sequence) {
  if (sequence.size() < 3 || static_cast<unsigned char>(sequence[0]) != 0xE2) return false;
  const auto second = static_cast<unsigned char>(sequence[1]);
  const auto third = static_cast<unsigned char>(sequence[2]);
  if (second == 0x80) return third >= 0xAA && third <= 0xAE;  // U+202A..U+202E
  if (second == 0x81) return third >= 0xA6 && third <= 0xA9;  // U+2066..U+2069
  return false;
}

}  // namespace

std::string EscapeBidi(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::string_view sequence = text.substr(i, 3);
    if (!BidiControl(sequence)) {
      shown += text[i++];
      continue;
    }
    const unsigned code = 0x2000u | ((static_cast<unsigned char>(sequence[1]) & 0x3Fu) << 6) |
                          (static_cast<unsigned char>(sequence[2]) & 0x3Fu);
    shown += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) shown += kHex[(code >> shift) & 0x0F];
    i += 3;
  }
  return shown;
}

std::string Printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += text[i++];
    } else if (const std::size_t length = byte >= 0x80 ? PrintableUtf8(text.substr(i)) : 0) {
      shown += EscapeBidi(text.substr(i, length));
      i += length;
    } else {
      switch (byte) {
        case '\t':
          shown += "\\t";
          break;
        case '\n':
          shown += "\\n";
          break;
        case '\r':
          shown += "\\r";
          break;
        default:
          shown += "\\x";
          shown += kHex[byte >> 4];
          shown += kHex[byte & 0x0F];
      }
      ++i;
    }
  }
  return shown;
}

}  // namespace platform

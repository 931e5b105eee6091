#include "app/terminal_text.h"

namespace app {
namespace {

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::string TerminalLine(std::string_view line) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(line.size());
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && byte != '\t') {
      AppendUtf8(shown, 0x2400 + byte);
    } else if (byte == 0x7F) {
      AppendUtf8(shown, 0x2421);
    } else if (byte >= 0x80 && byte < 0xA0) {
      // No symbol exists for these, and a terminal may obey them as controls.
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0x0F];
    } else {
      AppendUtf8(shown, byte);
    }
  }
  return shown;
}

std::string TerminalText(std::string_view text) {
  std::string shown;
  for (;;) {
    const std::size_t end = text.find("\r\n");
    shown += TerminalLine(text.substr(0, end));
    if (end == std::string_view::npos) return shown;
    shown += "\r\n";
    text.remove_prefix(end + 2);
  }
}

}  // namespace app

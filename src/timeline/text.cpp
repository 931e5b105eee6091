#include "timeline/text.h"

#include <cstdint>

#include "platform/printable.h"

namespace timeline {

namespace {

// The length of the well-formed UTF-8 sequence of an XML character at `i`,
// or 0. Rejects overlong forms, surrogates, code points past U+10FFFF and
// the two non-characters U+FFFE and U+FFFF.
std::size_t SequenceAt(const std::string& text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t n = 0;
  std::uint32_t cp = 0, least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 1, cp = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 2, cp = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 3, cp = lead & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  if (i + n >= text.size()) return 0;
  for (std::size_t k = 1; k <= n; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (c & 0x3Fu);
  }
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE ||
      cp == 0xFFFF) {
    return 0;
  }
  return n + 1;
}

}  // namespace

std::string ValidText(const std::string& raw) {
  // A modem's reply reversed by an override must not read as another.
  const std::string text = platform::EscapeBidi(raw);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20) {
      out += c == '\t' ? ' ' : '?';
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (const std::size_t n = SequenceAt(text, i); n > 0) {
      out.append(text, i, n);
      i += n - 1;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

double TextWidth(const std::string& text, double fontPx) {
  std::size_t characters = 0;
  for (const char c : ValidText(text)) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++characters;
  }
  return static_cast<double>(characters) * kAdvanceEm * fontPx;
}

}  // namespace timeline

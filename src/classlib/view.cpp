#include "classlib/view.h"

namespace classlib::view {

std::u16string ShownLine(const std::string& line) {
  std::u16string shown;
  shown.reserve(line.size());
  for (const char c : line) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 && byte != '\t') {
      shown += static_cast<char16_t>(0x2400 + byte);
    } else if (byte == 0x7F) {
      shown += u'\u2421';
    } else {
      shown += static_cast<char16_t>(byte);
    }
  }
  return shown;
}

std::u16string FromLatin1(const std::string& text) {
  std::u16string wide;
  wide.reserve(text.size());
  for (const char c : text) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
  return wide;
}

std::string ToLatin1(const std::u16string& text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (const char16_t c : text) narrow += c < 0x100 ? static_cast<char>(c) : '?';
  return narrow;
}

std::u16string FromUtf8(const std::string& text) {
  std::u16string wide;
  wide.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int more = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    char32_t code = more == 0   ? lead
                    : more == 1 ? lead & 0x1Fu
                    : more == 2 ? lead & 0x0Fu
                                : lead & 0x07u;
    bool ok = more >= 0 && i + static_cast<std::size_t>(more) < text.size();
    for (int k = 1; ok && k <= more; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      ok = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3Fu);
    }
    if (!ok) {
      // Not UTF-8: the byte as Latin-1, so that nothing is lost from sight.
      wide += static_cast<char16_t>(lead);
      ++i;
      continue;
    }
    i += static_cast<std::size_t>(more) + 1;
    if (code >= 0x10000) {
      code -= 0x10000;
      wide += static_cast<char16_t>(0xD800 + (code >> 10));
      wide += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      wide += static_cast<char16_t>(code);
    }
  }
  return wide;
}

EditedText EditedLines(const TStrings& lines, const std::vector<std::u16string>& shown) {
  const std::size_t n = static_cast<std::size_t>(lines.Count()), m = shown.size();
  std::vector<std::u16string> before;
  before.reserve(n);
  for (const std::string& line : lines.Lines()) before.push_back(ShownLine(line));
  // What the person changed lies between the lines shown as they were at
  // the start and at the end.
  std::size_t head = 0, tail = 0;
  while (head < n && head < m && before[head] == shown[head]) ++head;
  while (tail < n - head && tail < m - head && before[n - 1 - tail] == shown[m - 1 - tail]) ++tail;

  EditedText edited;
  auto keep = [&](std::size_t i) {
    edited.lines.push_back(lines[static_cast<int>(i)]);
    edited.typed.push_back(lines.Typed(static_cast<int>(i)));
  };
  auto note = [&](const std::u16string& text) {
    edited.lines.push_back(ToLatin1(text));
    edited.typed.push_back(true);
  };
  for (std::size_t i = 0; i < head; ++i) keep(i);
  // One line of the program's, now with text before or after it: that text
  // is a note of its own, the line stays as the program wrote it.
  const std::size_t first = head, last = m - tail;  // the changed box lines
  const bool programLine = n - head - tail == 1 && !lines.Typed(static_cast<int>(head)) &&
                           !before[head].empty() && last > first;
  const std::u16string* line = programLine ? &before[head] : nullptr;
  if (line != nullptr && shown[first].size() > line->size() &&
      shown[first].compare(0, line->size(), *line) == 0) {
    keep(head);
    note(shown[first].substr(line->size()));
    edited.breakAt = EditedText::Break{static_cast<int>(first), static_cast<int>(line->size())};
    for (std::size_t i = first + 1; i < last; ++i) note(shown[i]);
  } else if (line != nullptr && shown[last - 1].size() > line->size() &&
             shown[last - 1].compare(shown[last - 1].size() - line->size(), line->size(), *line) ==
                 0) {
    const std::size_t cut = shown[last - 1].size() - line->size();
    for (std::size_t i = first; i + 1 < last; ++i) note(shown[i]);
    note(shown[last - 1].substr(0, cut));
    keep(head);
    edited.breakAt = EditedText::Break{static_cast<int>(last - 1), static_cast<int>(cut)};
  } else {
    for (std::size_t i = first; i < last; ++i) note(shown[i]);
  }
  for (std::size_t i = n - tail; i < n; ++i) keep(i);
  if (edited.lines.size() == 1 && edited.lines.front().empty() && n == 0) {
    edited.lines.clear();
    edited.typed.clear();
  }
  return edited;
}

std::optional<std::uint32_t> ToneColour(TStatusBar::TTone tone) {
  switch (tone) {
    case TStatusBar::TTone::Good:
      return 0x1a7f37;
    case TStatusBar::TTone::Bad:
      return 0xcf222e;
    case TStatusBar::TTone::Attention:
      return 0x9a6700;
    case TStatusBar::TTone::Info:
      return 0x0969da;
    case TStatusBar::TTone::Plain:
      break;
  }
  return std::nullopt;
}

std::vector<StatusPiece> StatusPieces(const std::string& utf8) {
  using Kind = StatusPiece::Kind;
  std::vector<StatusPiece> pieces;
  for (const char16_t c : FromUtf8(utf8)) {
    Kind kind = Kind::Text;
    if (c == u'\u2714') kind = Kind::Check;
    if (c == u'\u2718') kind = Kind::Cross;
    if (c == u'\u25a0') kind = Kind::Square;
    if (c == u'\u26a0') kind = Kind::Warning;
    if (c == u'\u2139') kind = Kind::Info;
    if (c == u'\u2502') kind = Kind::Divider;
    if (kind != Kind::Text) {
      pieces.push_back({kind, {}});
    } else if (!pieces.empty() && pieces.back().kind == Kind::Text) {
      pieces.back().text += c;
    } else {
      pieces.push_back({Kind::Text, std::u16string(1, c)});
    }
  }
  return pieces;
}

std::string Title(const TForm& form) {
  std::string title;
  for (const char c : form.Caption) {
    // The caption is Latin-1.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      title += c;
    } else {
      title += static_cast<char>(0xC0 | (byte >> 6));
      title += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  if (!form.TitleDetail.empty()) title += " \u2013 " + form.TitleDetail;
  return title;
}

std::string FittedTitle(const TForm& form, const std::function<bool(const std::string&)>& fits) {
  const std::string whole = Title(form);
  if (fits(whole)) return whole;
  const std::string dash = " \u2013 ";
  const std::string& detail = form.TitleDetail;
  const std::size_t cut = detail.find(dash);
  if (cut == std::string::npos) return whole;
  const std::string caption = whole.substr(0, whole.size() - detail.size() - dash.size());
  const std::string port = detail.substr(0, cut);
  const std::string state = detail.substr(cut + dash.size());
  const std::string com = port.substr(0, port.find(" ("));
  const std::string word = state.substr(0, state.find(dash));
  std::string shorter = caption;
  for (const std::string& candidate :
       {caption + dash + com + dash + state, caption + dash + state, caption + dash + word}) {
    shorter = candidate;
    if (fits(shorter)) break;
  }
  return shorter;
}

std::string LightText(const TStatusBar::TLight& light) {
  const char* mark = light.State > 0 ? "\u25CF" : light.State == 0 ? "\u25CB" : "\u00B7";
  return std::string(mark) + " " + light.Name;
}

std::string LightTip(const TStatusBar::TLight& light) {
  return light.Name + (light.State > 0 ? " high" : light.State == 0 ? " low" : " not known yet");
}

std::vector<std::optional<Rect>> Arrange(const std::vector<TControl*>& controls, Rect area) {
  std::vector<std::optional<Rect>> places(controls.size());
  int left = area.x, top = area.y, right = area.x + area.width, bottom = area.y + area.height;
  std::vector<std::size_t> client;
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const TControl& control = *controls[i];
    if (!control.Visible) continue;
    switch (control.Align) {
      case TAlign::alTop:
        places[i] = Rect{left, top, right - left, control.Height};
        top += control.Height;
        break;
      case TAlign::alBottom:
        places[i] = Rect{left, bottom - control.Height, right - left, control.Height};
        bottom -= control.Height;
        break;
      case TAlign::alLeft:
        places[i] = Rect{left, top, control.Width, bottom - top};
        left += control.Width;
        break;
      case TAlign::alRight:
        places[i] = Rect{right - control.Width, top, control.Width, bottom - top};
        right -= control.Width;
        break;
      case TAlign::alClient:
        client.push_back(i);
        break;
      case TAlign::alNone:
        places[i] = Rect{control.Left, control.Top, control.Width, control.Height};
        break;
    }
  }
  for (const std::size_t i : client) places[i] = Rect{left, top, right - left, bottom - top};
  return places;
}

Rect ClientSize(const TForm& form) {
  int width = 0, height = 0;
  bool hasClient = false;
  for (const TControl* control : form.Controls) {
    switch (control->Align) {
      case TAlign::alClient:
        hasClient = control->Width > 0 && control->Height > 0;
        width += control->Width;
        height += control->Height;
        break;
      case TAlign::alTop:
      case TAlign::alBottom:
        height += control->Height;
        break;
      case TAlign::alLeft:
      case TAlign::alRight:
        width += control->Width;
        break;
      case TAlign::alNone:
        break;
    }
  }
  if (hasClient) return {0, 0, width, height};
  return {0, 0, form.Width, form.Height};
}

}  // namespace classlib::view

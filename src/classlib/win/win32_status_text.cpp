// The Win32 back end's top status row painted by us: the desktop's font
// (Tahoma under Wine, often Segoe UI on Windows) may lack the outcome's marks
// ("✔", "⚠", ...), so they are drawn as shapes; and an outcome's words take
// its colour, bold, as in the Qt window. The row keeps its text, so that it
// reads back as the status control's own. Main thread only.
#include <algorithm>
#include <string>
#include <vector>

#include "classlib/win/win32_backend_p.h"  // last

namespace classlib {

using namespace win32;

namespace {

constexpr UINT_PTR kStatusTextSubclass = 1;

COLORREF AsColorRef(std::uint32_t rgb) {
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// A mark in the square `box`, in the text's colour.
void DrawMark(HDC dc, view::StatusPiece::Kind kind, const RECT& box, COLORREF colour) {
  using Kind = view::StatusPiece::Kind;
  const int size = box.right - box.left;
  const int stroke = std::max(2, size / 6);
  HPEN pen = CreatePen(PS_SOLID, stroke, colour);
  HBRUSH brush = CreateSolidBrush(colour);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  const auto at = [&box, size](int x, int y) {  // in eighths of the box
    return POINT{box.left + x * size / 8, box.top + y * size / 8};
  };
  switch (kind) {
    case Kind::Check: {
      const POINT tick[] = {at(1, 4), at(3, 6), at(7, 1)};
      Polyline(dc, tick, 3);
      break;
    }
    case Kind::Cross: {
      const POINT one[] = {at(1, 1), at(7, 7)}, other[] = {at(7, 1), at(1, 7)};
      Polyline(dc, one, 2);
      Polyline(dc, other, 2);
      break;
    }
    case Kind::Square: {
      const POINT corner = at(1, 1), end = at(7, 7);
      Rectangle(dc, corner.x, corner.y, end.x, end.y);
      break;
    }
    case Kind::Warning: {
      // A filled triangle; the "!" in the row's background shows through.
      const POINT triangle[] = {at(4, 0), at(8, 8), at(0, 8)};
      SelectObject(dc, GetStockObject(NULL_PEN));
      Polygon(dc, triangle, 3);
      HPEN gap = CreatePen(PS_SOLID, std::max(1, size / 8), GetSysColor(COLOR_BTNFACE));
      SelectObject(dc, gap);
      const POINT bar[] = {at(4, 3), at(4, 5)}, dot[] = {at(4, 6), at(4, 7)};
      Polyline(dc, bar, 2);
      Polyline(dc, dot, 2);
      SelectObject(dc, pen);
      DeleteObject(gap);
      break;
    }
    case Kind::Info: {
      // A filled disc; the "i" in the row's background shows through.
      SelectObject(dc, GetStockObject(NULL_PEN));
      const POINT corner = at(0, 0), end = at(8, 8);
      Ellipse(dc, corner.x, corner.y, end.x, end.y);
      HPEN gap = CreatePen(PS_SOLID, std::max(1, size / 8), GetSysColor(COLOR_BTNFACE));
      SelectObject(dc, gap);
      const POINT dot[] = {at(4, 2), at(4, 2)}, bar[] = {at(4, 4), at(4, 6)};
      Polyline(dc, dot, 2);
      Polyline(dc, bar, 2);
      SelectObject(dc, pen);
      DeleteObject(gap);
      break;
    }
    case Kind::Divider: {
      const POINT line[] = {at(4, -1), at(4, 9)};
      HPEN thin = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_GRAYTEXT));
      SelectObject(dc, thin);
      Polyline(dc, line, 2);
      SelectObject(dc, pen);
      DeleteObject(thin);
      break;
    }
    case Kind::Text:
      break;
  }
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(brush);
  DeleteObject(pen);
}

}  // namespace

void Win32Backend::Impl::PaintStatusText(HDC dc, const RECT& area) {
  FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
  if (statusBar == nullptr || statusBar->Panels.empty()) return;
  const std::optional<std::uint32_t> tone = view::ToneColour(statusBar->Tone);
  const COLORREF colour = tone ? AsColorRef(*tone) : GetSysColor(COLOR_BTNTEXT);
  HGDIOBJ oldFont = SelectObject(dc, tone && boldFont != nullptr ? boldFont : font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, colour);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  const int mark = std::max(8, static_cast<int>(metrics.tmAscent) * 4 / 5);
  const int height = area.bottom - area.top;
  // Too long for the row: each run of text gives up room in proportion to
  // its length, and loses its middle, so that a run's end (the time left,
  // the base's side) stays in view.
  const std::vector<view::StatusPiece> pieces = view::StatusPieces(statusBar->Panels.back());
  std::vector<int> widths;
  int marks = 0, texts = 0;
  for (const view::StatusPiece& piece : pieces) {
    if (piece.kind != view::StatusPiece::Kind::Text) {
      widths.push_back(mark);
      marks += mark;
      continue;
    }
    const std::wstring text = Wide(piece.text);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    widths.push_back(size.cx);
    texts += size.cx;
  }
  const int room = std::max(0, static_cast<int>(area.right - area.left) - 6 - marks);
  int x = area.left + 4;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const view::StatusPiece& piece = pieces[i];
    if (x >= area.right) break;
    if (piece.kind == view::StatusPiece::Kind::Text) {
      const int width = texts <= room ? widths[i] : widths[i] * room / std::max(1, texts);
      std::wstring text = Wide(piece.text);
      RECT place{x, area.top, std::min<LONG>(x + width, area.right - 2), area.bottom};
      DrawTextW(dc, text.data(), static_cast<int>(text.size()), &place,
                DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_PATH_ELLIPSIS);
      x += width;
    } else {
      const int top = area.top + (height - mark) / 2;
      DrawMark(dc, piece.kind, RECT{x, top, x + mark, top + mark}, colour);
      x += mark;
    }
  }
  SelectObject(dc, oldFont);
}

LRESULT CALLBACK Win32Backend::Impl::StatusTextProc(HWND hwnd, UINT msg, WPARAM wParam,
                                                    LPARAM lParam, UINT_PTR, DWORD_PTR data) {
  auto* impl = reinterpret_cast<Impl*>(data);
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      HDC dc = BeginPaint(hwnd, &paint);
      RECT area{};
      GetClientRect(hwnd, &area);
      impl->PaintStatusText(dc, area);
      EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_PRINTCLIENT: {
      RECT area{};
      GetClientRect(hwnd, &area);
      impl->PaintStatusText(reinterpret_cast<HDC>(wParam), area);
      return 0;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(hwnd, &StatusTextProc, kStatusTextSubclass);
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, msg, wParam, lParam);
}

void Win32Backend::Impl::PaintStatusTextOurselves() {
  if (boldFont == nullptr) {
    LOGFONTW look{};
    if (GetObjectW(font, sizeof(look), &look) != 0) {
      look.lfWeight = FW_BOLD;
      boldFont = CreateFontIndirectW(&look);
    }
  }
  SetWindowSubclass(status.text, &StatusTextProc, kStatusTextSubclass,
                    reinterpret_cast<DWORD_PTR>(this));
}

}  // namespace classlib

// The Win32 back end's status bar: the form's TStatusBar in two rows (what
// the test is doing; the other panels and the lights, drawn by us), and the
// window's least size that keeps the lower row whole. Main thread only.
#include <algorithm>
#include <string>
#include <vector>

#include "classlib/win/win32_backend_p.h"  // last

namespace classlib {

using namespace win32;

namespace {

constexpr int kLightWidth = 64;
constexpr int kPanelMargin = 16;

}  // namespace

void Win32Backend::Impl::MakeStatusBar(TStatusBar* bar) {
  statusBar = bar;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  status.text =
      CreateWindowExW(0, STATUSCLASSNAMEW, nullptr,
                      WS_CHILD | WS_VISIBLE | CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER, 0,
                      0, 0, 0, window, nullptr, instance, nullptr);
  const int whole = -1;  // one part across the row
  SendMessageW(status.text, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(&whole));
  status.bar = CreateWindowExW(
      0, STATUSCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0, window,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusBarId)), instance, nullptr);
  for (HWND row : {status.text, status.bar}) {
    SendMessageW(row, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  PaintStatusTextOurselves();
  ShowStatus();
}

// The last panel on the top row; the other panels, then the lights below.
void Win32Backend::Impl::ShowStatus() {
  if (status.bar == nullptr || statusBar == nullptr) return;
  const std::size_t panels = statusBar->Panels.size();
  const std::size_t lower = panels > 0 ? panels - 1 : 0;
  const int lights = static_cast<int>(statusBar->Lights.size());
  std::vector<int> edges;
  int used = 0;
  for (std::size_t i = 0; i < lower; ++i) {
    used += TextSize(status.bar, font, FromUtf8(statusBar->Panels[i])).cx + kPanelMargin;
    edges.push_back(used);
  }
  for (int i = 0; i < lights; ++i) edges.push_back(used + (i + 1) * kLightWidth);
  if (edges.empty()) edges.push_back(-1);
  edges.back() = -1;
  SendMessageW(status.bar, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
  for (std::size_t i = 0; i < lower; ++i) {
    const std::wstring text = FromUtf8(statusBar->Panels[i]);
    SendMessageW(status.bar, SB_SETTEXTW, static_cast<WPARAM>(i),
                 reinterpret_cast<LPARAM>(text.c_str()));
  }
  for (int i = 0; i < lights; ++i) {
    SendMessageW(status.bar, SB_SETTEXTW, (lower + static_cast<std::size_t>(i)) | SBT_OWNERDRAW,
                 static_cast<LPARAM>(i));
  }
  const std::wstring doing = panels > 0 ? FromUtf8(statusBar->Panels.back()) : std::wstring();
  SendMessageW(status.text, SB_SETTEXTW, SBT_NOBORDERS, reinterpret_cast<LPARAM>(doing.c_str()));
  InvalidateRect(status.text, nullptr, TRUE);
  InvalidateRect(status.bar, nullptr, TRUE);
}

// A light: a filled disc when high, a ring when low, a dot when not known
// yet, so that the state reads without its colour.
void Win32Backend::Impl::DrawLight(const DRAWITEMSTRUCT& draw) {
  const auto index = static_cast<std::size_t>(draw.itemData);
  if (statusBar == nullptr || index >= statusBar->Lights.size()) return;
  const TStatusBar::TLight& light = statusBar->Lights[index];
  const COLORREF colour = light.State > 0 ? RGB(0x1a, 0x7f, 0x37) : RGB(0x6e, 0x77, 0x81);
  const RECT& area = draw.rcItem;
  const int height = area.bottom - area.top;
  const int diameter = std::max(6, height / 2);
  const int left = area.left + 4;
  const int top = area.top + (height - diameter) / 2;
  HPEN pen = CreatePen(PS_SOLID, 2, colour);
  HBRUSH brush = CreateSolidBrush(colour);
  HGDIOBJ oldPen = SelectObject(draw.hDC, pen);
  HGDIOBJ oldBrush = SelectObject(
      draw.hDC, light.State > 0 ? static_cast<HGDIOBJ>(brush) : GetStockObject(HOLLOW_BRUSH));
  if (light.State < 0) {
    SelectObject(draw.hDC, brush);
    const int dot = std::max(2, diameter / 4);
    const int cx = left + diameter / 2, cy = top + diameter / 2;
    Ellipse(draw.hDC, cx - dot, cy - dot, cx + dot, cy + dot);
  } else {
    Ellipse(draw.hDC, left + 1, top + 1, left + diameter, top + diameter);
  }
  SelectObject(draw.hDC, oldBrush);
  SelectObject(draw.hDC, oldPen);
  DeleteObject(brush);
  DeleteObject(pen);
  RECT text = area;
  text.left = left + diameter + 4;
  const std::wstring name = FromLatin1(light.Name);
  SetBkMode(draw.hDC, TRANSPARENT);
  SetTextColor(draw.hDC, light.State > 0 ? colour : GetSysColor(COLOR_GRAYTEXT));
  HGDIOBJ oldFont = SelectObject(draw.hDC, font);
  DrawTextW(draw.hDC, name.c_str(), static_cast<int>(name.size()), &text,
            DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
  SelectObject(draw.hDC, oldFont);
}

// The window never gets smaller than its status bar's lower row (the
// port and the six lights) and a few lines of the log.
void Win32Backend::Impl::MinimumSize(MINMAXINFO& info) const {
  if (statusBar == nullptr || status.bar == nullptr) return;
  int width = 2 * kPanelMargin;
  for (std::size_t i = 0; i + 1 < statusBar->Panels.size(); ++i) {
    width += TextSize(status.bar, font, FromUtf8(statusBar->Panels[i])).cx + kPanelMargin;
  }
  width += static_cast<int>(statusBar->Lights.size()) * kLightWidth;
  RECT bar{};
  GetWindowRect(status.bar, &bar);
  const int lines = 3 * TextSize(status.bar, font, L"Xy").cy + 12;
  RECT frame{0, 0, width, 2 * (bar.bottom - bar.top) + lines};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), TRUE, 0);
  info.ptMinTrackSize.x = std::max<LONG>(info.ptMinTrackSize.x, frame.right - frame.left);
  info.ptMinTrackSize.y = std::max<LONG>(info.ptMinTrackSize.y, frame.bottom - frame.top);
}

void Win32Backend::StatusBarChanged(TStatusBar* bar) {
  if (bar == impl_->statusBar) impl_->ShowStatus();
}

void* Win32Backend::StatusTextHandle() const { return impl_->status.text; }
void* Win32Backend::StatusBarHandle() const { return impl_->status.bar; }

}  // namespace classlib

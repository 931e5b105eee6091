// The timer of the main thread.
#include "classlib/timer.h"

#include "classlib/internal.h"

namespace classlib {

namespace {
constexpr win::UINT_PTR kTimerId = 1;
}

TTimer::TTimer() {
  window_ = win::CreateMessageWindow(&TTimer::WndProc, this);
  Restart();
}

TTimer::~TTimer() {
  if (window_ == nullptr) return;
  win::KillTimer(window_, kTimerId);
  win::DestroyWindow(window_);
}

void TTimer::SetEnabled(bool value) {
  enabled_ = value;
  Restart();
}

void TTimer::SetInterval(unsigned ms) {
  interval_ = ms;
  Restart();
}

void TTimer::Restart() {
  if (window_ == nullptr) return;
  win::KillTimer(window_, kTimerId);
  if (enabled_ && interval_ > 0) win::SetTimer(window_, kTimerId, interval_, nullptr);
}

win::LRESULT TTimer::WndProc(win::HWND window, win::UINT msg, win::WPARAM wParam,
                             win::LPARAM lParam) {
  if (msg != win::WM_TIMER) return win::DefWindowProcA(window, msg, wParam, lParam);
  auto* timer = static_cast<TTimer*>(win::GetWindowUserData(window));
  // A disabled timer never fires, even with a WM_TIMER already on its way.
  if (timer == nullptr || !timer->enabled_ || timer->interval_ == 0 || !timer->OnTimer) return 0;
  try {
    timer->OnTimer(timer);
  } catch (...) {
    detail::HandleCurrentException();
  }
  return 0;
}

}  // namespace classlib

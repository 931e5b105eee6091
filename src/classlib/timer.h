// The timer of the main thread.
#pragma once

#include "classlib/object.h"
#include "platform/win32.h"

namespace classlib {

/// A timer of the thread that made it (the main thread): after Interval ms,
/// and again every Interval ms while Enabled, OnTimer runs when that thread
/// processes messages. Setting Enabled or Interval (to any value, also the
/// one it has) restarts the count. Interval 0 stops it: a timer without an
/// interval never fires. Main thread only.
class TTimer : public TObject {
 public:
  TTimer();
  ~TTimer() override;
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned ms);
  TNotifyEvent OnTimer;

 private:
  static win::LRESULT WndProc(win::HWND window, win::UINT msg, win::WPARAM wParam,
                              win::LPARAM lParam);
  void Restart();
  win::HWND window_ = nullptr;
  bool enabled_ = true;
  unsigned interval_ = 1000;
};

}  // namespace classlib

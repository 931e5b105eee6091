// The Win32 back end's pump: the platform's message queue served from
// inside the system's loops through the hidden wake window, the main loop's
// dispatch and its waits. Main thread only.
#include <algorithm>

#include "classlib/signals.h"
#include "platform/queue.h"

#include "classlib/win/win32_backend_p.h"  // last

namespace classlib {

using namespace win32;

// ---- the platform queue ----

void Win32Backend::Impl::Serve() {
  posted = false;  // first: a message arriving meanwhile posts a new wake
  try {
    detail::DispatchPlatformMessages();
  } catch (...) {
    detail::HandleCurrentException();
  }
  if (Application->Terminated()) {
    CloseModalsForQuit();
    CloseOpenBoxes();
    // A menu held open (a wait served inside its loop) ends too: Exit
    // ends the run whatever the menu state.
    EndMenu();
  }
  // Keep a system timer on the next platform timer, so that timers fire in
  // any loop; never 0 ms, which would spin on a timer the queue holds back.
  const win::DWORD delay = platform::NextTimerDelay();
  if (delay == INFINITE) {
    KillTimer(wake, kPlatformTimer);
  } else {
    SetTimer(wake, kPlatformTimer, std::max<UINT>(1, std::min<win::DWORD>(delay, 0x7FFFFFFF)),
             nullptr);
  }
}

LRESULT CALLBACK Win32Backend::Impl::WakeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* impl = reinterpret_cast<Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (impl != nullptr && (msg == kWakeMessage || (msg == WM_TIMER && wParam == kPlatformTimer))) {
    impl->Serve();
    return 0;
  }
  if (impl != nullptr && msg == kBoxDoneMessage) {
    impl->ThreadBoxDone(static_cast<unsigned>(wParam));
    return 0;
  }
  if (impl != nullptr && msg == WM_TIMER && wParam == kCloseBoxesTimer) {
    impl->CloseOpenBoxes();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---- the main loop ----

void Win32Backend::Impl::Dispatch(MSG& msg) {
  if (!openInputs.empty() && InputBoxKey(msg)) return;
  if (msg.message == WM_SYSKEYDOWN && msg.wParam == VK_MENU) altUsed = false;
  if (msg.message == WM_SYSKEYUP && msg.wParam == VK_MENU && altUsed) {
    // The system's menu mode would start here, as it never saw the key the
    // accelerator took; the menu then held the running test's wait.
    altUsed = false;
    return;
  }
  if (accelerators != nullptr && window != nullptr &&
      TranslateAcceleratorW(window, accelerators, &msg)) {
    if (msg.message == WM_SYSKEYDOWN) altUsed = true;
    return;
  }
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}

void Win32Backend::ProcessBackendEvents() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      Application->Terminate();
      break;
    }
    impl_->Dispatch(msg);
  }
  Sync();
}

// Sleeps until a message of the system's queue (a wake from the platform,
// the platform timer we keep armed, input) or our own limit.
void Win32Backend::WaitForWork(win::DWORD maxMs) {
  constexpr win::DWORD kStopSignalPollMs = 50;
  if (NoticeStopSignal()) return;
  if (StopSignalsWatched() && maxMs > kStopSignalPollMs) maxMs = kStopSignalPollMs;
  maxMs = std::min(maxMs, platform::NextTimerDelay());
  MsgWaitForMultipleObjectsEx(0, nullptr, maxMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

}  // namespace classlib

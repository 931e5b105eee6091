// Hidden utility windows whose procedure is a function.
#include "classlib/hidden_window.h"

#include <utility>

#include "classlib/internal.h"

namespace classlib {

namespace {

struct WndMethodBox {
  TWndMethod method;
  int depth = 0;          // calls of `method` running now (it may nest)
  bool released = false;  // DeallocateHWnd ran inside `method`: free on the way out
};

win::LRESULT MethodWndProc(win::HWND window, win::UINT msg, win::WPARAM wParam,
                           win::LPARAM lParam) {
  auto* box = static_cast<WndMethodBox*>(win::GetWindowUserData(window));
  if (box == nullptr || box->released || !box->method) {
    return win::DefWindowProcA(window, msg, wParam, lParam);
  }
  win::LRESULT result = 0;
  ++box->depth;
  try {
    result = box->method(msg, wParam, lParam);
  } catch (...) {
    detail::HandleCurrentException();
  }
  if (--box->depth == 0 && box->released) delete box;
  return result;
}

}  // namespace

win::HWND AllocateHWnd(TWndMethod method) {
  auto* box = new WndMethodBox{std::move(method)};
  win::HWND window = win::CreateMessageWindow(&MethodWndProc, box);
  if (window == nullptr) delete box;
  return window;
}

void DeallocateHWnd(win::HWND window) {
  if (window == nullptr) return;
  auto* box = static_cast<WndMethodBox*>(win::GetWindowUserData(window));
  win::DestroyWindow(window);
  if (box == nullptr) return;
  if (box->depth > 0) {
    box->released = true;
  } else {
    delete box;
  }
}

}  // namespace classlib

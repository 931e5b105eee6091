// The Win32 back end: the window itself (made from the form, laid out by
// Align, titled, its procedure), the clipboard, and the program's start-up.
// Main thread only, except the wake hook. The window's parts have files of
// their own (win32_backend_p.h).
#include "classlib/win/win32_backend.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "classlib/signals.h"
#include "platform/queue.h"

#include "classlib/win/win32_backend_p.h"  // last

namespace classlib {

using namespace win32;

namespace {

HFONT MessageFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
    if (HFONT font = CreateFontIndirectW(&metrics.lfMessageFont)) return font;
  }
  return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

}  // namespace

// ---- layout ----

void Win32Backend::Impl::Layout() {
  if (window == nullptr) return;
  RECT client{};
  GetClientRect(window, &client);
  int statusHeight = 0;
  if (status.bar != nullptr) {
    SendMessageW(status.bar, WM_SIZE, 0, 0);
    RECT bar{};
    GetWindowRect(status.bar, &bar);
    const int row = bar.bottom - bar.top;
    MoveWindow(status.text, 0, client.bottom - 2 * row, client.right, row, TRUE);
    statusHeight = 2 * row;
    ShowStatus();
  }
  std::vector<TControl*> controls;
  for (const auto& [control, child] : children) controls.push_back(control);
  const auto places =
      view::Arrange(controls, {0, 0, static_cast<int>(client.right),
                               std::max(0, static_cast<int>(client.bottom) - statusHeight)});
  for (std::size_t i = 0; i < children.size(); ++i) {
    HWND child = children[i].second;
    ShowWindow(child, places[i] ? SW_SHOW : SW_HIDE);
    if (places[i]) {
      MoveWindow(child, places[i]->x, places[i]->y, places[i]->width, places[i]->height, TRUE);
    }
  }
}

LRESULT CALLBACK Win32Backend::Impl::FormProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    const auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* impl = reinterpret_cast<Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (impl == nullptr || impl->window != hwnd) return DefWindowProcW(hwnd, msg, wParam, lParam);
  // Handlers run from here: nothing may unwind through the system.
  try {
    switch (msg) {
      case WM_COMMAND:
        if (lParam == 0) {
          impl->Command(LOWORD(wParam));
        } else if (HIWORD(wParam) == EN_CHANGE) {
          impl->EditChanged(reinterpret_cast<HWND>(lParam));
        }
        return 0;
      case WM_INITMENUPOPUP:
        // Handlers change checks and states at any time; show them as they are.
        impl->SyncItems();
        return 0;
      case WM_MENUSELECT:
        impl->MenuSelected(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HMENU>(lParam));
        break;
      case WM_EXITMENULOOP:
        impl->barItem = -1;
        break;
      case WM_SIZE:
        impl->Layout();
        return 0;
      case WM_DRAWITEM: {
        const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (draw->CtlID == kStatusBarId) impl->DrawLight(*draw);
        return TRUE;
      }
      case WM_SETFOCUS:
        if (!impl->memos.empty()) SetFocus(impl->memos.begin()->second.edit);
        return 0;
      case WM_CLOSE:
        impl->form->Close();
        return 0;
      case WM_SYSCOMMAND:
        // No menu mode once Exit was chosen: nothing would end it.
        if ((wParam & 0xFFF0) == SC_KEYMENU && Application->Terminated()) return 0;
        break;
      case WM_GETMINMAXINFO:
        impl->MinimumSize(*reinterpret_cast<MINMAXINFO*>(lParam));
        return 0;
      default:
        break;
    }
  } catch (...) {
    detail::HandleCurrentException();
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

std::wstring Win32Backend::Impl::Title() const { return FromUtf8(view::Title(*form)); }

void Win32Backend::Impl::SyncTitle() {
  if (const std::wstring now = Title(); now != title) {
    title = now;
    SetWindowTextW(window, title.c_str());
  }
}

// ---- Win32Backend ----

Win32Backend::Win32Backend() : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->thread = win::GetCurrentThreadId();
  HINSTANCE instance = GetModuleHandleW(nullptr);
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  WNDCLASSEXW wakeClass{};
  wakeClass.cbSize = sizeof(wakeClass);
  wakeClass.lpfnWndProc = &Impl::WakeProc;
  wakeClass.hInstance = instance;
  wakeClass.lpszClassName = kWakeClass;
  RegisterClassExW(&wakeClass);
  WNDCLASSEXW formClass{};
  formClass.cbSize = sizeof(formClass);
  formClass.lpfnWndProc = &Impl::FormProc;
  formClass.hInstance = instance;
  formClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
  formClass.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));      // the application's
  formClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  formClass.lpszClassName = kFormClass;
  RegisterClassExW(&formClass);
  WNDCLASSEXW inputClass = formClass;
  inputClass.lpfnWndProc = &Impl::InputProc;
  inputClass.hIcon = nullptr;
  inputClass.lpszClassName = kInputClass;
  RegisterClassExW(&inputClass);
  impl_->font = MessageFont();

  impl_->wake =
      CreateWindowExW(0, kWakeClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  if (impl_->wake == nullptr) throw std::runtime_error("cannot create the window's wake-up window");
  SetWindowLongPtrW(impl_->wake, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl_.get()));
  Impl* impl = impl_.get();
  platform::SetQueueWakeHook(impl_->thread, [impl] {
    if (!impl->posted.exchange(true)) PostMessageW(impl->wake, kWakeMessage, 0, 0);
  });
  PostMessageW(impl_->wake, kWakeMessage, 0, 0);  // arms the timer for timers set before
}

Win32Backend::~Win32Backend() {
  // After this returns the platform never calls the hook again.
  platform::SetQueueWakeHook(impl_->thread, {});
  CloseMainForm();
  DestroyWindow(impl_->wake);
  if (impl_->font != nullptr) DeleteObject(impl_->font);
  if (impl_->boldFont != nullptr) DeleteObject(impl_->boldFont);
}

void Win32Backend::SetClipboardText(const std::string& text) {
  // CR LF stays as it is: the report is the memo's text.
  const std::wstring wide = FromLatin1(text);
  if (!OpenClipboard(impl_->window != nullptr ? impl_->window : impl_->wake)) return;
  EmptyClipboard();
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t))) {
    if (void* data = GlobalLock(memory)) {
      std::memcpy(data, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
      GlobalUnlock(memory);
      if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
    } else {
      GlobalFree(memory);
    }
  }
  CloseClipboard();
}

std::string Win32Backend::ClipboardText() {
  std::string text;
  if (!OpenClipboard(impl_->window != nullptr ? impl_->window : impl_->wake)) return text;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
      text = ToLatin1(wide);
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

void Win32Backend::ShowMainForm(TForm* form) {
  if (form == nullptr) return;
  Impl& impl = *impl_;
  if (form != impl.form || impl.window == nullptr) {
    CloseMainForm();
    impl.form = form;
    impl.title = impl.Title();
    const DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    impl.window =
        CreateWindowExW(0, kFormClass, impl.title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT, 640,
                        480, nullptr, nullptr, GetModuleHandleW(nullptr), impl_.get());
    if (impl.window == nullptr) throw std::runtime_error("cannot create the window");
    if (!form->IconName.empty()) {
      // The program's icon resource has the form's icon name.
      const std::wstring name = FromLatin1(form->IconName);
      HINSTANCE instance = GetModuleHandleW(nullptr);
      for (const auto& [which, size] :
           {std::pair{ICON_BIG, SM_CXICON}, {ICON_SMALL, SM_CXSMICON}}) {
        const int pixels = GetSystemMetrics(size);
        if (HANDLE icon =
                LoadImageW(instance, name.c_str(), IMAGE_ICON, pixels, pixels, LR_SHARED)) {
          SendMessageW(impl.window, WM_SETICON, static_cast<WPARAM>(which),
                       reinterpret_cast<LPARAM>(icon));
        }
      }
    }
    impl.BuildMenuBar();
    int id = kFirstEditId;
    for (TControl* control : form->Controls) {
      if (auto* bar = dynamic_cast<TStatusBar*>(control)) {
        impl.MakeStatusBar(bar);
        continue;
      }
      auto* memo = dynamic_cast<TMemo*>(control);
      HWND child = memo != nullptr
                       ? impl.MakeEditor(memo, id++)
                       : CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                         impl.window, nullptr, GetModuleHandleW(nullptr), nullptr);
      impl.children.emplace_back(control, child);
    }
    const view::Rect client = view::ClientSize(*form);
    if (client.width > 0 && client.height > 0) {
      RECT frame{0, 0, client.width, client.height};
      AdjustWindowRectEx(&frame, style, TRUE, 0);
      int statusHeight = 0;
      if (impl.status.bar != nullptr) {
        RECT bar{};
        GetWindowRect(impl.status.bar, &bar);
        statusHeight = 2 * (bar.bottom - bar.top);
      }
      SetWindowPos(impl.window, nullptr, form->Left, form->Top, frame.right - frame.left,
                   frame.bottom - frame.top + statusHeight, SWP_NOZORDER);
    }
    impl.Layout();
  }
  ShowWindow(impl.window, SW_SHOW);
  SetForegroundWindow(impl.window);
  if (!impl.memos.empty()) SetFocus(impl.memos.begin()->second.edit);
}

void Win32Backend::CloseMainForm() {
  Impl& impl = *impl_;
  impl.EndOpenBoxes();
  impl.menu.clear();
  impl.shape.clear();
  impl.memos.clear();
  impl.children.clear();
  impl.statusBar = nullptr;
  impl.status = {};
  if (impl.accelerators != nullptr) DestroyAcceleratorTable(impl.accelerators);
  impl.accelerators = nullptr;
  if (impl.window != nullptr) {
    HWND window = impl.window;
    impl.window = nullptr;  // the procedure ignores what comes while it goes
    DestroyWindow(window);
  }
  impl.form = nullptr;
}

void Win32Backend::Repaint(TForm* form) {
  if (impl_->window == nullptr || form != impl_->form) return;
  impl_->SyncTitle();
  // Paints at once, from here: no message of the queue is handled.
  RedrawWindow(impl_->window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
}

void Win32Backend::Sync() {
  Impl& impl = *impl_;
  if (impl.window == nullptr || impl.form == nullptr) return;
  impl.SyncTitle();
  std::vector<Impl::ShapeEntry> shape;
  impl.CollectShape(impl.form->Menu, shape);
  if (shape != impl.shape) {
    impl.BuildMenuBar();
  } else {
    impl.SyncItems();
  }
}

void* Win32Backend::WindowHandle() const { return impl_->window; }

// ---- Start-up ----

int RunWin32Application(const std::function<std::unique_ptr<TForm>()>& makeForm) {
  // Started from the Start menu or Explorer, a console program gets a console
  // of its own: close it, the window is all there is. A console shared with
  // the shell that started us stays.
  DWORD processes[2] = {};
  if (GetConsoleProcessList(processes, 2) == 1) FreeConsole();
  return RunMainForm(std::make_shared<Win32Backend>(), makeForm);
}

}  // namespace classlib

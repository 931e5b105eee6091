// The Win32 back end's boxes: the system's message and save-file boxes,
// modal or on a thread of their own, and our input box, modal or served by
// the main loop. Main thread only, except the boxes' threads.
#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <utility>

#include "classlib/win/win32_backend_p.h"  // last

namespace classlib {

using namespace win32;

namespace {

constexpr UINT kCloseBoxesRetryMs = 50;

// File names go to the ANSI file functions of the rest of the program.
std::wstring FromAnsi(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}
std::string ToAnsi(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                      nullptr, nullptr);
  return narrow;
}

// The height of `text` in lines broken at `width`, as a static control shows it.
int TextHeight(HWND window, HFONT font, const std::wstring& text, int width) {
  RECT area{0, 0, width, 0};
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, font);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area,
            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return static_cast<int>(area.bottom - area.top);
}

// Waits for `thread` to end, for at most `maxMs`, while serving the messages
// other threads send to this one: a box's thread enables its owner window
// with such a message as the box closes. True when it ended.
bool JoinServingSent(HANDLE thread, DWORD maxMs) {
  const DWORD until = GetTickCount() + maxMs;
  for (;;) {
    const DWORD left =
        maxMs == INFINITE
            ? INFINITE
            : static_cast<DWORD>(std::max<long>(0, static_cast<long>(until - GetTickCount())));
    const DWORD woke = MsgWaitForMultipleObjects(1, &thread, FALSE, left, QS_SENDMESSAGE);
    if (woke == WAIT_OBJECT_0) return true;
    if (woke != WAIT_OBJECT_0 + 1) return false;
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);  // serves what was sent
  }
}

// The system's own boxes (message box, save-file box) of `thread` are
// dialogs: each is ended with its way out.
void CloseSystemBoxesOf(DWORD thread) {
  EnumThreadWindows(
      thread,
      [](HWND box, LPARAM) -> BOOL {
        wchar_t name[16] = {};
        GetClassNameW(box, name, 16);
        if (std::wcscmp(name, L"#32770") != 0) return TRUE;
        const int button = GetDlgItem(box, IDCANCEL) != nullptr ? IDCANCEL
                           : GetDlgItem(box, IDNO) != nullptr   ? IDNO
                                                                : IDOK;
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
        return TRUE;
      },
      0);
}

// The save-file box's request: the filter "Pictures (*.svg *.png)" as the
// system wants it, the suggested name and, after Show, the chosen one.
class SaveBox {
 public:
  SaveBox(const std::string& caption, const std::string& filter, const std::string& path,
          HWND owner)
      : title_(FromLatin1(caption)), file_(FromAnsi(path)), owner_(owner) {
    // "Pictures (*.svg *.png)" → the name, then its patterns as "*.svg;*.png".
    std::wstring name = FromLatin1(filter), patterns = L"*.*";
    if (const std::size_t open = name.rfind(L'('), close = name.rfind(L')');
        open != std::wstring::npos && close != std::wstring::npos && close > open) {
      patterns = name.substr(open + 1, close - open - 1);
      std::replace(patterns.begin(), patterns.end(), L' ', L';');
      if (patterns.rfind(L"*.", 0) == 0) {
        const std::size_t end = patterns.find(L';');
        extension_ = patterns.substr(2, end == std::wstring::npos ? std::wstring::npos : end - 2);
      }
    }
    filters_ = name + L'\0' + patterns + L'\0' + L'\0';
    file_.resize(32768, L'\0');
  }
  /// Runs the system's box, on the calling thread; true when a name was chosen.
  bool Show() {
    OPENFILENAMEW box{};
    box.lStructSize = sizeof(box);
    box.hwndOwner = owner_;
    box.lpstrFilter = filters_.c_str();
    box.lpstrFile = file_.data();
    box.nMaxFile = static_cast<DWORD>(file_.size());
    box.lpstrTitle = title_.c_str();
    box.lpstrDefExt = extension_.empty() ? nullptr : extension_.c_str();
    box.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
    return GetSaveFileNameW(&box) != FALSE && file_[0] != L'\0';
  }
  std::string Chosen() const { return ToAnsi(std::wstring(file_.c_str())); }

 private:
  std::wstring title_, file_, filters_, extension_;
  HWND owner_;
};

}  // namespace

void Win32Backend::Impl::CloseModalsForQuit() {
  for (Modal* modal : modals) {
    if (modal->closedForQuit) continue;
    modal->closedForQuit = true;
    if (modal->close) modal->close();
  }
}

void Win32Backend::Impl::CloseSystemBoxes() { CloseSystemBoxesOf(GetCurrentThreadId()); }

// ---- the boxes open without a loop of their own ----

DWORD WINAPI Win32Backend::Impl::ThreadBoxMain(void* parameter) {
  auto* box = static_cast<ThreadBox*>(parameter);
  // The save-file box uses the shell, which wants COM on its thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  box->answer = box->show();
  if (SUCCEEDED(com)) CoUninitialize();
  PostMessageW(box->wake, kBoxDoneMessage, box->number, 0);
  return 0;
}

// Shows a system box on a thread of its own and returns at once; `done`
// gets what `show` returned, on this thread, once the box has closed.
void Win32Backend::Impl::OpenThreadBox(std::function<int()> show, std::function<void(int)> done) {
  auto box = std::make_unique<ThreadBox>();
  box->number = ++boxesOpened;
  box->wake = wake;
  box->show = std::move(show);
  box->done = std::move(done);
  box->thread = CreateThread(nullptr, 0, &ThreadBoxMain, box.get(), 0, &box->threadId);
  if (box->thread == nullptr) {
    // No thread to spare: the box is modal, as it would be anywhere else.
    int answer = 0;
    RunSystemModal([&] { answer = box->show(); });
    box->done(answer);
    return;
  }
  threadBoxes.push_back(std::move(box));
}

void Win32Backend::Impl::ThreadBoxDone(unsigned number) {
  const auto found = std::find_if(threadBoxes.begin(), threadBoxes.end(),
                                  [number](const auto& box) { return box->number == number; });
  if (found == threadBoxes.end()) return;  // ended with the window
  std::unique_ptr<ThreadBox> box = std::move(*found);
  threadBoxes.erase(found);
  // It told us as its last act: it is ending now.
  JoinServingSent(box->thread, INFINITE);
  CloseHandle(box->thread);
  EnableOwnerUnlessABoxIsOpen();
  KeysBackToLog();
  Answer([&] { box->done(box->answer); });
}

void Win32Backend::Impl::KeysBackToLog() {
  // Another box still open keeps the keys.
  if (window == nullptr || !modals.empty() || !openInputs.empty() || !threadBoxes.empty()) return;
  EndMenu();
  SendMessageW(window, WM_CANCELMODE, 0, 0);
  for (const auto& [memo, view] : memos) {
    if (view.edit != nullptr) {
      SetFocus(view.edit);
      break;
    }
  }
}

// After a box has closed (and the system's box has enabled the window it
// belongs to): the window stays disabled while another box is open.
void Win32Backend::Impl::EnableOwnerUnlessABoxIsOpen() {
  if (window != nullptr) EnableWindow(window, openInputs.empty() && threadBoxes.empty());
}

// Exit: every open box closes, as no answer is needed now. A box thread
// whose box is not yet shown is asked again a moment later.
void Win32Backend::Impl::CloseOpenBoxes() {
  for (const std::unique_ptr<InputBox>& box : openInputs) PostMessageW(box->window, WM_CLOSE, 0, 0);
  for (const std::unique_ptr<ThreadBox>& box : threadBoxes) CloseSystemBoxesOf(box->threadId);
  if (threadBoxes.empty()) {
    KillTimer(wake, kCloseBoxesTimer);
  } else {
    SetTimer(wake, kCloseBoxesTimer, kCloseBoxesRetryMs, nullptr);
  }
}

// The window goes: its boxes go first, unanswered. A box thread gets a
// few seconds to end; one that does not is left to the process's end.
void Win32Backend::Impl::EndOpenBoxes() {
  for (const std::unique_ptr<InputBox>& box : openInputs) DestroyWindow(box->window);
  openInputs.clear();
  for (std::unique_ptr<ThreadBox>& box : threadBoxes) {
    bool ended = false;
    for (int tries = 0; tries < 100 && !ended; ++tries) {
      CloseSystemBoxesOf(box->threadId);
      ended = JoinServingSent(box->thread, kCloseBoxesRetryMs);
    }
    CloseHandle(box->thread);
    if (!ended) static_cast<void>(box.release());  // its thread still uses it
  }
  threadBoxes.clear();
  KillTimer(wake, kCloseBoxesTimer);
}

// ---- the input box ----

LRESULT CALLBACK Win32Backend::Impl::InputProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    const auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* box = reinterpret_cast<InputBox*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (box != nullptr && !box->done) {
    switch (msg) {
      case DM_GETDEFID:
        return MAKELRESULT(IDOK, DC_HASDEFID);
      case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
          box->value = WindowText(box->field);
          if (box->check) {
            // A refused text stays, with the reason under the prompt.
            std::wstring refused;
            try {
              refused = box->check(box->value);
            } catch (...) {
              detail::HandleCurrentException();
              return 0;
            }
            if (!refused.empty()) {
              box->impl->LayOutInput(*box, box->prompt + L"\n\n" + refused);
              SetFocus(box->field);
              return 0;
            }
          }
          box->confirmed = true;
          box->impl->InputDone(box);
          return 0;
        }
        if (LOWORD(wParam) == IDCANCEL) {
          box->impl->InputDone(box);
          return 0;
        }
        break;
      case WM_CLOSE:
        box->impl->InputDone(box);
        return 0;
      default:
        break;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// The input box was answered: a modal one's loop ends; an open one goes
// and its answer is given (`box` is gone after this).
void Win32Backend::Impl::InputDone(InputBox* box) {
  box->done = true;
  if (!box->answer) return;
  const auto found = std::find_if(openInputs.begin(), openInputs.end(),
                                  [box](const auto& open) { return open.get() == box; });
  if (found == openInputs.end()) return;
  std::unique_ptr<InputBox> gone = std::move(*found);
  openInputs.erase(found);
  EnableOwnerUnlessABoxIsOpen();
  DestroyWindow(gone->window);
  if (window != nullptr) SetActiveWindow(window);
  KeysBackToLog();
  const bool confirmed = gone->confirmed && !Application->Terminated();
  Answer([&] { gone->answer(confirmed, gone->value); });
}

// Places the prompt, the field and the buttons for `prompt`, and fits the
// box around them, centred on the window.
void Win32Backend::Impl::LayOutInput(InputBox& box, const std::wstring& prompt) {
  const int margin = 12, rowHeight = 24, buttonWidth = 88;
  const int promptHeight =
      std::max(TextHeight(box.window, font, prompt, box.width - 2 * margin), 16);
  SetWindowTextW(box.label, prompt.c_str());
  MoveWindow(box.label, margin, margin, box.width - 2 * margin, promptHeight, TRUE);
  const int fieldTop = margin + promptHeight + 8;
  // A drop-down list's height is that of its opened list.
  MoveWindow(box.field, margin, fieldTop, box.width - 2 * margin,
             box.list ? rowHeight * 8 : rowHeight, TRUE);
  const int buttonTop = fieldTop + rowHeight + margin;
  MoveWindow(box.ok, box.width - margin - 2 * buttonWidth - 8, buttonTop, buttonWidth, rowHeight,
             TRUE);
  MoveWindow(box.cancel, box.width - margin - buttonWidth, buttonTop, buttonWidth, rowHeight, TRUE);
  RECT frame{0, 0, box.width, buttonTop + rowHeight + margin};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(box.window, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(box.window, GWL_EXSTYLE)));
  RECT owner{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  if (window != nullptr) GetWindowRect(window, &owner);
  const int boxWidth = frame.right - frame.left, boxHeight = frame.bottom - frame.top;
  SetWindowPos(box.window, nullptr, owner.left + ((owner.right - owner.left) - boxWidth) / 2,
               owner.top + ((owner.bottom - owner.top) - boxHeight) / 2, boxWidth, boxHeight,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

// The input box, with a plain field (masked for a secret) or, given items,
// a list that also takes a typed text; made hidden, with `value` in its field.
std::unique_ptr<Win32Backend::Impl::InputBox> Win32Backend::Impl::MakeInputBox(
    const std::string& caption, const std::wstring& prompt, const std::vector<std::wstring>* items,
    const std::wstring& value, bool secret) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  auto box = std::make_unique<InputBox>();
  box->impl = this;
  box->prompt = prompt;
  box->value = value;
  // Wide enough for the whole title, with room for the title bar's buttons.
  box->width =
      std::max<int>(420, static_cast<int>(TextSize(window, font, FromLatin1(caption)).cx) + 160);
  box->window = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kInputClass,
                                FromLatin1(caption).c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU, 0,
                                0, box->width, 100, window, nullptr, instance, box.get());
  if (box->window == nullptr) return nullptr;
  auto child = [&](const wchar_t* kind, const wchar_t* text, DWORD childStyle, int id,
                   DWORD childEx = 0) {
    HWND made = CreateWindowExW(childEx, kind, text, WS_CHILD | WS_VISIBLE | childStyle, 0, 0, 10,
                                10, box->window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                instance, nullptr);
    SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    return made;
  };
  box->label = child(L"STATIC", prompt.c_str(), SS_LEFT | SS_NOPREFIX, -1);
  box->list = items != nullptr;
  if (box->list) {
    box->field =
        child(L"COMBOBOX", L"", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 10);
    for (const std::wstring& item : *items) {
      SendMessageW(box->field, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
    }
  } else {
    box->field = child(L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP | (secret ? ES_PASSWORD : 0), 10,
                       WS_EX_CLIENTEDGE);
    if (secret) SendMessageW(box->field, EM_SETPASSWORDCHAR, 0x25CF, 0);
  }
  SetWindowTextW(box->field, value.c_str());
  box->ok = child(L"BUTTON", L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK);
  box->cancel = child(L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL);
  LayOutInput(*box, prompt);
  return box;
}

// Shows a made input box over the disabled window, its text selected.
void Win32Backend::Impl::ShowInputBox(const InputBox& box) {
  if (window != nullptr) EnableWindow(window, FALSE);
  ShowWindow(box.window, SW_SHOW);
  SetFocus(box.field);
  if (box.list) {
    SendMessageW(box.field, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
  } else {
    SendMessageW(box.field, EM_SETSEL, 0, -1);
  }
}

// The modal input box: true and `value` set when confirmed.
bool Win32Backend::Impl::AskText(const std::string& caption, const std::wstring& prompt,
                                 const std::vector<std::wstring>* items, std::wstring& value,
                                 bool secret) {
  std::unique_ptr<InputBox> box = MakeInputBox(caption, prompt, items, value, secret);
  if (box == nullptr) return false;
  const bool quit = RunModal(
      [&] {
        ShowInputBox(*box);
        MSG msg;
        while (!box->done) {
          const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
          if (got <= 0) {
            // WM_QUIT belongs to the main loop.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
          }
          if (IsDialogMessageW(box->window, &msg)) continue;
          TranslateMessage(&msg);
          DispatchMessageW(&msg);
        }
        EnableOwnerUnlessABoxIsOpen();
        DestroyWindow(box->window);
        if (window != nullptr) SetActiveWindow(window);
      },
      [&box] {
        box->done = true;
        PostMessageW(box->window, WM_NULL, 0, 0);  // wakes GetMessage
      });
  if (quit || !box->confirmed) return false;
  value = box->value;
  return true;
}

// The input box open without a loop of its own; `answer` gets the answer.
void Win32Backend::Impl::OpenInput(const std::string& caption, const std::wstring& prompt,
                                   const std::vector<std::wstring>* items,
                                   const std::wstring& value,
                                   std::function<std::wstring(const std::wstring&)> check,
                                   std::function<void(bool, const std::wstring&)> answer) {
  std::unique_ptr<InputBox> box = MakeInputBox(caption, prompt, items, value);
  if (box == nullptr) {
    answer(false, value);
    return;
  }
  box->check = std::move(check);
  box->answer = std::move(answer);
  ShowInputBox(*box);
  openInputs.push_back(std::move(box));
}

// Keys of the open input boxes (Tab, Enter, Escape) go to their box. Once
// one has taken the message, the list may have changed: return at once.
bool Win32Backend::Impl::InputBoxKey(MSG& msg) {
  for (const std::unique_ptr<InputBox>& box : openInputs) {
    if (IsDialogMessageW(box->window, &msg)) return true;
  }
  return false;
}

int Win32Backend::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  const unsigned type = flags & MB_TYPEMASK;
  const int fallback = type == MB_YESNO ? IDYES : IDOK;
  if (Application->Terminated()) {
    // Nobody is left to answer while the program winds down; the text is
    // kept on standard error rather than blocking the end on a box.
    std::cerr << caption << ": " << text << std::endl;
    return fallback;
  }
  int answer = fallback;
  const std::wstring wideText = FromLatin1(text), wideCaption = FromLatin1(caption);
  if (impl_->RunSystemModal([&] {
        answer = MessageBoxW(impl_->window, wideText.c_str(), wideCaption.c_str(),
                             (flags & (MB_TYPEMASK | MB_ICONMASK)) | MB_SETFOREGROUND);
      })) {
    return fallback;
  }
  return answer == 0 ? fallback : answer;
}

bool Win32Backend::InputQuery(const std::string& caption, const std::string& prompt,
                              std::string& value) {
  if (Application->Terminated()) return false;
  std::wstring wide = FromLatin1(value);
  if (!impl_->AskText(caption, FromLatin1(prompt), nullptr, wide)) return false;
  value = ToLatin1(wide);
  return true;
}

bool Win32Backend::InputSecret(const std::string& caption, const std::string& prompt,
                               std::string& value) {
  if (Application->Terminated()) return false;
  std::wstring wide;
  if (!impl_->AskText(caption, FromLatin1(prompt), nullptr, wide, true)) return false;
  value = ToLatin1(wide);
  std::fill(wide.begin(), wide.end(), L'\0');
  return true;
}

bool Win32Backend::ChooseItem(const std::string& caption, const std::string& prompt,
                              const std::vector<std::string>& items, std::string& value) {
  if (Application->Terminated()) return false;
  std::vector<std::wstring> shown;
  for (const std::string& item : items) shown.push_back(FromUtf8(item));
  std::wstring wide = FromUtf8(value);
  if (!impl_->AskText(caption, FromLatin1(prompt), &shown, wide)) return false;
  value = ToAnsi(wide);
  return true;
}

bool Win32Backend::SaveFileName(const std::string& caption, const std::string& filter,
                                std::string& path) {
  if (Application->Terminated()) return false;
  SaveBox box(caption, filter, path, impl_->window);
  bool chosen = false;
  if (impl_->RunSystemModal([&] { chosen = box.Show(); }) || !chosen) return false;
  path = box.Chosen();
  return true;
}

void Win32Backend::OpenMessageBox(const std::string& text, const std::string& caption,
                                  unsigned flags, std::function<void(int)> done) {
  if (Application->Terminated()) {
    Backend::OpenMessageBox(text, caption, flags, std::move(done));
    return;
  }
  const int fallback = (flags & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
  impl_->OpenThreadBox(
      [owner = impl_->window, text = FromLatin1(text), caption = FromLatin1(caption), flags] {
        return MessageBoxW(owner, text.c_str(), caption.c_str(),
                           (flags & (MB_TYPEMASK | MB_ICONMASK)) | MB_SETFOREGROUND);
      },
      [fallback, done = std::move(done)](int answer) {
        done(answer == 0 || Application->Terminated() ? fallback : answer);
      });
}

void Win32Backend::OpenChooseItem(const std::string& caption, const std::string& prompt,
                                  const std::vector<std::string>& items, const std::string& value,
                                  CheckText check,
                                  std::function<void(bool, const std::string&)> done) {
  if (Application->Terminated()) {
    done(false, value);
    return;
  }
  std::vector<std::wstring> shown;
  for (const std::string& item : items) shown.push_back(FromUtf8(item));
  std::function<std::wstring(const std::wstring&)> judge;
  if (check) {
    judge = [check = std::move(check)](const std::wstring& text) {
      return FromLatin1(check(ToAnsi(text)));
    };
  }
  impl_->OpenInput(caption, FromLatin1(prompt), &shown, FromUtf8(value), std::move(judge),
                   [done = std::move(done)](bool confirmed, const std::wstring& text) {
                     done(confirmed, ToAnsi(text));
                   });
}

void Win32Backend::OpenSaveFileBox(const std::string& caption, const std::string& filter,
                                   const std::string& path,
                                   std::function<void(bool, const std::string&)> done) {
  if (Application->Terminated()) {
    done(false, path);
    return;
  }
  auto box = std::make_shared<SaveBox>(caption, filter, path, impl_->window);
  impl_->OpenThreadBox([box] { return box->Show() ? 1 : 0; },
                       [box, done = std::move(done)](int chosen) {
                         done(chosen != 0 && !Application->Terminated(), box->Chosen());
                       });
}

void Win32Backend::ShowError(const std::string& text, const std::string& caption,
                             const std::string& detail) {
  if (detail.empty() || Application->Terminated()) {
    Backend::ShowError(text, caption, detail);
    return;
  }
  const std::wstring wideText = FromLatin1(text) + L"\r\n\r\n" + FromUtf8(detail);
  const std::wstring wideCaption = FromLatin1(caption);
  impl_->RunSystemModal([&] {
    MessageBoxW(impl_->window, wideText.c_str(), wideCaption.c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  });
}

}  // namespace classlib

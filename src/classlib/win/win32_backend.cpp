// The Win32 back end. Main thread only, except the wake hook.
#include "classlib/win/win32_backend.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "classlib/internal.h"
#include "classlib/signals.h"
#include "classlib/view.h"
#include "platform/queue.h"

#include "classlib/win/windows_headers.h"  // last

namespace classlib {

namespace {

constexpr UINT kWakeMessage = WM_APP + 1;
constexpr UINT kBoxDoneMessage = WM_APP + 2;  // wParam: the box's number
constexpr UINT_PTR kPlatformTimer = 1;
constexpr UINT_PTR kCloseBoxesTimer = 2;
constexpr UINT kCloseBoxesRetryMs = 50;
constexpr UINT kFirstCommand = 1000;
constexpr int kStatusBarId = 100;
constexpr int kFirstEditId = 200;
constexpr int kLightWidth = 64;
constexpr int kPanelMargin = 16;

const wchar_t kFormClass[] = L"ModemprobeForm";
const wchar_t kWakeClass[] = L"ModemprobeWake";
const wchar_t kInputClass[] = L"ModemprobeInput";

// wchar_t is 16 bits on Windows: UTF-16 both.
std::wstring Wide(const std::u16string& text) { return {text.begin(), text.end()}; }
std::u16string Narrow16(const std::wstring& text) { return {text.begin(), text.end()}; }
std::wstring FromLatin1(const std::string& text) { return Wide(view::FromLatin1(text)); }
std::wstring FromUtf8(const std::string& text) { return Wide(view::FromUtf8(text)); }
std::string ToLatin1(const std::wstring& text) { return view::ToLatin1(Narrow16(text)); }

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

std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return text;
}

// "Ctrl+T", "Alt+X", "Shift+F5", "Ctrl+Shift+S": an accelerator, or nothing
// for a text this parser does not know.
std::optional<ACCEL> ParseShortCut(const std::string& shortCut, WORD command) {
  if (shortCut.empty()) return std::nullopt;
  ACCEL accel{};
  accel.fVirt = FVIRTKEY;
  accel.cmd = command;
  std::string rest = shortCut;
  for (;;) {
    const std::size_t plus = rest.find('+');
    if (plus == std::string::npos || plus + 1 == rest.size()) break;
    const std::string modifier = rest.substr(0, plus);
    if (modifier == "Ctrl") {
      accel.fVirt |= FCONTROL;
    } else if (modifier == "Alt") {
      accel.fVirt |= FALT;
    } else if (modifier == "Shift") {
      accel.fVirt |= FSHIFT;
    } else {
      return std::nullopt;
    }
    rest.erase(0, plus + 1);
  }
  if (rest.size() == 1 && std::isalnum(static_cast<unsigned char>(rest[0]))) {
    accel.key = static_cast<WORD>(std::toupper(static_cast<unsigned char>(rest[0])));
  } else if (rest.size() >= 2 && rest[0] == 'F' && rest.size() <= 3) {
    const int n = std::atoi(rest.c_str() + 1);
    if (n < 1 || n > 24) return std::nullopt;
    accel.key = static_cast<WORD>(VK_F1 + n - 1);
  } else if (rest == "Del") {
    accel.key = VK_DELETE;
  } else if (rest == "Ins") {
    accel.key = VK_INSERT;
  } else {
    return std::nullopt;
  }
  return accel;
}

HFONT MessageFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
    if (HFONT font = CreateFontIndirectW(&metrics.lfMessageFont)) return font;
  }
  return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

SIZE TextSize(HWND window, HFONT font, const std::wstring& text) {
  SIZE size{0, 0};
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, font);
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return size;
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

struct Win32Backend::Impl {
  struct MenuEntry {
    TMenuItem* item;
    HMENU parent;  // the menu that holds it
    UINT position;
    HMENU submenu;  // for an item with sub-items
  };
  // What the menu bar was built from: a change means a rebuild (Win32 menus
  // cannot hide an item, so visibility is part of the shape).
  struct ShapeEntry {
    const TMenuItem* item;
    bool separator;
    bool submenu;
    bool visible;
    bool operator==(const ShapeEntry&) const = default;
  };
  struct MemoView {
    HWND edit = nullptr;
    int mirrored = 0;      // lines shown
    bool writing = false;  // the box changes because the memo did
  };
  // Two rows, so that a narrow window still shows what the test does: the
  // last panel (what the test is doing) across the top, the other panels
  // and the lights in the status bar below it.
  struct StatusView {
    HWND text = nullptr;
    HWND bar = nullptr;
  };
  // A box shown modally; Exit closes it as no answer is needed then.
  struct Modal {
    bool closedForQuit = false;
    std::function<void()> close;  // ends it from outside
  };
  // The input box's state, shared with its window procedure.
  struct InputBox {
    Impl* impl = nullptr;
    HWND window = nullptr;
    HWND label = nullptr;
    HWND field = nullptr;
    HWND ok = nullptr;
    HWND cancel = nullptr;
    int width = 0;      // of its inside
    bool list = false;  // the field is a list that takes a typed text
    bool done = false;
    bool confirmed = false;
    std::wstring prompt;
    std::wstring value;
    // A box open without a loop of its own (OpenChooseItem): `check` judges
    // a confirmed text (empty: taken, else why not) and `answer` takes the
    // answer as the box goes.
    std::function<std::wstring(const std::wstring&)> check;
    std::function<void(bool confirmed, const std::wstring& value)> answer;
  };
  // A system box (message box, save-file box) open on a thread of its own,
  // since the system's box runs a modal loop on the thread that opens it:
  // the main thread's waits go on meanwhile. The box belongs to the main
  // window, which the system keeps disabled while it is open.
  struct ThreadBox {
    unsigned number = 0;
    HWND wake = nullptr;  // told when the box has closed
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    std::function<int()> show;  // on the box's thread
    int answer = 0;
    std::function<void(int answer)> done;  // on the main thread
  };

  Win32Backend* self = nullptr;
  win::DWORD thread = 0;
  HWND wake = nullptr;
  std::atomic<bool> posted{false};
  TForm* form = nullptr;
  HWND window = nullptr;
  HFONT font = nullptr;
  HACCEL accelerators = nullptr;
  std::wstring title;
  std::vector<MenuEntry> menu;
  std::vector<ShapeEntry> shape;
  std::unordered_map<const TMemo*, MemoView> memos;
  std::vector<std::pair<TControl*, HWND>> children;  // laid out by Align
  TStatusBar* statusBar = nullptr;
  StatusView status;
  std::vector<Modal*> modals;
  std::vector<std::unique_ptr<InputBox>> openInputs;  // open without a loop of their own
  std::vector<std::unique_ptr<ThreadBox>> threadBoxes;
  unsigned boxesOpened = 0;
  // An accelerator with Alt held (Alt+X) ran: the Alt key's release must not
  // then open the menu bar as a lone Alt would.
  bool altUsed = false;

  // ---- the platform queue ----

  void Serve() {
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

  static LRESULT CALLBACK WakeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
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

  void CloseModalsForQuit() {
    for (Modal* modal : modals) {
      if (modal->closedForQuit) continue;
      modal->closedForQuit = true;
      if (modal->close) modal->close();
    }
  }

  void CloseSystemBoxes() { CloseSystemBoxesOf(GetCurrentThreadId()); }

  // Runs `show` as a modal box; true when it was closed because the
  // application quits (its answer then means nothing).
  template <class Show>
  bool RunModal(Show&& show, std::function<void()> close) {
    Modal modal{false, std::move(close)};
    modals.push_back(&modal);
    show();
    modals.erase(std::find(modals.begin(), modals.end(), &modal));
    return modal.closedForQuit;
  }
  template <class Show>
  bool RunSystemModal(Show&& show) {
    return RunModal(std::forward<Show>(show), [this] { CloseSystemBoxes(); });
  }

  // ---- the boxes open without a loop of their own ----

  static DWORD WINAPI ThreadBoxMain(void* parameter) {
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
  void OpenThreadBox(std::function<int()> show, std::function<void(int)> done) {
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

  void ThreadBoxDone(unsigned number) {
    const auto found = std::find_if(threadBoxes.begin(), threadBoxes.end(),
                                    [number](const auto& box) { return box->number == number; });
    if (found == threadBoxes.end()) return;  // ended with the window
    std::unique_ptr<ThreadBox> box = std::move(*found);
    threadBoxes.erase(found);
    // It told us as its last act: it is ending now.
    JoinServingSent(box->thread, INFINITE);
    CloseHandle(box->thread);
    EnableOwnerUnlessABoxIsOpen();
    Answer([&] { box->done(box->answer); });
  }

  // The answer of a box that has closed, from the window's loop: nothing may
  // unwind through the system.
  template <class Call>
  void Answer(Call&& call) {
    try {
      call();
    } catch (...) {
      detail::HandleCurrentException();
    }
    self->Sync();
  }

  // After a box has closed (and the system's box has enabled the window it
  // belongs to): the window stays disabled while another box is open.
  void EnableOwnerUnlessABoxIsOpen() {
    if (window != nullptr) EnableWindow(window, openInputs.empty() && threadBoxes.empty());
  }

  // Exit: every open box closes, as no answer is needed now. A box thread
  // whose box is not yet shown is asked again a moment later.
  void CloseOpenBoxes() {
    for (const std::unique_ptr<InputBox>& box : openInputs)
      PostMessageW(box->window, WM_CLOSE, 0, 0);
    for (const std::unique_ptr<ThreadBox>& box : threadBoxes) CloseSystemBoxesOf(box->threadId);
    if (threadBoxes.empty()) {
      KillTimer(wake, kCloseBoxesTimer);
    } else {
      SetTimer(wake, kCloseBoxesTimer, kCloseBoxesRetryMs, nullptr);
    }
  }

  // The window goes: its boxes go first, unanswered. A box thread gets a
  // few seconds to end; one that does not is left to the process's end.
  void EndOpenBoxes() {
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

  // ---- the main loop ----

  void Dispatch(MSG& msg) {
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

  // ---- the menu bar ----

  void CollectShape(const TMenuItem& parent, std::vector<ShapeEntry>& out) const {
    for (int i = 0; i < parent.Count(); ++i) {
      const TMenuItem* item = parent.Items(i);
      out.push_back({item, item->IsSeparator(), item->Count() > 0, item->Visible});
      CollectShape(*item, out);
    }
  }

  void AddItems(HMENU parent, TMenuItem& owner) {
    UINT position = 0;
    for (int i = 0; i < owner.Count(); ++i) {
      TMenuItem* item = owner.Items(i);
      if (!item->Visible) continue;
      const UINT command = kFirstCommand + static_cast<UINT>(menu.size());
      HMENU submenu = nullptr;
      if (item->IsSeparator()) {
        AppendMenuW(parent, MF_SEPARATOR, 0, nullptr);
      } else if (item->Count() > 0) {
        submenu = CreatePopupMenu();
        AppendMenuW(parent, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(submenu), L"");
      } else {
        AppendMenuW(parent, MF_STRING, command, L"");
      }
      menu.push_back({item, parent, position++, submenu});
      if (submenu != nullptr) AddItems(submenu, *item);
    }
  }

  void BuildMenuBar() {
    menu.clear();
    shape.clear();
    CollectShape(form->Menu, shape);
    HMENU bar = CreateMenu();
    AddItems(bar, form->Menu);
    HMENU old = GetMenu(window);
    SetMenu(window, bar);
    if (old != nullptr) DestroyMenu(old);
    std::vector<ACCEL> table;
    for (std::size_t i = 0; i < menu.size(); ++i) {
      if (menu[i].item->IsSeparator()) continue;
      if (auto accel =
              ParseShortCut(menu[i].item->ShortCut, static_cast<WORD>(kFirstCommand + i))) {
        table.push_back(*accel);
      }
    }
    if (accelerators != nullptr) DestroyAcceleratorTable(accelerators);
    accelerators = table.empty()
                       ? nullptr
                       : CreateAcceleratorTableW(table.data(), static_cast<int>(table.size()));
    SyncItems();
  }

  // Copies every item's caption, check mark and state into the menu.
  void SyncItems() {
    bool barChanged = false;
    for (const MenuEntry& entry : menu) {
      const TMenuItem& item = *entry.item;
      if (item.IsSeparator()) continue;
      std::wstring text = FromLatin1(item.Caption);
      // The shortcut shows beside an item of a menu; the bar has no room for it.
      if (!item.ShortCut.empty() && entry.parent != GetMenu(window)) {
        text += L"\t" + FromLatin1(item.ShortCut);
      }
      MENUITEMINFOW info{};
      info.cbSize = sizeof(info);
      info.fMask = MIIM_STRING | MIIM_STATE | MIIM_FTYPE;
      info.fType = MFT_STRING | (item.RadioItem ? MFT_RADIOCHECK : 0);
      info.fState = (item.Checked && entry.submenu == nullptr ? MFS_CHECKED : MFS_UNCHECKED) |
                    (item.Enabled ? MFS_ENABLED : MFS_GRAYED);
      // Unchanged items stay as they are: a menu that is open must not flicker.
      wchar_t current[256] = {};
      MENUITEMINFOW now{};
      now.cbSize = sizeof(now);
      now.fMask = MIIM_STRING | MIIM_STATE | MIIM_FTYPE;
      now.dwTypeData = current;
      now.cch = 255;
      if (GetMenuItemInfoW(entry.parent, entry.position, TRUE, &now) && text == current &&
          (now.fState & (MFS_CHECKED | MFS_GRAYED)) == (info.fState & (MFS_CHECKED | MFS_GRAYED)) &&
          (now.fType & MFT_RADIOCHECK) == (info.fType & MFT_RADIOCHECK)) {
        continue;
      }
      info.dwTypeData = text.data();
      SetMenuItemInfoW(entry.parent, entry.position, TRUE, &info);
      if (entry.parent == GetMenu(window)) barChanged = true;
    }
    if (barChanged) DrawMenuBar(window);
  }

  void Command(UINT id) {
    const std::size_t index = id - kFirstCommand;
    if (id < kFirstCommand || index >= menu.size()) return;
    const MenuEntry& entry = menu[index];
    TMenuItem* item = entry.item;
    if (item->IsSeparator()) return;
    if (entry.submenu != nullptr) {
      // The shortcut of a menu opens it where it stands.
      RECT at{};
      if (!GetMenuItemRect(window, entry.parent, entry.position, &at)) GetWindowRect(window, &at);
      TrackPopupMenuEx(entry.submenu, TPM_LEFTALIGN | TPM_TOPALIGN, at.left, at.bottom, window,
                       nullptr);
      return;
    }
    item->Click();
    self->Sync();
  }

  // ---- the log boxes ----

  static std::wstring Joined(const TMemo& memo, int from, bool leadingBreak) {
    std::wstring text;
    for (int i = from; i < memo.Lines.Count(); ++i) {
      if (i > from || leadingBreak) text += L"\r\n";
      text += Wide(view::ShownLine(memo.Lines[i]));
    }
    return text;
  }

  static bool AtEnd(HWND edit) {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    if (!GetScrollInfo(edit, SB_VERT, &info)) return true;
    return info.nPos + static_cast<int>(std::max<UINT>(info.nPage, 1)) > info.nMax;
  }

  void AppendLines(MemoView& memoView, const TMemo& memo, int from) {
    // The view follows new lines only while it shows the end: a person who
    // scrolled up to read keeps the place (and the selection).
    HWND edit = memoView.edit;
    const bool atEnd = AtEnd(edit);
    const auto firstVisible = static_cast<int>(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0));
    DWORD selStart = 0, selEnd = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart),
                 reinterpret_cast<LPARAM>(&selEnd));
    const std::wstring text = Joined(memo, from, memoView.mirrored > 0);
    // A note being typed on the last line keeps the caret: the program's
    // lines go below it, and the rest of the note stays with the note.
    bool inNote = false;
    if (memoView.mirrored > 0 && memo.Lines.Typed(memoView.mirrored - 1)) {
      const std::wstring shown = WindowText(edit);
      const std::size_t lastBreak = shown.rfind(L'\n');
      inNote = lastBreak == std::wstring::npos || selEnd > lastBreak;
    }
    memoView.writing = true;
    if (!atEnd) SendMessageW(edit, WM_SETREDRAW, FALSE, 0);
    const int length = GetWindowTextLengthW(edit);
    SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(length), static_cast<LPARAM>(length));
    SendMessageW(edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
    memoView.writing = false;
    memoView.mirrored = memo.Lines.Count();
    if (atEnd && inNote) {
      SendMessageW(edit, EM_SETSEL, selStart, static_cast<LPARAM>(selEnd));
      SendMessageW(edit, WM_VSCROLL, SB_BOTTOM, 0);
    } else if (atEnd) {
      SendMessageW(edit, EM_SCROLLCARET, 0, 0);
    } else {
      SendMessageW(edit, EM_SETSEL, selStart, static_cast<LPARAM>(selEnd));
      const auto nowFirst = static_cast<int>(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0));
      SendMessageW(edit, EM_LINESCROLL, 0, firstVisible - nowFirst);
      SendMessageW(edit, WM_SETREDRAW, TRUE, 0);
      InvalidateRect(edit, nullptr, TRUE);
    }
  }

  void Refill(MemoView& memoView, const TMemo& memo) {
    const std::wstring text = Joined(memo, 0, false);
    memoView.writing = true;
    SetWindowTextW(memoView.edit, text.c_str());
    memoView.writing = false;
    memoView.mirrored = memo.Lines.Count();
    SendMessageW(memoView.edit, EM_SETSEL, text.size(), static_cast<LPARAM>(text.size()));
    SendMessageW(memoView.edit, EM_SCROLLCARET, 0, 0);
  }

  // The person typed into the box: the memo's lines become its text.
  void TakeEdit(MemoView& memoView, TMemo& memo) {
    if (memoView.writing) return;
    const std::wstring text = WindowText(memoView.edit);
    std::vector<std::u16string> shown;
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = text.find(L"\r\n", start);
      shown.push_back(Narrow16(text.substr(start, end - start)));
      if (end == std::wstring::npos) break;
      start = end + 2;
    }
    view::EditedText edited = view::EditedLines(memo.Lines, shown);
    if (edited.breakAt) {
      // The note goes on a line of its own; the caret stays after it.
      std::size_t at = 0;
      for (int i = 0; i < edited.breakAt->line; ++i)
        at += shown[static_cast<std::size_t>(i)].size() + 2;
      at += static_cast<std::size_t>(edited.breakAt->column);
      DWORD selStart = 0, selEnd = 0;
      SendMessageW(memoView.edit, EM_GETSEL, reinterpret_cast<WPARAM>(&selStart),
                   reinterpret_cast<LPARAM>(&selEnd));
      memoView.writing = true;
      SendMessageW(memoView.edit, EM_SETSEL, at, static_cast<LPARAM>(at));
      SendMessageW(memoView.edit, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(L"\r\n"));
      memoView.writing = false;
      if (selStart >= at) selStart += 2;
      if (selEnd >= at) selEnd += 2;
      SendMessageW(memoView.edit, EM_SETSEL, selStart, static_cast<LPARAM>(selEnd));
    }
    memoView.mirrored = static_cast<int>(edited.lines.size());
    memo.Lines.EditedInBox(std::move(edited.lines), std::move(edited.typed));
  }

  HWND MakeEditor(TMemo* memo, int id) {
    const bool vertical =
        memo->ScrollBars == TScrollStyle::ssVertical || memo->ScrollBars == TScrollStyle::ssBoth;
    const bool horizontal =
        memo->ScrollBars == TScrollStyle::ssHorizontal || memo->ScrollBars == TScrollStyle::ssBoth;
    DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL |
                  ES_NOHIDESEL | ES_WANTRETURN;
    if (vertical) style |= WS_VSCROLL;
    if (horizontal) style |= WS_HSCROLL | ES_AUTOHSCROLL;
    if (memo->ReadOnly) style |= ES_READONLY;
    HWND edit = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", style, 0, 0, 0, 0, window,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                GetModuleHandleW(nullptr), nullptr);
    SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);  // a long test writes a long log
    MemoView& memoView = memos[memo];
    memoView.edit = edit;
    Refill(memoView, *memo);
    return edit;
  }

  void EditChanged(HWND edit) {
    for (auto& [memo, memoView] : memos) {
      if (memoView.edit == edit) {
        TakeEdit(memoView, *const_cast<TMemo*>(memo));
        return;
      }
    }
  }

  // ---- the status bar ----

  void MakeStatusBar(TStatusBar* bar) {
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
    ShowStatus();
  }

  // The last panel on the top row; the other panels, then the lights below.
  void ShowStatus() {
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
    // A tinted row for an outcome; its words carry a symbol as well.
    COLORREF tint = CLR_DEFAULT;
    if (statusBar->Tone == TStatusBar::TTone::Good) tint = RGB(0xda, 0xfb, 0xe1);
    if (statusBar->Tone == TStatusBar::TTone::Bad) tint = RGB(0xff, 0xeb, 0xe9);
    if (statusBar->Tone == TStatusBar::TTone::Attention) tint = RGB(0xff, 0xf8, 0xc5);
    SendMessageW(status.text, SB_SETBKCOLOR, 0, static_cast<LPARAM>(tint));
    InvalidateRect(status.bar, nullptr, TRUE);
  }

  // A light: a filled disc when high, a ring when low, a dot when not known
  // yet, so that the state reads without its colour.
  void DrawLight(const DRAWITEMSTRUCT& draw) {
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

  // ---- layout ----

  void Layout() {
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

  // The window never gets smaller than its status bar's lower row (the
  // port and the six lights) and a few lines of the log.
  void MinimumSize(MINMAXINFO& info) const {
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

  static LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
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

  std::wstring Title() const { return FromUtf8(view::Title(*form)); }

  void SyncTitle() {
    if (const std::wstring now = Title(); now != title) {
      title = now;
      SetWindowTextW(window, title.c_str());
    }
  }

  // ---- the input box ----

  static LRESULT CALLBACK InputProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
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
  void InputDone(InputBox* box) {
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
    const bool confirmed = gone->confirmed && !Application->Terminated();
    Answer([&] { gone->answer(confirmed, gone->value); });
  }

  // Places the prompt, the field and the buttons for `prompt`, and fits the
  // box around them, centred on the window.
  void LayOutInput(InputBox& box, const std::wstring& prompt) {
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
    MoveWindow(box.cancel, box.width - margin - buttonWidth, buttonTop, buttonWidth, rowHeight,
               TRUE);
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

  // The input box, with a plain field or, given items, a list that also
  // takes a typed text; made hidden, with `value` in its field.
  std::unique_ptr<InputBox> MakeInputBox(const std::string& caption, const std::wstring& prompt,
                                         const std::vector<std::wstring>* items,
                                         const std::wstring& value) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    auto box = std::make_unique<InputBox>();
    box->impl = this;
    box->prompt = prompt;
    box->value = value;
    // Wide enough for the whole title, with room for the title bar's buttons.
    box->width =
        std::max<int>(420, static_cast<int>(TextSize(window, font, FromLatin1(caption)).cx) + 160);
    box->window = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kInputClass,
                                  FromLatin1(caption).c_str(), WS_POPUP | WS_CAPTION | WS_SYSMENU,
                                  0, 0, box->width, 100, window, nullptr, instance, box.get());
    if (box->window == nullptr) return nullptr;
    auto child = [&](const wchar_t* kind, const wchar_t* text, DWORD childStyle, int id,
                     DWORD childEx = 0) {
      HWND made = CreateWindowExW(
          childEx, kind, text, WS_CHILD | WS_VISIBLE | childStyle, 0, 0, 10, 10, box->window,
          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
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
      box->field = child(L"EDIT", L"", ES_AUTOHSCROLL | WS_TABSTOP, 10, WS_EX_CLIENTEDGE);
    }
    SetWindowTextW(box->field, value.c_str());
    box->ok = child(L"BUTTON", L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK);
    box->cancel = child(L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL);
    LayOutInput(*box, prompt);
    return box;
  }

  // Shows a made input box over the disabled window, its text selected.
  void ShowInputBox(const InputBox& box) {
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
  bool AskText(const std::string& caption, const std::wstring& prompt,
               const std::vector<std::wstring>* items, std::wstring& value) {
    std::unique_ptr<InputBox> box = MakeInputBox(caption, prompt, items, value);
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
  void OpenInput(const std::string& caption, const std::wstring& prompt,
                 const std::vector<std::wstring>* items, const std::wstring& value,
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
  bool InputBoxKey(MSG& msg) {
    for (const std::unique_ptr<InputBox>& box : openInputs) {
      if (IsDialogMessageW(box->window, &msg)) return true;
    }
    return false;
  }
};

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

void Win32Backend::MemoChanged(TMemo* memo, int index) {
  auto found = impl_->memos.find(memo);
  if (found == impl_->memos.end() || found->second.edit == nullptr) return;
  Impl::MemoView& memoView = found->second;
  if (index >= 0 && index == memoView.mirrored) {
    impl_->AppendLines(memoView, *memo, index);
  } else {
    // Cleared, or out of step: show the memo as it stands.
    impl_->Refill(memoView, *memo);
  }
}

void Win32Backend::StatusBarChanged(TStatusBar* bar) {
  if (bar == impl_->statusBar) impl_->ShowStatus();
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

void Win32Backend::Repaint(TForm* form) {
  if (impl_->window == nullptr || form != impl_->form) return;
  impl_->SyncTitle();
  // Paints at once, from here: no message of the queue is handled.
  RedrawWindow(impl_->window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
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

void* Win32Backend::EditHandle(const TMemo* memo) const {
  auto found = impl_->memos.find(memo);
  return found == impl_->memos.end() ? nullptr : found->second.edit;
}

void* Win32Backend::StatusTextHandle() const { return impl_->status.text; }
void* Win32Backend::StatusBarHandle() const { return impl_->status.bar; }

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

// What the files of the Win32 back end share: the window's state
// (Win32Backend::Impl), the numbers of its messages, timers and child
// windows, and the text conversions. One file per part of the window:
// win32_pump.cpp (the platform queue inside the system's loops, the main
// loop), win32_boxes.cpp, win32_menu_bar.cpp, win32_log_box.cpp,
// win32_status_bar.cpp, and win32_backend.cpp (the window itself, its layout,
// the clipboard, start-up). Private to this folder; main thread only, except
// the wake hook and the system boxes' threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "classlib/internal.h"
#include "classlib/view.h"
#include "classlib/win/win32_backend.h"

#include "classlib/win/windows_headers.h"  // last

namespace classlib::win32 {

constexpr UINT kWakeMessage = WM_APP + 1;
constexpr UINT kBoxDoneMessage = WM_APP + 2;  // wParam: the box's number
constexpr UINT_PTR kPlatformTimer = 1;
constexpr UINT_PTR kCloseBoxesTimer = 2;
constexpr UINT kFirstCommand = 1000;
constexpr int kStatusBarId = 100;
constexpr int kFirstEditId = 200;

const wchar_t kFormClass[] = L"ModemprobeForm";
const wchar_t kWakeClass[] = L"ModemprobeWake";
const wchar_t kInputClass[] = L"ModemprobeInput";

// wchar_t is 16 bits on Windows: UTF-16 both.
inline std::wstring Wide(const std::u16string& text) { return {text.begin(), text.end()}; }
inline std::u16string Narrow16(const std::wstring& text) { return {text.begin(), text.end()}; }
inline std::wstring FromLatin1(const std::string& text) { return Wide(view::FromLatin1(text)); }
inline std::wstring FromUtf8(const std::string& text) { return Wide(view::FromUtf8(text)); }
inline std::string ToLatin1(const std::wstring& text) { return view::ToLatin1(Narrow16(text)); }

inline std::wstring WindowText(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(got, 0)));
  return text;
}

inline SIZE TextSize(HWND window, HFONT font, const std::wstring& text) {
  SIZE size{0, 0};
  HDC dc = GetDC(window);
  HGDIOBJ old = SelectObject(dc, font);
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(window, dc);
  return size;
}

}  // namespace classlib::win32

namespace classlib {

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
  HFONT boldFont = nullptr;  // an outcome's words
  HACCEL accelerators = nullptr;
  std::wstring title;
  std::vector<MenuEntry> menu;
  int barItem = -1;  // the bar's item last selected in menu mode, -1 outside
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

  // ---- the platform queue and the main loop (win32_pump.cpp) ----

  void Serve();
  static LRESULT CALLBACK WakeProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void Dispatch(MSG& msg);

  // ---- the boxes (win32_boxes.cpp) ----

  void CloseModalsForQuit();
  void CloseSystemBoxes();

  // Runs `show` as a modal box; true when it was closed because the
  // application quits (its answer then means nothing).
  template <class Show>
  bool RunModal(Show&& show, std::function<void()> close) {
    Modal modal{false, std::move(close)};
    modals.push_back(&modal);
    show();
    modals.erase(std::find(modals.begin(), modals.end(), &modal));
    KeysBackToLog();
    return modal.closedForQuit;
  }
  template <class Show>
  bool RunSystemModal(Show&& show) {
    return RunModal(std::forward<Show>(show), [this] { CloseSystemBoxes(); });
  }

  static DWORD WINAPI ThreadBoxMain(void* parameter);
  void OpenThreadBox(std::function<int()> show, std::function<void(int)> done);
  void ThreadBoxDone(unsigned number);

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

  void EnableOwnerUnlessABoxIsOpen();
  // After a box has closed: the keys go back to the log and no menu stays
  // armed (its mnemonic would take the next letter typed).
  void KeysBackToLog();
  void CloseOpenBoxes();
  void EndOpenBoxes();
  static LRESULT CALLBACK InputProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  void InputDone(InputBox* box);
  void LayOutInput(InputBox& box, const std::wstring& prompt);
  std::unique_ptr<InputBox> MakeInputBox(const std::string& caption, const std::wstring& prompt,
                                         const std::vector<std::wstring>* items,
                                         const std::wstring& value, bool secret = false);
  void ShowInputBox(const InputBox& box);
  bool AskText(const std::string& caption, const std::wstring& prompt,
               const std::vector<std::wstring>* items, std::wstring& value, bool secret = false);
  void OpenInput(const std::string& caption, const std::wstring& prompt,
                 const std::vector<std::wstring>* items, const std::wstring& value,
                 std::function<std::wstring(const std::wstring&)> check,
                 std::function<void(bool, const std::wstring&)> answer);
  bool InputBoxKey(MSG& msg);

  // ---- the menu bar (win32_menu_bar.cpp) ----

  void CollectShape(const TMenuItem& parent, std::vector<ShapeEntry>& out) const;
  void AddItems(HMENU parent, TMenuItem& owner);
  void BuildMenuBar();
  void SyncItems();
  void Command(UINT id);
  void MenuSelected(UINT item, UINT flags, HMENU from);

  // ---- the log boxes (win32_log_box.cpp) ----

  void AppendLines(MemoView& memoView, const TMemo& memo, int from);
  void Refill(MemoView& memoView, const TMemo& memo);
  void TakeEdit(MemoView& memoView, TMemo& memo);
  HWND MakeEditor(TMemo* memo, int id);
  void EditChanged(HWND edit);

  // ---- the status bar (win32_status_bar.cpp) ----

  void MakeStatusBar(TStatusBar* bar);
  void ShowStatus();
  void DrawLight(const DRAWITEMSTRUCT& draw);
  // The top row (win32_status_text.cpp).
  void PaintStatusTextOurselves();
  void PaintStatusText(HDC dc, const RECT& area);
  static LRESULT CALLBACK StatusTextProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR id, DWORD_PTR data);
  void MinimumSize(MINMAXINFO& info) const;

  // ---- the window and its layout (win32_backend.cpp) ----

  void Layout();
  static LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  std::wstring Title() const;
  void SyncTitle();
};

}  // namespace classlib

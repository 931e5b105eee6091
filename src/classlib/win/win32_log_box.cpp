// The Win32 back end's log boxes: a TMemo shown line by line in a
// multi-line edit control, and what the person types into it taken back into
// the memo's lines. Main thread only.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "classlib/win/win32_backend_p.h"  // last

namespace classlib {

using namespace win32;

namespace {

std::wstring Joined(const TMemo& memo, int from, bool leadingBreak) {
  std::wstring text;
  for (int i = from; i < memo.Lines.Count(); ++i) {
    if (i > from || leadingBreak) text += L"\r\n";
    text += Wide(view::ShownLine(memo.Lines[i]));
  }
  return text;
}

bool AtEnd(HWND edit) {
  SCROLLINFO info{};
  info.cbSize = sizeof(info);
  info.fMask = SIF_ALL;
  if (!GetScrollInfo(edit, SB_VERT, &info)) return true;
  return info.nPos + static_cast<int>(std::max<UINT>(info.nPage, 1)) > info.nMax;
}
}  // namespace

void Win32Backend::Impl::AppendLines(MemoView& memoView, const TMemo& memo, int from) {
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

void Win32Backend::Impl::Refill(MemoView& memoView, const TMemo& memo) {
  const std::wstring text = Joined(memo, 0, false);
  memoView.writing = true;
  SetWindowTextW(memoView.edit, text.c_str());
  memoView.writing = false;
  memoView.mirrored = memo.Lines.Count();
  SendMessageW(memoView.edit, EM_SETSEL, text.size(), static_cast<LPARAM>(text.size()));
  SendMessageW(memoView.edit, EM_SCROLLCARET, 0, 0);
}

// The person typed into the box: the memo's lines become its text.
void Win32Backend::Impl::TakeEdit(MemoView& memoView, TMemo& memo) {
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

HWND Win32Backend::Impl::MakeEditor(TMemo* memo, int id) {
  const bool vertical =
      memo->ScrollBars == TScrollStyle::ssVertical || memo->ScrollBars == TScrollStyle::ssBoth;
  const bool horizontal =
      memo->ScrollBars == TScrollStyle::ssHorizontal || memo->ScrollBars == TScrollStyle::ssBoth;
  DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_NOHIDESEL |
                ES_WANTRETURN;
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

void Win32Backend::Impl::EditChanged(HWND edit) {
  for (auto& [memo, memoView] : memos) {
    if (memoView.edit == edit) {
      TakeEdit(memoView, *const_cast<TMemo*>(memo));
      return;
    }
  }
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

void* Win32Backend::EditHandle(const TMemo* memo) const {
  auto found = impl_->memos.find(memo);
  return found == impl_->memos.end() ? nullptr : found->second.edit;
}

}  // namespace classlib

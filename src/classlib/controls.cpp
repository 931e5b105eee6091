// Strings, memo, menus, timer and form. Everything here runs on the main thread.
#include "classlib/classlib.h"

#include <string>
#include <utility>

#include "classlib/internal.h"

namespace classlib {

// ---- TStrings ----

int TStrings::Add(const std::string& text) {
  const int first = Count();
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines_.push_back(text.substr(start));
      break;
    }
    lines_.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  typed_.resize(lines_.size(), false);
  Changed(first);
  return first;
}

void TStrings::Clear() {
  lines_.clear();
  typed_.clear();
  Changed(-1);
}

const std::string& TStrings::operator[](int index) const {
  if (index < 0 || index >= Count()) throw ERangeError();
  return lines_[static_cast<std::size_t>(index)];
}

std::string TStrings::Text() const {
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text += "\r\n";
  }
  return text;
}

bool TStrings::Typed(int index) const {
  return index >= 0 && index < Count() && typed_[static_cast<std::size_t>(index)];
}

void TStrings::Changed(int index) {
  if (owner_ != nullptr) owner_->LinesChanged(index);
  if (OnChange) OnChange(index);
}

void TStrings::EditedInBox(std::vector<std::string> lines, std::vector<bool> typed) {
  lines_ = std::move(lines);
  typed_ = std::move(typed);
  typed_.resize(lines_.size(), false);
  if (owner_ != nullptr) owner_->selectedAll_ = false;
}

// ---- TStatusBar ----

TStatusBar::TStatusBar() { Align = TAlign::alBottom; }

void TStatusBar::Changed() { Application->GetBackend().StatusBarChanged(this); }

// ---- TMemo ----

TMemo::TMemo() { Lines.owner_ = this; }

void TMemo::LinesChanged(int index) {
  selectedAll_ = false;
  Application->GetBackend().MemoChanged(this, index);
}

void TMemo::CopyToClipboard() {
  // An empty selection copies nothing, as in an edit control.
  if (!selectedAll_ || Lines.Count() == 0) return;
  Clipboard()->SetAsText(Lines.Text());
}

// ---- TMenuItem ----

TMenuItem::TMenuItem(std::string name, std::string caption)
    : Name(std::move(name)), Caption(std::move(caption)) {}

TMenuItem* TMenuItem::Add(std::unique_ptr<TMenuItem> item) {
  item->parent_ = this;
  items_.push_back(std::move(item));
  return items_.back().get();
}

TMenuItem* TMenuItem::Add(const std::string& name, const std::string& caption,
                          TNotifyEvent onClick) {
  auto item = std::make_unique<TMenuItem>(name, caption);
  item->OnClick = std::move(onClick);
  return Add(std::move(item));
}

TMenuItem* TMenuItem::Items(int index) const {
  if (index < 0 || index >= Count()) throw ERangeError();
  return items_[static_cast<std::size_t>(index)].get();
}

void TMenuItem::Click() {
  if (!Enabled || !OnClick) return;
  try {
    OnClick(this);
  } catch (...) {
    detail::HandleCurrentException();
  }
}

std::string TMenuItem::PlainCaption() const {
  std::string shown;
  for (std::size_t i = 0; i < Caption.size(); ++i) {
    if (Caption[i] != '&') {
      shown += Caption[i];
    } else if (i + 1 < Caption.size() && Caption[i + 1] == '&') {
      shown += '&';
      ++i;
    }
  }
  return shown;
}

char TMenuItem::Mnemonic() const {
  for (std::size_t i = 0; i + 1 < Caption.size(); ++i) {
    if (Caption[i] != '&') continue;
    if (Caption[i + 1] != '&') return Caption[i + 1];
    ++i;
  }
  return 0;
}

TMenuItem* TMenuItem::FindByPath(const std::string& path) {
  if (path.empty()) return nullptr;
  TMenuItem* current = this;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find('/', start);
    const std::string step =
        path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    TMenuItem* found = nullptr;
    for (const auto& item : current->items_) {
      if (item->PlainCaption() == step || item->Caption == step) {
        found = item.get();
        break;
      }
    }
    if (found == nullptr) return nullptr;
    current = found;
    if (end == std::string::npos) return current;
    start = end + 1;
  }
}

namespace {

template <class Match>
TMenuItem* FindBelow(const TMenuItem& root, const Match& match) {
  for (int i = 0; i < root.Count(); ++i) {
    TMenuItem* item = root.Items(i);
    if (match(*item)) return item;
    if (TMenuItem* found = FindBelow(*item, match)) return found;
  }
  return nullptr;
}

}  // namespace

TMenuItem* TMenuItem::FindByName(const std::string& name) {
  if (name.empty()) return nullptr;
  return FindBelow(*this, [&](const TMenuItem& item) { return item.Name == name; });
}

TMenuItem* TMenuItem::FindByShortCut(const std::string& shortCut) {
  if (shortCut.empty()) return nullptr;
  return FindBelow(*this, [&](const TMenuItem& item) { return item.ShortCut == shortCut; });
}

// ---- TTimer ----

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

// ---- TForm ----

TForm::TForm() = default;

TForm::~TForm() {
  if (Application->MainForm() == this) Application->SetMainForm(nullptr);
}

void TForm::Close() {
  if (Application->MainForm() == nullptr || Application->MainForm() == this) {
    Application->Terminate();
  }
}

}  // namespace classlib

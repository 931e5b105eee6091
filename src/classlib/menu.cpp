// Menu items. Main thread only.
#include "classlib/menu.h"

#include <string>
#include <utility>

#include "classlib/internal.h"

namespace classlib {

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

}  // namespace classlib

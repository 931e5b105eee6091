// The Win32 back end's menu bar: a system menu built from TForm::Menu and
// kept in step with it, the items' shortcuts as an accelerator table. Main
// thread only.
#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>

#include "classlib/win/win32_backend_p.h"  // last

namespace classlib {

using namespace win32;

namespace {

// "Ctrl+T", "Alt+X", "Shift+F5", "Ctrl+Shift+S", "Esc": an accelerator, or nothing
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
  } else if (rest == "Esc") {
    accel.key = VK_ESCAPE;
  } else {
    return std::nullopt;
  }
  return accel;
}

}  // namespace

void Win32Backend::Impl::CollectShape(const TMenuItem& parent, std::vector<ShapeEntry>& out) const {
  for (int i = 0; i < parent.Count(); ++i) {
    const TMenuItem* item = parent.Items(i);
    out.push_back({item, item->IsSeparator(), item->Count() > 0, item->Visible});
    CollectShape(*item, out);
  }
}

void Win32Backend::Impl::AddItems(HMENU parent, TMenuItem& owner) {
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

void Win32Backend::Impl::BuildMenuBar() {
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
    if (auto accel = ParseShortCut(menu[i].item->ShortCut, static_cast<WORD>(kFirstCommand + i))) {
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
void Win32Backend::Impl::SyncItems() {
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

// The arrows go round the bar, from its last menu to its first and back,
// past the window's own menu: Left from File reaches Help, as in the Qt
// window. Alt+Space and the mouse still open the window's menu.
void Win32Backend::Impl::MenuSelected(UINT item, UINT flags, HMENU from) {
  if (flags == 0xFFFF) return;  // the menu closed
  HMENU bar = GetMenu(window);
  if (from == bar && bar != nullptr) {
    barItem = (flags & MF_POPUP) != 0 ? static_cast<int>(item) : -1;
    return;
  }
  const bool windowMenu = (flags & MF_SYSMENU) != 0 && (flags & MF_POPUP) != 0;
  if (!windowMenu || (flags & MF_MOUSESELECT) != 0 || barItem < 0 || bar == nullptr) return;
  // Come from an end of the bar: on in the same direction.
  const int last = GetMenuItemCount(bar) - 1;
  const WPARAM key = barItem == 0 ? VK_LEFT : barItem == last ? VK_RIGHT : 0;
  barItem = -1;
  if (key != 0) PostMessageW(window, WM_KEYDOWN, key, 1);
}

void Win32Backend::Impl::Command(UINT id) {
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

}  // namespace classlib

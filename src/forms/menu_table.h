// A window's menu as a table: each program lists its items in menu order,
// and one builder makes them, so the three windows share how menus are
// made and differ only in their rows.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "classlib/classlib.h"
#include "modem/outcome.h"

namespace forms {

/// Menus that every window builds the same way from the shared operations.
/// `Added`: an item that a helper outside this folder adds (`add`).
enum class MenuPart { Item, PortMenu, DetectMenu, MessageLevelMenu, SaveReport, Added };

/// One item. `depth` 0 sits on the menu bar, 1 in the last depth-0 item, and
/// so on. A row with a `test` starts that test (`onTest`) through RunTest
/// and is disabled while a test runs.
template <class Form>
struct MenuRow {
  int depth = 0;
  const char* name = "";
  const char* caption = "";                     // "-": a separator
  classlib::TMenuItem* Form::*field = nullptr;  // where the window keeps the item
  void (Form::*onClick)(classlib::TObject*) = nullptr;
  /// A test row's procedure: what it returns is the test's outcome.
  modem::Outcome (Form::*onTest)(classlib::TObject*) = nullptr;
  const char* test = nullptr;
  const char* shortCut = "";
  bool visible = true;
  bool enabled = true;
  bool checked = false;
  bool radio = false;  // drawn as a bullet when checked
  MenuPart part = MenuPart::Item;
  classlib::TMenuItem* (*add)(Form&, classlib::TMenuItem& parent) = nullptr;
};

/// Builds `form`'s main menu ("MainMenu1") from `rows`.
template <class Form>
void BuildMenu(Form& form, std::initializer_list<MenuRow<Form>> rows) {
  form.Menu.Name = "MainMenu1";
  std::vector<classlib::TMenuItem*> parents{&form.Menu};
  for (const MenuRow<Form>& row : rows) {
    parents.resize(static_cast<std::size_t>(row.depth) + 1);
    classlib::TMenuItem& parent = *parents.back();
    classlib::TMenuItem* item = nullptr;
    switch (row.part) {
      case MenuPart::PortMenu:
        item = form.AddPortMenu(parent);
        break;
      case MenuPart::DetectMenu:
        item = form.AddDetectMenu(parent);
        break;
      case MenuPart::MessageLevelMenu:
        item = form.AddMessageLevelMenu(parent);
        break;
      case MenuPart::SaveReport:
        item = form.AddSaveReportItem(parent);
        break;
      case MenuPart::Added:
        item = row.add(form, parent);
        break;
      case MenuPart::Item: {
        // Every window's Stop sits just before its Exit and ends the test as
        // Exit does, keeping the window.
        if (std::string_view(row.name) == "Exit1") form.AddStopItem(parent);
        if (row.test != nullptr) {
          item = form.AddTestCommand(
              parent, row.name, row.caption, row.test,
              [&form, f = row.onTest](classlib::TObject* sender) { return (form.*f)(sender); });
        } else {
          classlib::TNotifyEvent click;
          if (row.onClick != nullptr) {
            click = [&form, f = row.onClick](classlib::TObject* sender) { (form.*f)(sender); };
          }
          item = parent.Add(row.name, row.caption, std::move(click));
        }
        item->ShortCut = row.shortCut;
        item->Visible = row.visible;
        item->Enabled = row.enabled;
        item->Checked = row.checked;
        item->RadioItem = row.radio;
        break;
      }
    }
    if (row.field != nullptr) form.*row.field = item;
    parents.push_back(item);
  }
}

}  // namespace forms

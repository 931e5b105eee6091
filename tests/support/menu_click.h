// Choosing a window's menu items by their names, as a person would: the
// click goes through the item's wiring (a test command runs through the
// session's RunTest and is disabled while another runs), not past it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "classlib/classlib.h"

namespace testsupport {

/// The item of `form`'s main menu named `name` (its designed name, "COM21",
/// "Verbose"); fails the test and returns null when the menu has none.
inline classlib::TMenuItem* FindItem(classlib::TForm& form, const std::string& name) {
  classlib::TMenuItem* item = form.Menu.FindByName(name);
  EXPECT_NE(item, nullptr) << "no menu item named " << name;
  return item;
}

/// Clicks the item named `name`; the test fails when there is none or it is
/// disabled (a click on it would do nothing).
inline void ClickItem(classlib::TForm& form, const std::string& name) {
  classlib::TMenuItem* item = FindItem(form, name);
  if (item == nullptr) return;
  EXPECT_TRUE(item->Enabled) << name << " is disabled";
  item->Click();
}

}  // namespace testsupport

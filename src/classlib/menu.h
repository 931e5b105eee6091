// Menu items: the main menu's tree, its captions, checks and shortcuts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "classlib/object.h"

namespace classlib {

class TMenuItem : public TObject {
 public:
  explicit TMenuItem(std::string name = {}, std::string caption = {});
  TMenuItem(const TMenuItem&) = delete;
  TMenuItem& operator=(const TMenuItem&) = delete;

  std::string Name;
  std::string Caption;  // "&" marks the mnemonic, "&&" is a literal "&"; "-" is a separator
  bool Checked = false;
  bool Visible = true;
  bool Enabled = true;
  bool RadioItem = false;
  int GroupIndex = 0;
  std::string ShortCut;  // "Ctrl+T", "Alt+X", or empty
  TNotifyEvent OnClick;

  TMenuItem* Add(std::unique_ptr<TMenuItem> item);
  /// Convenience: add a new item and return it.
  TMenuItem* Add(const std::string& name, const std::string& caption, TNotifyEvent onClick = {});
  int Count() const { return static_cast<int>(items_.size()); }
  /// Throws ERangeError for an index outside 0..Count()-1.
  TMenuItem* Items(int index) const;
  TMenuItem* Parent() const { return parent_; }
  bool IsSeparator() const { return Caption == "-"; }

  /// Runs OnClick as the message loop would: an exception that escapes it
  /// goes to Application->HandleException. Disabled items do nothing.
  /// Main thread only.
  void Click();

  /// The caption as shown: without the mnemonic marks, "&&" as "&".
  std::string PlainCaption() const;
  /// The mnemonic letter (the character after a single "&"), or 0.
  char Mnemonic() const;
  /// Finds an item below this one by captions separated by "/"
  /// ("File/Message Level/Debug"); each step matches the shown caption or
  /// the caption as written. nullptr when none matches.
  TMenuItem* FindByPath(const std::string& path);
  /// Finds an item below this one by Name; nullptr when none has it.
  TMenuItem* FindByName(const std::string& name);
  /// Finds an item below this one by ShortCut ("Ctrl+T"); nullptr when none.
  TMenuItem* FindByShortCut(const std::string& shortCut);

 private:
  TMenuItem* parent_ = nullptr;
  std::vector<std::unique_ptr<TMenuItem>> items_;
};

}  // namespace classlib

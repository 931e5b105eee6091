// A list of lines, as a memo holds them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "classlib/forward.h"

namespace classlib {

/// A list of lines that tells its owner of every change. Main thread only.
class TStrings {
 public:
  TStrings() = default;
  TStrings(const TStrings&) = delete;
  TStrings& operator=(const TStrings&) = delete;

  /// Appends `text`; a CR LF inside it starts a new line, as in an edit
  /// control (a lone CR or LF stays part of its line). Returns the index of
  /// the first line added.
  int Add(const std::string& text);
  /// Add, the lines marked as the person's (Typed).
  int AddTyped(const std::string& text);
  void Clear();
  int Count() const { return static_cast<int>(lines_.size()); }
  /// Throws ERangeError for an index outside 0..Count()-1.
  const std::string& operator[](int index) const;
  /// Every line followed by CR LF: the memo's whole text.
  std::string Text() const;
  const std::vector<std::string>& Lines() const { return lines_; }
  /// The person edited the box that shows these lines: `lines` is its text
  /// as it now stands, `typed` says for each whether the person wrote it (a
  /// note) rather than the program (empty: none). Not echoed back to the
  /// box; OnChange is not called, OnEdited is.
  void EditedInBox(std::vector<std::string> lines, std::vector<bool> typed = {});
  /// The line at `index` was typed by the person (a note), not added by the
  /// program. False for an index out of range.
  bool Typed(int index) const;

  /// Called after lines were added (with the first new index) or after
  /// Clear (with -1).
  std::function<void(int index)> OnChange;
  /// Called after the person edited the box (EditedInBox): for a model
  /// whose lines these show, to take the edit.
  std::function<void()> OnEdited;

 private:
  friend class TMemo;
  int Append(const std::string& text, bool typed);
  void Changed(int index);
  TMemo* owner_ = nullptr;
  std::vector<std::string> lines_;
  std::vector<bool> typed_;  // beside lines_
};

}  // namespace classlib

// The controls a form holds: the memo (the log) and the status bar.
#pragma once

#include <string>
#include <vector>

#include "classlib/object.h"
#include "classlib/strings.h"

namespace classlib {

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum class TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

/// A control placed on a form; the desktop back end lays it out.
class TControl : public TObject {
 public:
  std::string Name;
  int Left = 0, Top = 0, Width = 0, Height = 0;
  TAlign Align = TAlign::alNone;
  bool Visible = true;
};

class TMemo : public TControl {
 public:
  TMemo();
  TMemo(const TMemo&) = delete;
  TMemo& operator=(const TMemo&) = delete;

  TStrings Lines;
  TScrollStyle ScrollBars = TScrollStyle::ssNone;
  bool ReadOnly = false;

  /// Selects the whole text; any later change of Lines drops the selection,
  /// as appending to an edit control moves the caret to the end.
  void SelectAll() { selectedAll_ = true; }
  /// Copies the selection to the clipboard; with nothing selected (or an
  /// empty memo) the clipboard keeps what it had.
  void CopyToClipboard();
  bool SelectedAll() const { return selectedAll_; }

 private:
  friend class TStrings;
  void LinesChanged(int index);
  bool selectedAll_ = false;
};

/// A bar along the bottom of a form: text panels, then indicator lights.
class TStatusBar : public TControl {
 public:
  TStatusBar();
  TStatusBar(const TStatusBar&) = delete;
  TStatusBar& operator=(const TStatusBar&) = delete;

  struct TLight {
    std::string Name;
    int State = -1;  // -1 unknown, 0 off, 1 on
  };
  /// Left to right; the last one takes the room that is left.
  std::vector<std::string> Panels;
  std::vector<TLight> Lights;
  /// The colour of the last panel's text; its words must say the same
  /// without it (a symbol), for grey screens and colour-blind eyes.
  enum class TTone { Plain, Good, Bad, Attention, Info };
  TTone Tone = TTone::Plain;
  /// Shows the panels and lights as they now stand.
  void Changed();
};

}  // namespace classlib

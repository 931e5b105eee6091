// The memo and the status bar. Main thread only.
#include "classlib/controls.h"

#include "classlib/application.h"

namespace classlib {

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

}  // namespace classlib

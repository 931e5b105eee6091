// What a person sees and answers, behind one interface for the headless
// and the desktop back ends.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "classlib/forward.h"
#include "platform/win32.h"

namespace classlib {

/// Button sets, icons and results of the modal message box (flags are a
/// button set or'ed with an icon).
constexpr unsigned MB_OK = 0x00, MB_OKCANCEL = 0x01, MB_YESNO = 0x04;
constexpr unsigned MB_ICONERROR = 0x10, MB_ICONQUESTION = 0x20, MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_ICONWARNING = 0x30;  // the exclamation mark
constexpr unsigned MB_TYPEMASK = 0x0F, MB_ICONMASK = 0xF0;
constexpr int IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7;

/// What a person sees and answers. One per application, set before
/// Initialize. Every method runs on the main thread.
class Backend {
 public:
  virtual ~Backend() = default;
  /// A modal message box; returns the button chosen (IDOK ...). The main
  /// thread keeps serving messages while it is shown.
  virtual int MessageBox(const std::string& text, const std::string& caption, unsigned flags) = 0;
  /// The input box: true and `value` set when confirmed, false on Cancel.
  /// `value` holds the default text on entry.
  virtual bool InputQuery(const std::string& caption, const std::string& prompt,
                          std::string& value) = 0;
  /// The input box for a secret (a PIN): what is typed shows as dots, and
  /// no default text is offered. True and `value` set when confirmed. By
  /// default nobody can be asked: Cancel.
  virtual bool InputSecret(const std::string& /*caption*/, const std::string& /*prompt*/,
                           std::string& /*value*/) {
    return false;
  }
  /// A choice among `items` that also takes a typed text: true and `value`
  /// set when confirmed. By default the input box with `value` offered.
  virtual bool ChooseItem(const std::string& caption, const std::string& prompt,
                          const std::vector<std::string>& items, std::string& value);
  /// The save-file box: true and `path` set when a name was chosen, false on
  /// Cancel. `path` holds the suggested name on entry; `filter` is in the
  /// form "Pictures (*.svg *.png)". Without a person to ask: Cancel.
  virtual bool SaveFileName(const std::string& /*caption*/, const std::string& /*filter*/,
                            std::string& /*path*/) {
    return false;
  }

  // The boxes of commands that stay available while a test runs (About,
  // Save Report, Save Timeline, the device choices) open without a modal
  // loop of their own: the call returns at once, the test's waits go on
  // while the box is open, and the answer comes to `done` on the main
  // thread. A desktop shows them window-modal; Exit cancels an open one.
  // By default the modal box answers before the call returns.

  /// The message box; `done` gets the button chosen.
  virtual void OpenMessageBox(const std::string& text, const std::string& caption, unsigned flags,
                              std::function<void(int answer)> done);
  /// The choice among `items` that takes a typed text (ChooseItem). `check`
  /// (may be empty) judges a confirmed text: empty when it is taken, else
  /// why not, and the box stays open with the text and that reason. `done`
  /// gets true and the text taken, or false on Cancel.
  /// A stop (Exit, a stop signal) cancels the box instead of asking again,
  /// and so does a refusal that AskAgain declines.
  using CheckText = std::function<std::string(const std::string& value)>;
  virtual void OpenChooseItem(const std::string& caption, const std::string& prompt,
                              const std::vector<std::string>& items, const std::string& value,
                              CheckText check,
                              std::function<void(bool confirmed, const std::string& value)> done);
  /// A confirmed text of the box `caption` was refused for `why`: whether
  /// the box asks again. A person can correct the text; an answer given in
  /// advance cannot, so a back end that answers so declines.
  virtual bool AskAgain(const std::string& /*caption*/, const std::string& /*why*/) { return true; }
  /// The save-file box (SaveFileName); `done` gets true and the name, or
  /// false on Cancel.
  virtual void OpenSaveFileBox(const std::string& caption, const std::string& filter,
                               const std::string& path,
                               std::function<void(bool chosen, const std::string& path)> done);
  /// Sends one typed command and returns the lines to show for it.
  using TerminalSend = std::function<std::string(const std::string& command)>;
  /// The terminal: a box that stays open beside the window (modeless), where
  /// a person types a command (with the earlier ones to pick again) and sees
  /// what `send` returns. Exit closes it. By default the choice box of
  /// OpenChooseItem, opened again after each command with the last reply
  /// above the prompt and the earlier commands as its items.
  virtual void OpenTerminalBox(const std::string& caption, TerminalSend send);
  virtual void SetClipboardText(const std::string& text) = 0;
  /// The log of a test that a port failure cut short, as its report. A
  /// window keeps it in its log box and leaves the clipboard alone, so by
  /// default nothing happens; a batch run writes it where its report goes.
  virtual void KeepReport(const std::string& /*text*/) {}
  virtual std::string ClipboardText() = 0;
  /// The main form was created and should be shown.
  virtual void ShowMainForm(TForm* form) = 0;
  /// Lines of `memo` changed: added from `index` on, or all cleared (-1).
  virtual void MemoChanged(TMemo* /*memo*/, int /*index*/) {}
  /// The panels or lights of `bar` changed.
  virtual void StatusBarChanged(TStatusBar* /*bar*/) {}
  /// Paints `form` as it now stands without handling any input, timer or
  /// message: for the stretches in which the program handles none.
  virtual void Repaint(TForm* /*form*/) {}
  /// Destroys the window of the shown form, if any (after Run has returned).
  virtual void CloseMainForm() {}
  /// Lets the desktop handle its own events (a no-op when headless).
  virtual void ProcessBackendEvents() {}
  /// Waits until a platform message or a desktop event arrives, or for at
  /// most `maxMs` (INFINITE for no limit). The headless back end waits on
  /// the platform queue alone.
  virtual void WaitForWork(win::DWORD maxMs);
  /// An exception escaped a handler: by default an error message box with
  /// its text. The object itself comes along so a back end can show what
  /// a kind of failure carries besides its text.
  virtual void ShowException(const std::exception& e);
  /// The error box of ShowException: `text` as it stands, `detail` (may be
  /// empty) under it. By default a message box of `text` alone.
  virtual void ShowError(const std::string& text, const std::string& caption,
                         const std::string& detail);
};

}  // namespace classlib

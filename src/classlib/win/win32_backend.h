// The desktop back end on Windows: the main form as a plain Win32 window.
//
// How this works: as with the Qt back end, the form, its controls and its
// menu tree stay plain fields owned by the program and this back end mirrors
// them. The menu bar is a Win32 menu built from TForm::Menu, its states
// re-read when a menu opens, after every command and on every
// ProcessMessages; the items' ShortCuts become an accelerator table and the
// "&" marks are the system's own mnemonics. The log is a multi-line edit
// control fed line by line; what the person types goes back into the memo.
// A status bar becomes the system's status bar control: text panels, then
// the lights, drawn by us so that each state has its own shape.
//
// Two queues share the main thread: the system's and the platform's. The
// platform wakes the system's loop through a queue wake hook that posts one
// message to a hidden window; that window serves the platform queue in
// whatever loop is running (the idle loop, a message box, a menu, the input
// box) and keeps a system timer on the platform's next timer. So port events
// and time-outs are served while a box is open.
//
// The boxes that open without a loop of their own (Backend::Open...) leave
// the main thread free: our input box is a window of the main thread whose
// keys the main loop hands to it; the system's message and save-file boxes,
// which run a modal loop wherever they are opened, each run on a thread of
// their own and post their answer back. Each belongs to the main window,
// which stays disabled while it is open.
//
// Closing the window asks the application to quit (Terminate); the window
// stays until the running command has wound down and Run has returned.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/classlib.h"

namespace classlib {

class Win32Backend : public Backend {
 public:
  /// Installs the wake hook for the calling thread, which must be the
  /// application's main thread.
  Win32Backend();
  ~Win32Backend() override;
  Win32Backend(const Win32Backend&) = delete;
  Win32Backend& operator=(const Win32Backend&) = delete;

  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  bool InputQuery(const std::string& caption, const std::string& prompt,
                  std::string& value) override;
  bool InputSecret(const std::string& caption, const std::string& prompt,
                   std::string& value) override;
  bool ChooseItem(const std::string& caption, const std::string& prompt,
                  const std::vector<std::string>& items, std::string& value) override;
  bool SaveFileName(const std::string& caption, const std::string& filter,
                    std::string& path) override;
  void OpenMessageBox(const std::string& text, const std::string& caption, unsigned flags,
                      std::function<void(int answer)> done) override;
  void OpenChooseItem(const std::string& caption, const std::string& prompt,
                      const std::vector<std::string>& items, const std::string& value,
                      CheckText check,
                      std::function<void(bool confirmed, const std::string& value)> done) override;
  void OpenSaveFileBox(const std::string& caption, const std::string& filter,
                       const std::string& path,
                       std::function<void(bool chosen, const std::string& path)> done) override;
  void SetClipboardText(const std::string& text) override;
  std::string ClipboardText() override;
  void ShowMainForm(TForm* form) override;
  void CloseMainForm() override;
  void MemoChanged(TMemo* memo, int index) override;
  void StatusBarChanged(TStatusBar* bar) override;
  void ShowError(const std::string& text, const std::string& caption,
                 const std::string& detail) override;
  void Repaint(TForm* form) override;
  void ProcessBackendEvents() override;
  void WaitForWork(win::DWORD maxMs) override;

  /// Re-reads the title and every menu item of the shown form; rebuilds the
  /// menu bar when items were added, removed, shown or hidden.
  void Sync();

  /// The system's handles (HWND) of the shown form's window, of the edit box
  /// that mirrors `memo`, and of the status bar's two rows (top: what the
  /// test is doing); nullptr when there is none.
  void* WindowHandle() const;
  void* EditHandle(const TMemo* memo) const;
  void* StatusTextHandle() const;
  void* StatusBarHandle() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// A program's windowed run on Windows (RunMainForm on a Win32Backend).
/// A console made for this program alone is closed first: started from the
/// Start menu, the program shows its window and no empty console.
int RunWin32Application(const std::function<std::unique_ptr<TForm>()>& makeForm);

}  // namespace classlib

// The desktop back end: the main form as a real Qt 6 Widgets window.
//
// How this works: the form, its controls and its menu tree stay plain fields
// owned by the program; this back end mirrors them. The menu bar is built from
// TForm::Menu (items with sub-items become menus, the others commands) and
// re-read from the TMenuItems whenever a menu is about to open, after every
// click and on every ProcessMessages, so a handler that checks, hides or
// renames an item is seen at once. F10, or Alt pressed alone, highlights the
// first menu on the bar; a shortcut on a menu opens that menu. The log box is a QPlainTextEdit fed
// line by line through MemoChanged; what the person types into it goes back into the memo's lines
// (it is part of the report). A status bar becomes the window's QStatusBar: text panels, then the
// lights.
//
// Two loops share the main thread: Qt's and the platform's message queue
// (synchronous calls of port threads, posted messages, timers). The platform
// wakes Qt through a queue wake hook that posts one "pump" event; the pump
// runs Application->ProcessMessages() in whatever Qt loop is running (the
// idle loop, a modal box, a menu) and keeps a Qt timer armed for the next
// platform timer. So port events and time-outs are served while a message
// box is open, and WaitForWork sleeps in Qt's loop without polling.
//
// Closing the window asks the application to quit (Terminate); the window
// stays until the running command has wound down and Run has returned.
//
// Everything here runs on the main thread, except the wake hook.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/classlib.h"

class QAction;
class QMainWindow;
class QPlainTextEdit;

namespace classlib {

class QtBackend : public Backend {
 public:
  /// Needs the QApplication; installs the wake hook for the calling thread,
  /// which must be the application's main thread.
  QtBackend();
  ~QtBackend() override;
  QtBackend(const QtBackend&) = delete;
  QtBackend& operator=(const QtBackend&) = delete;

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
  /// A modeless box: the replies in a pane, the command line with its
  /// history below.
  void OpenTerminalBox(const std::string& caption, TerminalSend send) override;
  void SetClipboardText(const std::string& text) override;
  std::string ClipboardText() override;
  void ShowMainForm(TForm* form) override;
  void MemoChanged(TMemo* memo, int index) override;
  void StatusBarChanged(TStatusBar* bar) override;
  void ShowError(const std::string& text, const std::string& caption,
                 const std::string& detail) override;
  void Repaint(TForm* form) override;
  void ProcessBackendEvents() override;
  void WaitForWork(win::DWORD maxMs) override;

  /// Re-reads the caption and every menu item (caption, shortcut, check,
  /// visibility, enabled state) of the shown form; rebuilds the menu bar
  /// when items were added.
  void Sync();
  /// Destroys the window of the shown form (after Run has returned).
  void CloseMainForm() override;

  /// The window of the shown form, or nullptr.
  QMainWindow* MainWindow() const;
  /// The action that mirrors `item` (for a menu: its menu action), or nullptr.
  QAction* ActionFor(const TMenuItem* item) const;
  /// The text box that mirrors `memo`, or nullptr.
  QPlainTextEdit* EditorFor(const TMemo* memo) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Whether a window can be opened: a display is named (DISPLAY,
/// WAYLAND_DISPLAY), or a Qt platform is chosen (QT_QPA_PLATFORM, -platform).
bool DesktopAvailable(int argc, char** argv);

/// A program's windowed run: creates the QApplication from the command line
/// (Qt's own options such as -platform work), sets a QtBackend, initialises
/// the application, makes the main form, runs the message loop until the
/// application quits, then destroys the window and the form. Returns 0, 1 when
/// making the form failed, 2 when no display is available.
int RunQtApplication(int argc, char** argv,
                     const std::function<std::unique_ptr<TForm>()>& makeForm);

}  // namespace classlib

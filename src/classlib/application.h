// The application object, the main form's run, and the boxes and the
// clipboard of the application's back end.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "classlib/backend.h"
#include "classlib/forward.h"
#include "platform/win32.h"

namespace classlib {

class TApplication {
 public:
  /// Makes the calling thread the main thread and sets up synchronous calls.
  /// Calling it again starts over, as Reset then Initialize.
  void Initialize();
  /// The message loop: shows the main form, then runs until Terminate.
  void Run();
  /// Handles all pending messages of the calling thread: synchronous calls,
  /// posted messages, due timers; then the desktop's events. WM_QUIT
  /// terminates the application.
  void ProcessMessages();
  /// Handles the calling thread's pending platform messages only (its
  /// synchronous calls, posted messages, due timers), none of the desktop's
  /// events: for a session run on a thread of its own, whose port and timer
  /// belong to that thread. Any thread.
  void ProcessThreadMessages();
  /// Asks the application to quit: Terminated becomes true at once and a
  /// waiting Run wakes up. Any thread.
  void Terminate();
  bool Terminated() const { return terminated_; }
  /// Terminate was asked for again while the first one winds down (a second
  /// Exit or stop signal): what still runs to its end after Exit gives up too.
  bool StopForced() const { return stopRequests_ >= 2; }
  /// Shows an exception that escaped a handler (Backend::ShowException).
  void HandleException(const std::exception& e);
  /// The modal message box of the back end. Main thread.
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags);

  /// The caption of the application's own boxes (error messages).
  std::string Title;
  /// A line in plain words on what a failure means and what to try, shown
  /// under its message; empty (or unset): nothing to add.
  std::function<std::string(const std::exception&)> ExceptionDetail;

  void SetBackend(std::shared_ptr<Backend> backend);
  /// The back end; a HeadlessBackend when none was set.
  Backend& GetBackend();
  win::DWORD MainThreadId() const { return mainThreadId_; }
  bool OnMainThread() const;
  /// The hidden window of the main thread that serves synchronous calls.
  win::HWND SyncWindow() const { return syncWindow_; }
  void SetMainForm(TForm* form) { mainForm_ = form; }
  TForm* MainForm() const { return mainForm_; }
  /// Back to the state before Initialize, back end and title included
  /// (tests run many applications). Call it on the main thread after every
  /// thread of the application has ended.
  void Reset();

 private:
  static win::LRESULT SyncWndProc(win::HWND window, win::UINT msg, win::WPARAM wParam,
                                  win::LPARAM lParam);
  std::atomic<bool> terminated_{false};
  std::atomic<int> stopRequests_{0};
  std::atomic<win::DWORD> mainThreadId_{0};
  std::atomic<win::HWND> syncWindow_{nullptr};
  std::shared_ptr<Backend> backend_;
  TForm* mainForm_ = nullptr;
};

extern TApplication* Application;

/// A program's windowed run on `backend`: initialises the application,
/// makes the main form, runs the message loop until the application quits,
/// then closes the window and destroys the form (which closes its port while
/// the application still serves its thread). Returns 0, or 1 when making the
/// form failed.
int RunMainForm(std::shared_ptr<Backend> backend,
                const std::function<std::unique_ptr<TForm>()>& makeForm);

/// The input box: the default text comes back on Cancel.
std::string InputBox(const std::string& caption, const std::string& prompt,
                     const std::string& defaultText);
/// The save-file box: the name chosen, or empty on Cancel.
std::string SaveFileBox(const std::string& caption, const std::string& filter,
                        const std::string& suggested);

class TClipboard {
 public:
  void SetAsText(const std::string& text);
  std::string AsText();
};
TClipboard* Clipboard();

}  // namespace classlib

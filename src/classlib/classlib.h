// The class library: application object, menus, memo, timer, dialogs,
// clipboard, threads with synchronous calls onto the main thread, and hidden
// utility windows.
//
// How this works: the main thread is the thread that called
// Application->Initialize(). Everything here runs on the platform's per-thread
// message queue (SendMessageA/PeekMessageA/SetTimer), so it runs the same on
// the real and the virtual clock. What a person sees or answers (message
// boxes, input boxes, the clipboard, the window itself) goes through a
// Backend: the headless one (tests, batch runs) or a desktop one. The
// desktop back end reads the form, its controls and its menu tree as they
// stand (they are plain fields) and is told of every change of a memo.
//
// Threads: TThread::Synchronize is a message sent to the hidden sync window
// of the thread that created the TThread (its owner): the main thread's, or,
// for a window run on a thread of its own, one made for that thread on first
// use. So it runs only where the owner serves sent messages: in
// ProcessMessages (the idle loop, the waits and pauses of the programs) and
// in the owner's TThread::WaitFor. That last rule is what keeps a join from
// deadlocking: the port's Close joins its event thread while that thread may
// be waiting in a Synchronize, and the join serves the call. The other half
// of the rule: a synchronized method must never join the thread that is
// waiting for it (a port handler never closes its port).
//
// Exceptions never unwind through the platform: every window procedure of
// this library catches what escapes a handler and hands it to
// Application->HandleException (or, for Synchronize, back to the caller).
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32.h"

namespace classlib {

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* sender)>;

/// The library's range-check error.
class ERangeError : public std::runtime_error {
 public:
  ERangeError() : std::runtime_error("Range check error") {}
};
/// The library's assignment error ("Cannot assign a X to a Y").
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TForm;
class TMemo;

// ---- Strings and the memo ----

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
  /// box; OnChange is not called.
  void EditedInBox(std::vector<std::string> lines, std::vector<bool> typed = {});
  /// The line at `index` was typed by the person (a note), not added by the
  /// program. False for an index out of range.
  bool Typed(int index) const;

  /// Called after lines were added (with the first new index) or after
  /// Clear (with -1).
  std::function<void(int index)> OnChange;

 private:
  friend class TMemo;
  void Changed(int index);
  TMemo* owner_ = nullptr;
  std::vector<std::string> lines_;
  std::vector<bool> typed_;  // beside lines_
};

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
  enum class TTone { Plain, Good, Bad, Attention };
  TTone Tone = TTone::Plain;
  /// Shows the panels and lights as they now stand.
  void Changed();
};

// ---- Menus ----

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

// ---- Timer ----

/// A timer of the thread that made it (the main thread): after Interval ms,
/// and again every Interval ms while Enabled, OnTimer runs when that thread
/// processes messages. Setting Enabled or Interval (to any value, also the
/// one it has) restarts the count. Interval 0 stops it: a timer without an
/// interval never fires. Main thread only.
class TTimer : public TObject {
 public:
  TTimer();
  ~TTimer() override;
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned ms);
  TNotifyEvent OnTimer;

 private:
  static win::LRESULT WndProc(win::HWND window, win::UINT msg, win::WPARAM wParam,
                              win::LPARAM lParam);
  void Restart();
  win::HWND window_ = nullptr;
  bool enabled_ = true;
  unsigned interval_ = 1000;
};

// ---- Forms ----

class TForm : public TObject {
 public:
  TForm();
  ~TForm() override;
  TForm(const TForm&) = delete;
  TForm& operator=(const TForm&) = delete;

  std::string Name;
  std::string Caption;
  /// Shown in the title after the caption ("Caption – detail"); empty: none.
  std::string TitleDetail;
  /// The icon's name in the desktop's icon theme (the installed program's
  /// icon); empty: the toolkit's default.
  std::string IconName;
  int Left = 0, Top = 0, Width = 0, Height = 0;
  TMenuItem Menu;  // the main menu's root; its items are the menu bar
  /// The controls on the form, in creation order (not owned).
  std::vector<TControl*> Controls;
  void InsertControl(TControl* control) { Controls.push_back(control); }
  /// Closing the main form asks the application to quit.
  void Close();
};

// ---- Backend ----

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
  using CheckText = std::function<std::string(const std::string& value)>;
  virtual void OpenChooseItem(const std::string& caption, const std::string& prompt,
                              const std::vector<std::string>& items, const std::string& value,
                              CheckText check,
                              std::function<void(bool confirmed, const std::string& value)> done);
  /// The save-file box (SaveFileName); `done` gets true and the name, or
  /// false on Cancel.
  virtual void OpenSaveFileBox(const std::string& caption, const std::string& filter,
                               const std::string& path,
                               std::function<void(bool chosen, const std::string& path)> done);
  virtual void SetClipboardText(const std::string& text) = 0;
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

/// The headless back end: answers come from queues a test or a batch run fills.
class HeadlessBackend : public Backend {
 public:
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  bool InputQuery(const std::string& caption, const std::string& prompt,
                  std::string& value) override;
  bool SaveFileName(const std::string& caption, const std::string& filter,
                    std::string& path) override;
  /// With ModalMs set, these boxes answer after ModalMs through the
  /// platform's timer while everything else runs on; else at once.
  void OpenMessageBox(const std::string& text, const std::string& caption, unsigned flags,
                      std::function<void(int answer)> done) override;
  void OpenChooseItem(const std::string& caption, const std::string& prompt,
                      const std::vector<std::string>& items, const std::string& value,
                      CheckText check,
                      std::function<void(bool confirmed, const std::string& value)> done) override;
  void OpenSaveFileBox(const std::string& caption, const std::string& filter,
                       const std::string& path,
                       std::function<void(bool chosen, const std::string& path)> done) override;
  ~HeadlessBackend() override;
  void SetClipboardText(const std::string& text) override { clipboard_ = text; }
  std::string ClipboardText() override { return clipboard_; }
  void ShowMainForm(TForm* form) override { shownForm_ = form; }
  TForm* ShownForm() const { return shownForm_; }

  struct Shown {
    std::string caption, text;  // text: the message, or the input box's prompt
    unsigned flags = 0;         // message boxes only
    std::string value;          // input boxes only: the default text offered
  };
  /// Every message box and input box shown, in order.
  std::vector<Shown> MessageBoxes, InputBoxes;
  /// Every save-file box shown (text: the filter, value: the suggested name).
  std::vector<Shown> FileBoxes;
  /// Answers for the next message boxes. With none queued the box's default
  /// button answers: IDYES for MB_YESNO, else IDOK.
  std::deque<int> MessageBoxAnswers;
  /// Answers for the next input boxes; Cancel when none is queued.
  struct InputAnswer {
    bool confirmed;
    std::string text;
  };
  std::deque<InputAnswer> InputAnswers;
  /// Answers for the next save-file boxes (the file name); Cancel when none.
  std::deque<InputAnswer> FileAnswers;
  /// Called when a box is shown, before the answer is taken; it runs inside
  /// the modal box, so it may process messages, click menus or queue answers.
  std::function<void(const Shown&)> OnMessageBox, OnInputBox;
  /// How long the person takes to answer a box, in platform milliseconds;
  /// meanwhile the main thread serves messages as under a real modal box.
  win::DWORD ModalMs = 0;

 private:
  void RunModal();
  int TakeMessageAnswer(unsigned flags);
  bool TakeInputAnswer(std::string& value);
  bool TakeFileAnswer(std::string& path);
  /// Runs `answer` after ModalMs on the platform's timer.
  void Later(std::function<void()> answer);
  win::HWND laterWindow_ = nullptr;
  win::UINT_PTR nextLater_ = 0;
  std::vector<std::pair<win::UINT_PTR, std::function<void()>>> later_;
  std::string clipboard_;
  TForm* shownForm_ = nullptr;
};

// ---- Application ----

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
  /// Asks the application to quit: Terminated becomes true at once and a
  /// waiting Run wakes up. Any thread.
  void Terminate();
  bool Terminated() const { return terminated_; }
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

// ---- Threads ----

/// A thread object running Execute on its own platform thread.
///
/// A C++ base class cannot start a thread when the derived object is
/// complete, and a thread must not run Execute before that, so a thread not
/// created suspended is started by TThread::Create; a thread built directly
/// starts at Resume().
class TThread : public TObject {
 public:
  explicit TThread(bool createSuspended);
  /// Terminate, then wait for the end of Execute (serving synchronous calls
  /// on the main thread). A thread never started does not run Execute.
  ~TThread() override;
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;

  /// Makes a T and starts it unless it was created suspended.
  template <class T, class... Args>
  static std::unique_ptr<T> Create(Args&&... args) {
    auto thread = std::make_unique<T>(std::forward<Args>(args)...);
    if (!thread->createSuspended_) thread->Resume();
    return thread;
  }

  /// Starts the thread; later calls do nothing.
  void Resume();
  void Terminate() { terminated_ = true; }
  bool Terminated() const { return terminated_; }
  /// Waits for the thread's end; on the main thread it keeps serving
  /// synchronous calls meanwhile. Returns ReturnValue. A thread never
  /// started returns 0 at once.
  win::DWORD WaitFor();
  /// Execute has ended; false for a thread not started.
  bool Finished() const;
  win::HANDLE Handle() const { return handle_; }
  win::DWORD ThreadID() const { return threadId_; }
  /// An exception that escaped Execute; the thread ended without a report.
  /// Read it after the end (WaitFor).
  std::exception_ptr FatalException() const { return fatal_; }

 protected:
  /// Runs on the thread itself.
  virtual void Execute() = 0;
  /// Runs `method` on the owner thread (the main thread, or the thread
  /// other than the main one that created this object) and waits until it
  /// has run; on the owner itself it just calls it. An exception that
  /// escapes `method` is raised again here, on this thread. Throws
  /// std::runtime_error when nobody serves the call (no application, it was
  /// reset, or the owner thread has ended).
  void Synchronize(const std::function<void()>& method);
  /// The thread's exit code, returned by WaitFor.
  win::DWORD ReturnValue = 0;

 private:
  static win::DWORD ThreadProc(void* self);
  win::HANDLE handle_ = nullptr;
  win::DWORD threadId_ = 0;
  // Zero: the main thread is the owner (its sync window is looked up at
  // each call, as Initialize and Reset replace it).
  win::DWORD ownerThreadId_ = 0;
  win::HWND ownerSyncWindow_ = nullptr;
  bool createSuspended_ = true;
  bool started_ = false;
  std::atomic<bool> skipExecute_{false};
  std::atomic<bool> terminated_{false};
  std::exception_ptr fatal_;
};

/// Hidden utility windows: a window of the calling (main) thread whose
/// procedure is `method` (AllocateHWnd / DeallocateHWnd). An exception that
/// escapes `method` goes to Application->HandleException and the message
/// returns 0.
using TWndMethod = std::function<win::LRESULT(win::UINT msg, win::WPARAM, win::LPARAM)>;
win::HWND AllocateHWnd(TWndMethod method);
/// Destroys the window; safe inside its own procedure and with nullptr.
void DeallocateHWnd(win::HWND window);

}  // namespace classlib

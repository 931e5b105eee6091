// The application object, threads with synchronous calls, hidden windows.
#include "classlib/classlib.h"

#include <iostream>
#include <string>
#include <utility>

#include "classlib/internal.h"
#include "classlib/signals.h"

namespace classlib {

namespace {

// The sync window's one message: lParam points at a SyncCall on the stack
// of the thread that sent it, which waits in SendMessageA meanwhile.
constexpr win::UINT kSyncCall = win::WM_APP + 0x100;

struct SyncCall {
  const std::function<void()>* method;
  std::exception_ptr error;
  bool ran = false;
};

// A sync window's procedure, on the window's thread.
win::LRESULT ServeSyncCall(win::HWND window, win::UINT msg, win::WPARAM wParam,
                           win::LPARAM lParam) {
  if (msg != kSyncCall) return win::DefWindowProcA(window, msg, wParam, lParam);
  auto* call = reinterpret_cast<SyncCall*>(lParam);
  call->ran = true;
  try {
    (*call->method)();
  } catch (...) {
    // Raised again on the calling thread, as the caller must learn of it.
    call->error = std::current_exception();
  }
  return 0;
}

TApplication theApplication;

// The sync window of a thread other than the main one, made on first use
// and destroyed when the thread ends.
class ThreadSyncWindow {
 public:
  ~ThreadSyncWindow() {
    if (window_ != nullptr) win::DestroyWindow(window_);
  }
  win::HWND Get() {
    if (window_ == nullptr) window_ = win::CreateMessageWindow(&ServeSyncCall, nullptr);
    return window_;
  }

 private:
  win::HWND window_ = nullptr;
};

thread_local ThreadSyncWindow threadSyncWindow;

}  // namespace

TApplication* Application = &theApplication;

void detail::HandleCurrentException() {
  try {
    throw;
  } catch (const std::exception& e) {
    Application->HandleException(e);
  } catch (...) {
    Application->HandleException(std::runtime_error("Unknown exception"));
  }
}

// ---- Backend defaults ----

void Backend::WaitForWork(win::DWORD maxMs) {
  // A signal handler cannot post a message, so while stop signals are
  // watched a long wait looks for one in short slices; the callers loop.
  constexpr win::DWORD kStopSignalPollMs = 50;
  if (NoticeStopSignal()) return;
  if (StopSignalsWatched() && maxMs > kStopSignalPollMs) maxMs = kStopSignalPollMs;
  win::MsgWaitForMultipleObjects(0, nullptr, win::FALSE, maxMs, win::QS_ALLINPUT);
}

void Backend::ShowException(const std::exception& e) {
  std::string caption = Application->Title;
  if (caption.empty() && Application->MainForm() != nullptr) {
    caption = Application->MainForm()->Caption;
  }
  if (caption.empty()) caption = "Error";
  const std::string detail = Application->ExceptionDetail ? Application->ExceptionDetail(e) : "";
  ShowError(e.what(), caption, detail);
}

bool Backend::ChooseItem(const std::string& caption, const std::string& prompt,
                         const std::vector<std::string>&, std::string& value) {
  return InputQuery(caption, prompt, value);
}

void Backend::OpenMessageBox(const std::string& text, const std::string& caption, unsigned flags,
                             std::function<void(int)> done) {
  done(MessageBox(text, caption, flags));
}

void Backend::OpenChooseItem(const std::string& caption, const std::string& prompt,
                             const std::vector<std::string>& items, const std::string& value,
                             CheckText check, std::function<void(bool, const std::string&)> done) {
  // A refused text is offered again with the reason under the prompt.
  std::string chosen = value, shownPrompt = prompt;
  for (;;) {
    if (!ChooseItem(caption, shownPrompt, items, chosen)) {
      done(false, chosen);
      return;
    }
    const std::string refused = check ? check(chosen) : std::string();
    if (refused.empty()) break;
    shownPrompt = prompt + "\n\n" + refused;
  }
  done(true, chosen);
}

void Backend::OpenSaveFileBox(const std::string& caption, const std::string& filter,
                              const std::string& path,
                              std::function<void(bool, const std::string&)> done) {
  std::string chosen = path;
  const bool confirmed = SaveFileName(caption, filter, chosen);
  done(confirmed, chosen);
}

void Backend::ShowError(const std::string& text, const std::string& caption, const std::string&) {
  MessageBox(text, caption, MB_OK | MB_ICONERROR);
}

// ---- TApplication (main thread unless said otherwise) ----

void TApplication::Initialize() {
  if (win::HWND old = syncWindow_.exchange(nullptr)) win::DestroyWindow(old);
  terminated_ = false;
  mainThreadId_ = win::GetCurrentThreadId();
  syncWindow_ = win::CreateMessageWindow(&TApplication::SyncWndProc, this);
}

void TApplication::Reset() {
  if (win::HWND old = syncWindow_.exchange(nullptr)) win::DestroyWindow(old);
  if (OnMainThread()) {
    // Drop what is still queued so that the next application starts empty.
    win::MSG msg{};
    while (win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
    }
  }
  mainThreadId_ = 0;
  terminated_ = false;
  backend_.reset();
  mainForm_ = nullptr;
  Title.clear();
}

bool TApplication::OnMainThread() const {
  const win::DWORD main = mainThreadId_;
  return main != 0 && main == win::GetCurrentThreadId();
}

void detail::DispatchPlatformMessages() {
  win::MSG msg{};
  while (win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE)) {
    if (msg.message == win::WM_QUIT) {
      Application->Terminate();
      continue;
    }
    win::DispatchMessageA(&msg);
  }
}

void TApplication::ProcessMessages() {
  detail::DispatchPlatformMessages();
  NoticeStopSignal();
  GetBackend().ProcessBackendEvents();
}

int RunMainForm(std::shared_ptr<Backend> backend,
                const std::function<std::unique_ptr<TForm>()>& makeForm) {
  Application->SetBackend(backend);
  Application->Initialize();
  int status = 0;
  std::unique_ptr<TForm> form;
  try {
    form = makeForm();
    Application->SetMainForm(form.get());
    Application->Run();
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    status = 1;
  }
  backend->CloseMainForm();
  form.reset();
  Application->Reset();
  return status;
}

void TApplication::Run() {
  if (mainForm_ != nullptr) GetBackend().ShowMainForm(mainForm_);
  // Process first: whatever was queued before Run must not wait for news.
  while (!terminated_) {
    ProcessMessages();
    if (terminated_) break;
    GetBackend().WaitForWork(win::INFINITE);
  }
}

// Any thread.
void TApplication::Terminate() {
  if (terminated_.exchange(true)) return;
  // Wake a Run that waits for work; the message itself does nothing.
  if (win::HWND window = syncWindow_) win::PostMessageA(window, win::WM_NULL, 0, 0);
}

void TApplication::HandleException(const std::exception& e) { GetBackend().ShowException(e); }

int TApplication::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  return GetBackend().MessageBox(text, caption, flags);
}

void TApplication::SetBackend(std::shared_ptr<Backend> backend) { backend_ = std::move(backend); }

Backend& TApplication::GetBackend() {
  if (!backend_) backend_ = std::make_shared<HeadlessBackend>();
  return *backend_;
}

// Main thread: runs a Synchronize call while the main thread serves sent
// messages (ProcessMessages, or a TThread::WaitFor).
win::LRESULT TApplication::SyncWndProc(win::HWND window, win::UINT msg, win::WPARAM wParam,
                                       win::LPARAM lParam) {
  return ServeSyncCall(window, msg, wParam, lParam);
}

std::string InputBox(const std::string& caption, const std::string& prompt,
                     const std::string& defaultText) {
  std::string value = defaultText;
  if (Application->GetBackend().InputQuery(caption, prompt, value)) return value;
  return defaultText;
}

std::string SaveFileBox(const std::string& caption, const std::string& filter,
                        const std::string& suggested) {
  std::string path = suggested;
  if (Application->GetBackend().SaveFileName(caption, filter, path)) return path;
  return {};
}

void TClipboard::SetAsText(const std::string& text) {
  Application->GetBackend().SetClipboardText(text);
}
std::string TClipboard::AsText() { return Application->GetBackend().ClipboardText(); }

TClipboard* Clipboard() {
  static TClipboard clipboard;
  return &clipboard;
}

// ---- TThread ----

// Creating thread. The platform thread always starts suspended: Execute is
// virtual, so it must not run before the derived object is complete.
TThread::TThread(bool createSuspended) : createSuspended_(createSuspended) {
  if (Application->MainThreadId() != 0 && !Application->OnMainThread()) {
    ownerThreadId_ = win::GetCurrentThreadId();
    ownerSyncWindow_ = threadSyncWindow.Get();
  }
  handle_ =
      win::CreateThread(nullptr, 0, &TThread::ThreadProc, this, win::CREATE_SUSPENDED, &threadId_);
  if (handle_ == nullptr) {
    throw std::runtime_error("Thread creation error: " + std::to_string(win::GetLastError()));
  }
}

// Owner's thread.
TThread::~TThread() {
  Terminate();
  if (!started_) {
    // Let the suspended platform thread run out without calling Execute.
    skipExecute_ = true;
    started_ = true;
    win::ResumeThread(handle_);
  }
  WaitFor();
  win::CloseHandle(handle_);
}

// The thread itself.
win::DWORD TThread::ThreadProc(void* self) {
  auto* thread = static_cast<TThread*>(self);
  if (!thread->skipExecute_) {
    try {
      thread->Execute();
    } catch (...) {
      // Ends the thread without a report; the owner may look at it.
      thread->fatal_ = std::current_exception();
    }
  }
  return thread->ReturnValue;
}

void TThread::Resume() {
  if (started_) return;
  started_ = true;
  win::ResumeThread(handle_);
}

// Owner's thread. On the main thread the wait serves sent messages only:
// a Synchronize of the thread being joined runs here, so a join and a
// synchronous call never wait for each other, while posted messages, timers
// and menu commands stay queued until the next ProcessMessages.
win::DWORD TThread::WaitFor() {
  if (!started_) return 0;
  win::HANDLE handle = handle_;
  if (Application->OnMainThread() ||
      (ownerThreadId_ != 0 && ownerThreadId_ == win::GetCurrentThreadId())) {
    for (;;) {
      const win::DWORD result = win::MsgWaitForMultipleObjects(1, &handle, win::FALSE,
                                                               win::INFINITE, win::QS_SENDMESSAGE);
      if (result == win::WAIT_OBJECT_0 + 1) {
        win::MSG msg{};
        win::PeekMessageA(&msg, nullptr, 0, 0, win::PM_REMOVE | win::PM_QS_SENDMESSAGE);
        continue;
      }
      if (result != win::WAIT_OBJECT_0) win::WaitForSingleObject(handle, win::INFINITE);
      break;
    }
  } else {
    win::WaitForSingleObject(handle, win::INFINITE);
  }
  win::DWORD code = 0;
  win::GetExitCodeThread(handle, &code);
  return code;
}

bool TThread::Finished() const {
  return started_ && win::WaitForSingleObject(handle_, 0) == win::WAIT_OBJECT_0;
}

// The thread itself. The rule that keeps this from deadlocking: the method
// must not join this thread (a port handler never closes its port), and the
// owner's joins serve sent messages (WaitFor above).
void TThread::Synchronize(const std::function<void()>& method) {
  const bool onOwner = ownerThreadId_ != 0 ? ownerThreadId_ == win::GetCurrentThreadId()
                                           : Application->OnMainThread();
  if (onOwner) {
    method();
    return;
  }
  const win::HWND window = ownerThreadId_ != 0 ? ownerSyncWindow_ : Application->SyncWindow();
  SyncCall call{&method, nullptr};
  if (window != nullptr) {
    win::SendMessageA(window, kSyncCall, 0, reinterpret_cast<win::LPARAM>(&call));
  }
  if (!call.ran) throw std::runtime_error("Synchronize: no main thread serves the call");
  if (call.error) std::rethrow_exception(call.error);
}

// ---- Hidden utility windows ----

namespace {

struct WndMethodBox {
  TWndMethod method;
  int depth = 0;          // calls of `method` running now (it may nest)
  bool released = false;  // DeallocateHWnd ran inside `method`: free on the way out
};

win::LRESULT MethodWndProc(win::HWND window, win::UINT msg, win::WPARAM wParam,
                           win::LPARAM lParam) {
  auto* box = static_cast<WndMethodBox*>(win::GetWindowUserData(window));
  if (box == nullptr || box->released || !box->method) {
    return win::DefWindowProcA(window, msg, wParam, lParam);
  }
  win::LRESULT result = 0;
  ++box->depth;
  try {
    result = box->method(msg, wParam, lParam);
  } catch (...) {
    detail::HandleCurrentException();
  }
  if (--box->depth == 0 && box->released) delete box;
  return result;
}

}  // namespace

win::HWND AllocateHWnd(TWndMethod method) {
  auto* box = new WndMethodBox{std::move(method)};
  win::HWND window = win::CreateMessageWindow(&MethodWndProc, box);
  if (window == nullptr) delete box;
  return window;
}

void DeallocateHWnd(win::HWND window) {
  if (window == nullptr) return;
  auto* box = static_cast<WndMethodBox*>(win::GetWindowUserData(window));
  win::DestroyWindow(window);
  if (box == nullptr) return;
  if (box->depth > 0) {
    box->released = true;
  } else {
    delete box;
  }
}

}  // namespace classlib

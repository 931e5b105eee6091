// The application object: the main thread's message loop, the main form's
// run, and the boxes and the clipboard of its back end.
#include "classlib/application.h"

#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>

#include "classlib/form.h"
#include "classlib/headless.h"
#include "classlib/internal.h"
#include "classlib/signals.h"

namespace classlib {

namespace {

TApplication theApplication;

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

// ---- TApplication (main thread unless said otherwise) ----

void TApplication::Initialize() {
  if (win::HWND old = syncWindow_.exchange(nullptr)) win::DestroyWindow(old);
  terminated_ = false;
  stopRequests_ = 0;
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
  stopRequests_ = 0;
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

void TApplication::ProcessThreadMessages() { detail::DispatchPlatformMessages(); }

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
  ++stopRequests_;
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
  return detail::ServeSyncCall(window, msg, wParam, lParam);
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

}  // namespace classlib

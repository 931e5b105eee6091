// The headless back end: boxes answered from queues, a clipboard in memory.
// Runs on the main thread.
#include "classlib/headless.h"

#include <algorithm>
#include <utility>

#include "classlib/application.h"
#include "classlib/hidden_window.h"
#include "platform/clock.h"

namespace classlib {

HeadlessBackend::~HeadlessBackend() { DeallocateHWnd(laterWindow_); }

int HeadlessBackend::MessageBox(const std::string& text, const std::string& caption,
                                unsigned flags) {
  const Shown shown{caption, text, flags, {}};
  MessageBoxes.push_back(shown);
  if (OnMessageBox) OnMessageBox(shown);
  RunModal();
  return TakeMessageAnswer(flags);
}

int HeadlessBackend::TakeMessageAnswer(unsigned flags) {
  if (!MessageBoxAnswers.empty()) {
    const int answer = MessageBoxAnswers.front();
    MessageBoxAnswers.pop_front();
    return answer;
  }
  return (flags & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
}

bool HeadlessBackend::InputQuery(const std::string& caption, const std::string& prompt,
                                 std::string& value) {
  const Shown shown{caption, prompt, 0, value};
  InputBoxes.push_back(shown);
  if (OnInputBox) OnInputBox(shown);
  RunModal();
  return TakeInputAnswer(value);
}

bool HeadlessBackend::InputSecret(const std::string& caption, const std::string& prompt,
                                  std::string& value) {
  SecretBoxes.push_back({caption, prompt, 0, {}});
  RunModal();
  if (SecretAnswers.empty()) return false;
  InputAnswer answer = std::move(SecretAnswers.front());
  SecretAnswers.pop_front();
  if (!answer.confirmed) return false;
  value = std::move(answer.text);
  return true;
}

bool HeadlessBackend::TakeInputAnswer(std::string& value) {
  if (InputAnswers.empty()) return false;
  InputAnswer answer = std::move(InputAnswers.front());
  InputAnswers.pop_front();
  if (!answer.confirmed) return false;
  value = std::move(answer.text);
  return true;
}

bool HeadlessBackend::SaveFileName(const std::string& caption, const std::string& filter,
                                   std::string& path) {
  const Shown shown{caption, filter, 0, path};
  FileBoxes.push_back(shown);
  RunModal();
  return TakeFileAnswer(path);
}

bool HeadlessBackend::TakeFileAnswer(std::string& path) {
  if (FileAnswers.empty()) return false;
  InputAnswer answer = std::move(FileAnswers.front());
  FileAnswers.pop_front();
  if (!answer.confirmed) return false;
  path = std::move(answer.text);
  return true;
}

// ---- Boxes that leave the program running ----

void HeadlessBackend::OpenMessageBox(const std::string& text, const std::string& caption,
                                     unsigned flags, std::function<void(int)> done) {
  if (ModalMs == 0) {
    Backend::OpenMessageBox(text, caption, flags, std::move(done));
    return;
  }
  const Shown shown{caption, text, flags, {}};
  MessageBoxes.push_back(shown);
  if (OnMessageBox) OnMessageBox(shown);
  Later([this, flags, done = std::move(done)] {
    const int fallback = (flags & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
    done(Application->Terminated() ? fallback : TakeMessageAnswer(flags));
  });
}

void HeadlessBackend::OpenChooseItem(const std::string& caption, const std::string& prompt,
                                     const std::vector<std::string>& items,
                                     const std::string& value, CheckText check,
                                     std::function<void(bool, const std::string&)> done) {
  if (ModalMs == 0) {
    Backend::OpenChooseItem(caption, prompt, items, value, std::move(check), std::move(done));
    return;
  }
  InputBoxes.push_back({caption, prompt, 0, value});
  Later([this, value, check = std::move(check), done = std::move(done)] {
    std::string chosen = value;
    const bool confirmed =
        !Application->Terminated() && TakeInputAnswer(chosen) && (!check || check(chosen).empty());
    done(confirmed, chosen);
  });
}

void HeadlessBackend::OpenTerminalBox(const std::string&, TerminalSend send) {
  while (!TerminalCommands.empty() && !Application->Terminated()) {
    const std::string command = TerminalCommands.front();
    TerminalCommands.pop_front();
    TerminalShown.push_back(send(command));
  }
}

void HeadlessBackend::OpenSaveFileBox(const std::string& caption, const std::string& filter,
                                      const std::string& path,
                                      std::function<void(bool, const std::string&)> done) {
  if (ModalMs == 0) {
    Backend::OpenSaveFileBox(caption, filter, path, std::move(done));
    return;
  }
  FileBoxes.push_back({caption, filter, 0, path});
  Later([this, path, done = std::move(done)] {
    std::string chosen = path;
    const bool confirmed = !Application->Terminated() && TakeFileAnswer(chosen);
    done(confirmed, chosen);
  });
}

void HeadlessBackend::Later(std::function<void()> answer) {
  if (laterWindow_ == nullptr) {
    laterWindow_ = AllocateHWnd([this](win::UINT msg, win::WPARAM id, win::LPARAM) -> win::LRESULT {
      if (msg != win::WM_TIMER) return 0;
      win::KillTimer(laterWindow_, id);
      const auto found = std::find_if(later_.begin(), later_.end(),
                                      [id](const auto& entry) { return entry.first == id; });
      if (found == later_.end()) return 0;
      const std::function<void()> run = std::move(found->second);
      later_.erase(found);
      run();
      return 0;
    });
  }
  const win::UINT_PTR id = ++nextLater_;
  later_.emplace_back(id, std::move(answer));
  win::SetTimer(laterWindow_, id, ModalMs, nullptr);
}

// A modal box keeps the main thread's messages flowing while the person
// reads it; the application's end closes it early.
void HeadlessBackend::RunModal() {
  if (ModalMs == 0) return;
  const std::uint64_t end = platform::clock::NowMs() + ModalMs;
  for (;;) {
    Application->ProcessMessages();
    const std::uint64_t now = platform::clock::NowMs();
    if (now >= end || Application->Terminated()) return;
    WaitForWork(static_cast<win::DWORD>(end - now));
  }
}

}  // namespace classlib

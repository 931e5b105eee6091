// The headless back end: boxes answered from queues, a clipboard in memory.
// Runs on the main thread.
#include "classlib/classlib.h"

#include <utility>

#include "platform/clock.h"

namespace classlib {

int HeadlessBackend::MessageBox(const std::string& text, const std::string& caption,
                                unsigned flags) {
  const Shown shown{caption, text, flags, {}};
  MessageBoxes.push_back(shown);
  if (OnMessageBox) OnMessageBox(shown);
  RunModal();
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
  if (FileAnswers.empty()) return false;
  InputAnswer answer = std::move(FileAnswers.front());
  FileAnswers.pop_front();
  if (!answer.confirmed) return false;
  path = std::move(answer.text);
  return true;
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

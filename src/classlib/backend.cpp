// What every back end does unless it does it its own way.
#include "classlib/backend.h"

#include <memory>
#include <string>
#include <vector>

#include "classlib/application.h"
#include "classlib/form.h"
#include "classlib/signals.h"

namespace classlib {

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
    NoticeStopSignal();  // this loop handles no messages that would notice it
    if (Application->Terminated() || !AskAgain(caption, refused)) {
      done(false, chosen);
      return;
    }
    shownPrompt = prompt + "\n\n" + refused;
  }
  done(true, chosen);
}

namespace {
// One round of the default terminal: the box, then the command, then again.
void TerminalRound(Backend& boxes, const std::string& caption, Backend::TerminalSend send,
                   std::shared_ptr<std::vector<std::string>> history, const std::string& shown) {
  const std::string prompt = shown.empty() ? "AT command:" : shown + "\nAT command:";
  boxes.OpenChooseItem(
      caption, prompt, *history, history->empty() ? std::string("AT") : history->front(), {},
      [&boxes, caption, send, history](bool confirmed, const std::string& command) {
        if (!confirmed || command.empty() || Application->Terminated()) return;
        std::erase(*history, command);
        history->insert(history->begin(), command);
        const std::string reply = send(command);
        if (Application->Terminated()) return;
        TerminalRound(boxes, caption, send, history, reply);
      });
}
}  // namespace

void Backend::OpenTerminalBox(const std::string& caption, TerminalSend send) {
  TerminalRound(*this, caption, std::move(send), std::make_shared<std::vector<std::string>>(), {});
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

}  // namespace classlib

// The headless back end of the tests and batch runs.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "classlib/backend.h"
#include "platform/win32.h"

namespace classlib {

class HeadlessBackend : public Backend {
 public:
  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  bool InputQuery(const std::string& caption, const std::string& prompt,
                  std::string& value) override;
  /// Shown in SecretBoxes (caption and prompt only) and answered from
  /// SecretAnswers; Cancel when none is queued.
  bool InputSecret(const std::string& caption, const std::string& prompt,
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
  /// Sends the queued TerminalCommands in order; what each showed goes to
  /// TerminalShown.
  void OpenTerminalBox(const std::string& caption, TerminalSend send) override;
  std::deque<std::string> TerminalCommands;
  std::vector<std::string> TerminalShown;
  ~HeadlessBackend() override;
  void SetClipboardText(const std::string& text) override { clipboard_ = text; }
  std::string ClipboardText() override { return clipboard_; }
  /// What a program kept as its report without the clipboard (a port failure).
  void KeepReport(const std::string& text) override { KeptReport = text; }
  std::string KeptReport;
  void ShowMainForm(TForm* form) override { shownForm_ = form; }
  TForm* ShownForm() const { return shownForm_; }

  struct Shown {
    std::string caption, text;  // text: the message, or the input box's prompt
    unsigned flags = 0;         // message boxes only
    std::string value;          // input boxes only: the default text offered
  };
  /// Every message box and input box shown, in order.
  std::vector<Shown> MessageBoxes, InputBoxes;
  /// Every masked box shown (its value is never kept).
  std::vector<Shown> SecretBoxes;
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
  /// Answers for the next masked boxes.
  std::deque<InputAnswer> SecretAnswers;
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

}  // namespace classlib

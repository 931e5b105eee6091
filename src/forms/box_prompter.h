// The answers a person gives through the class library's boxes, and a
// session host without a window that answers with them.
#pragma once

#include <optional>
#include <string>

#include "classlib/strings.h"
#include "modem/prompter.h"
#include "modem/session.h"

namespace forms {

/// The answers of the class library's boxes: an input box, message boxes
/// (the power-cycle request's text and caption from prompts.h), and
/// standard error for what must outlive the window.
class BoxPrompter : public modem::Prompter {
 public:
  std::optional<std::string> AskPhoneNumber(const std::string& caption, const std::string& prompt,
                                            const std::string& current) override;
  /// The back end's masked input box.
  std::optional<std::string> AskSimPin(const std::string& caption,
                                       const std::string& prompt) override;
  modem::PowerCycleAnswer ConfirmPowerCycle() override;
  void Warn(const std::string& text, const std::string& caption) override;
  void WarnAfterExit(const std::string& text) override;
};

/// `log` as a whole on the clipboard, every line ended by CR LF; an empty
/// log copies nothing, as an empty selection of a log box.
void CopyLogToClipboard(const classlib::TStrings& log);

/// A host without a window: the application's message loop, the log copied
/// to the clipboard as a whole, and the library's boxes.
class ApplicationHost : public modem::SessionHost {
 public:
  void ProcessMessages() override { classlib::Application->ProcessMessages(); }
  bool Terminated() const override { return classlib::Application->Terminated(); }
  bool StopForced() const override { return classlib::Application->StopForced(); }
  void CopyReport(const classlib::TStrings& log) override { CopyLogToClipboard(log); }
  std::optional<std::string> AskPhoneNumber(const std::string& caption, const std::string& prompt,
                                            const std::string& current) override {
    return boxes_.AskPhoneNumber(caption, prompt, current);
  }
  std::optional<std::string> AskSimPin(const std::string& caption,
                                       const std::string& prompt) override {
    return boxes_.AskSimPin(caption, prompt);
  }
  modem::PowerCycleAnswer ConfirmPowerCycle() override { return boxes_.ConfirmPowerCycle(); }
  void Warn(const std::string& text, const std::string& caption) override {
    boxes_.Warn(text, caption);
  }
  void WarnAfterExit(const std::string& text) override { boxes_.WarnAfterExit(text); }

 private:
  BoxPrompter boxes_;
};

}  // namespace forms

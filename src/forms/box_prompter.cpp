#include "forms/box_prompter.h"

#include <iostream>

#include "classlib/classlib.h"
#include "forms/prompts.h"

namespace forms {

std::optional<std::string> BoxPrompter::AskPhoneNumber(const std::string& caption,
                                                       const std::string& prompt,
                                                       const std::string& current) {
  std::string entered = current;
  if (!classlib::Application->GetBackend().InputQuery(caption, prompt, entered)) return {};
  return entered;
}

std::optional<std::string> BoxPrompter::AskSimPin(const std::string& caption,
                                                  const std::string& prompt) {
  std::string entered;
  if (!classlib::Application->GetBackend().InputSecret(caption, prompt, entered)) return {};
  return entered;
}

modem::PowerCycleAnswer BoxPrompter::ConfirmPowerCycle() {
  classlib::Application->MessageBox(kPowerCycleText, kPowerCycleCaption,
                                    classlib::MB_OK | classlib::MB_ICONWARNING);
  return modem::PowerCycleAnswer::Confirmed();
}

void BoxPrompter::Warn(const std::string& text, const std::string& caption) {
  classlib::Application->MessageBox(text, caption, classlib::MB_OK | classlib::MB_ICONERROR);
}

void BoxPrompter::WarnAfterExit(const std::string& text) { std::cerr << text << std::endl; }

void CopyLogToClipboard(const classlib::TStrings& log) {
  if (log.Count() > 0) classlib::Clipboard()->SetAsText(log.Text());
}

}  // namespace forms

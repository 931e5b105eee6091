#include "app/batch_backend.h"

#include <fstream>
#include <utility>

#include "app/failure.h"
#include "app/progress.h"
#include "app/terminal_text.h"
#include "classlib/application.h"
#include "classlib/controls.h"
#include "classlib/signals.h"
#include "forms/prompts.h"
#include "platform/holders.h"

namespace app {

using classlib::Application;

BatchBackend::BatchBackend(std::ostream& out, std::ostream& err, std::unique_ptr<Console> console,
                           BatchOptions options)
    : out_(out), err_(err), console_(std::move(console)), options_(std::move(options)) {}

int BatchBackend::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  if (progress_ != nullptr) progress_->Clear();
  err_ << caption << ": " << text << std::endl;
  if (console_->Interactive()) {
    err_ << "(press Enter to continue)" << std::endl;
    // Modal: the window keeps handling its messages (port events, the
    // timer) until the person answers or the application ends.
    while (!Application->Terminated()) {
      Application->ProcessMessages();
      if (console_->LineEntered()) break;
      WaitForWork(20);
    }
  }
  if (progress_ != nullptr) progress_->Redraw();
  // Nobody can choose a button here: the box's default one answers.
  return (flags & classlib::MB_TYPEMASK) == classlib::MB_YESNO ? classlib::IDYES : classlib::IDOK;
}

modem::PowerCycleAnswer BatchBackend::ConfirmPowerCycle() {
  if (options_.powerCycleCommand.empty()) return BoxPrompter::ConfirmPowerCycle();
  if (progress_ != nullptr) progress_->Clear();
  err_ << forms::kPowerCycleCaption << ": " << forms::kPowerCycleText << std::endl;
  // The command cycles the power; when it has ended, OK is the answer.
  const std::string why = RunCommand(options_.powerCycleCommand);
  const bool failed = !why.empty() && !Application->Terminated();
  if (failed) NotePowerCycleFailure(why);
  if (progress_ != nullptr) progress_->Redraw();
  return failed ? modem::PowerCycleAnswer::Failed(why) : modem::PowerCycleAnswer::Confirmed();
}

void BatchBackend::NotePowerCycleFailure(const std::string& why) {
  powerCycleFailure_ = why;
  // The session logs the same line: the report must not read as if the
  // power had been cycled.
  err_ << "The power-cycle command failed: " << platform::Printable(why) << std::endl;
}

void BatchBackend::WarnAfterExit(const std::string& text) {
  if (progress_ != nullptr) progress_->Clear();
  err_ << text << std::endl;
  if (progress_ != nullptr) progress_->Redraw();
}

bool BatchBackend::InputQuery(const std::string& caption, const std::string& prompt,
                              std::string& value) {
  // After a stop nobody answers: a box that asks until it gets a good
  // answer must end.
  if (classlib::NoticeStopSignal() || Application->Terminated()) {
    err_ << caption << ": " << prompt << " -> (Cancel)" << std::endl;
    return false;
  }
  err_ << caption << ": " << prompt << " -> " << (options_.phone ? *options_.phone : "(Cancel)")
       << std::endl;
  if (!options_.phone) return false;
  value = *options_.phone;
  return true;
}

std::optional<std::string> BatchBackend::AskSimPin(const std::string& caption,
                                                   const std::string& prompt) {
  const std::string asked = caption + ": " + prompt + " -> ";
  if (classlib::NoticeStopSignal() || Application->Terminated() || !options_.simPinFile) {
    err_ << asked << "(Cancel)" << std::endl;
    return std::nullopt;
  }
  const std::string shownFile = platform::Printable(*options_.simPinFile);
  std::ifstream in(*options_.simPinFile, std::ios::binary);
  std::string pin;
  if (!in || !std::getline(in, pin)) {
    err_ << asked << "(Cancel: cannot read " << shownFile << ")" << std::endl;
    return std::nullopt;
  }
  while (!pin.empty() && (pin.back() == '\r' || pin.back() == ' ' || pin.back() == '\t'))
    pin.pop_back();
  err_ << asked << "(the PIN in " << shownFile << ")" << std::endl;
  return pin;
}

bool BatchBackend::ChooseItem(const std::string& caption, const std::string& prompt,
                              const std::vector<std::string>& items, std::string& value) {
  if (progress_ != nullptr) progress_->Clear();
  for (const std::string& item : items)
    err_ << caption << ":   " << platform::Printable(item) << '\n';
  return InputQuery(caption, prompt, value);
}

bool BatchBackend::AskAgain(const std::string& caption, const std::string& why) {
  err_ << caption << ": " << platform::Printable(why) << "; the box was cancelled" << std::endl;
  return false;
}

void BatchBackend::SetClipboardText(const std::string& text) {
  clipboard_ = text;
  KeepReport(text);
}

void BatchBackend::KeepReport(const std::string& text) {
  copied_ = true;
  if (!options_.report) return;
  std::string why;
  if (*options_.report == kReportToStandardOutput) {
    out_ << (terminalOut_ ? TerminalText(text) : text);
    out_.flush();
    if (!out_) why = "standard output is closed";
  } else {
    out_.flush();  // the log lines come first where the report goes to the same file
    why = WriteReport(*options_.report, text);
  }
  if (!why.empty()) {
    err_ << "Cannot write the report " << platform::Printable(*options_.report) << ": " << why
         << std::endl;
    failed_ = true;
  }
}

void BatchBackend::OpenTerminalBox(const std::string& caption, TerminalSend send) {
  if (!options_.at) {
    if (progress_ != nullptr) progress_->Clear();
    err_ << caption << ": no command to send (give it with --at COMMAND)" << std::endl;
    return;
  }
  send(*options_.at);
}

void BatchBackend::ClearProgress() {
  if (progress_ != nullptr) progress_->Clear();
}

void BatchBackend::MemoChanged(classlib::TMemo* memo, int index) {
  if (index < 0) return;  // cleared: the lines printed so far stay printed
  if (progress_ != nullptr) progress_->Clear();
  const auto& lines = memo->Lines.Lines();
  for (std::size_t i = static_cast<std::size_t>(index); i < lines.size(); ++i)
    out_ << (terminalOut_ ? TerminalLine(lines[i]) : lines[i]) << '\n';
  out_.flush();
  if (progress_ != nullptr) progress_->Redraw();
}

void BatchBackend::ShowException(const std::exception& e) {
  if (progress_ != nullptr) progress_->Clear();
  ShowFailure(e, err_);
  failed_ = true;
}

}  // namespace app

// The batch run's back end stands in for the person: it prints every log
// line to standard output as it is added, shows message boxes on standard
// error (waiting for Enter when a person sits at a terminal, running the
// power-cycle command when the box asks for it), answers input boxes with the
// number given on the command line, and writes the clipboard to the report
// file.
//
// Everything here runs on the main thread.
#pragma once

#include <exception>
#include <memory>
#include <ostream>
#include <string>

#include "app/batch_options.h"
#include "app/batch_system.h"
#include "classlib/backend.h"
#include "classlib/forward.h"
#include "forms/box_prompter.h"

namespace app {

class ProgressLine;

/// The back end of a batch run, and the answerer of what the session asks of
/// a person: the power cycle by running --power-cycle-command where one is
/// given, everything else as the boxes would (the boxes come here).
class BatchBackend : public classlib::Backend, public forms::BoxPrompter {
 public:
  BatchBackend(std::ostream& out, std::ostream& err, std::unique_ptr<Console> console,
               BatchOptions options);

  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  bool InputQuery(const std::string& caption, const std::string& prompt,
                  std::string& value) override;
  /// Lists the items on standard error, then answers as the input box.
  bool ChooseItem(const std::string& caption, const std::string& prompt,
                  const std::vector<std::string>& items, std::string& value) override;
  /// The answer came from the command line and would be the same again:
  /// says why it was refused, in one line, and declines.
  bool AskAgain(const std::string& caption, const std::string& why) override;
  /// The report file gets the text at once: a later failure in the run
  /// must not lose a finished report.
  void SetClipboardText(const std::string& text) override;
  /// Writes the report file, leaving the clipboard as it was.
  void KeepReport(const std::string& text) override;
  std::string ClipboardText() override { return clipboard_; }
  /// Sends the --at command, once; its lines are in the log on standard
  /// output already.
  void OpenTerminalBox(const std::string& caption, TerminalSend send) override;
  void ShowMainForm(classlib::TForm* /*form*/) override {}
  void MemoChanged(classlib::TMemo* memo, int index) override;
  /// Prints the failure to standard error, with who holds a device that
  /// refused to open.
  void ShowException(const std::exception& e) override;
  modem::PowerCycleAnswer ConfirmPowerCycle() override;
  /// The first line of --sim-pin-file (Cancel without one); says on
  /// standard error where the PIN came from, never what it is.
  std::optional<std::string> AskSimPin(const std::string& caption,
                                       const std::string& prompt) override;
  void WarnAfterExit(const std::string& text) override;

  /// Draws `progress` around everything printed (null: none).
  void SetProgress(ProgressLine* progress) { progress_ = progress; }
  /// Takes the progress line away before a line of the caller's.
  void ClearProgress();
  /// Standard output is a terminal: the log and a report sent there show
  /// control bytes as the window does instead of passing them on.
  void SetTerminalOutput(bool terminal) { terminalOut_ = terminal; }

  /// An exception reached the back end, or the report could not be written.
  bool Failed() const { return failed_; }
  /// A report was copied to the clipboard, or kept after a port failure,
  /// during the run.
  bool Copied() const { return copied_; }
  /// Why the power-cycle command failed (it could not start, exited with a
  /// status, a signal ended it); empty when it ran well, was not run, or a
  /// stop ended it. The log has a line saying so.
  const std::string& PowerCycleFailure() const { return powerCycleFailure_; }

 private:
  std::ostream& out_;
  std::ostream& err_;
  std::unique_ptr<Console> console_;
  BatchOptions options_;
  std::string clipboard_;
  bool failed_ = false;
  bool copied_ = false;
  ProgressLine* progress_ = nullptr;
  bool terminalOut_ = false;
  std::string powerCycleFailure_;
  void NotePowerCycleFailure(const std::string& why);
};

}  // namespace app

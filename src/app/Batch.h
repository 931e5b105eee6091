// Program start-up and unattended (batch) runs, shared by the three programs.
//
// How this works: a batch run is the program's own main window on the
// headless back end, with its menu commands chosen from the command line
// instead of by a person. `BatchBackend` stands in for the person: it prints
// every log line to standard output as it is added, shows message boxes on
// standard error (waiting for Enter when a person sits at a terminal),
// answers input boxes with the number given on the command line, and writes
// the clipboard to the report file. `RunBatch` finds every action in the
// form's menu before it runs any of them, then clicks them in order, as the
// message loop would. An exception that escapes a command (a port failure, a
// range error) reaches the back end through the application's standard
// handling and ends the run after that command.
//
// Everything here runs on the main thread.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "classlib/classlib.h"
#include "modem/Prompter.h"

namespace app {

/// The exit statuses of a program run.
enum ExitStatus : int {
  kExitOk = 0,
  kExitFailure = 1,     // a port failure, a range error, a report that could not be written
  kExitUsage = 2,       // bad command line, unknown action, no desktop window
  kExitTestFailed = 3,  // with --fail-on-outcome: a test failed (and nothing worse happened)
};

struct BatchOptions {
  std::optional<std::string> phone;   // the answer to every input box; Cancel when absent
  std::optional<std::string> report;  // where the clipboard text goes
  std::vector<std::string> actions;   // menu paths, "File/Message Level/Debug"
  bool progress = true;               // the progress line, where standard error is a terminal
  /// Run (no shell) when the power-cycle box is shown; empty for none.
  std::vector<std::string> powerCycleCommand = {};
  std::optional<std::string> timeline = {};  // where each test's timeline picture goes
  std::optional<std::string> result = {};    // where each test's outcome goes, as JSON
  bool failOnOutcome = false;                // a failed test ends the run with kExitTestFailed
};

struct CommandLine {
  enum class Kind {
    Window,
    Batch,
    Help,
    Version,
    ListActions,
    Error,
    ListPorts,
    FindModem,
    SavePort
  };
  Kind kind = Kind::Window;
  BatchOptions options;
  std::string error;   // Kind::Error only
  int port = 0;        // Kind::SavePort: COMn
  std::string device;  // Kind::SavePort: the device, empty to clear the choice
};

/// Parses the arguments after the program name.
CommandLine ParseCommandLine(const std::vector<std::string>& args);
/// The usage text of `program`.
std::string Usage(const std::string& program);

/// Where a message box waits for its OK.
class Console {
 public:
  virtual ~Console() = default;
  /// A person can answer (standard input is a terminal).
  virtual bool Interactive() = 0;
  /// Does not block: true once a line was entered or the input has ended.
  virtual bool LineEntered() = 0;
};

/// Standard input.
std::unique_ptr<Console> StandardInput();
/// Standard output and error carry the bytes as written, with no line-end
/// translation, so that a run prints the same on every system.
void UseBinaryStandardStreams();

/// Runs `argv` (looked up in PATH, no shell) with standard input from
/// /dev/null and its output on our standard error, serving the
/// application's messages until it ends. Returns an empty text, or why it
/// failed (it could not start, it exited with a status, a signal ended it).
std::string RunCommand(const std::vector<std::string>& argv);

class ProgressLine;

/// The report file given as "-": standard output, after the log lines.
inline constexpr const char* kReportToStandardOutput = "-";

/// Writes the report `contents` to `path`. A regular file (or a new one) is
/// written through a temporary file in the same folder and a rename, so it
/// is either the old one or complete; a FIFO, a device or a file named
/// through a link (/dev/stdout) is written in place and the link stays; the
/// file of our standard output gets the report after the log lines. Returns
/// an empty text, or why it failed.
std::string WriteReport(const std::string& path, const std::string& contents);
/// Whether WriteReport can succeed for `path` (checked before a long run):
/// the folder takes a new file, an existing file may be replaced by us, a
/// file written in place is writable. Returns an empty text, or why not.
std::string CheckReportTarget(const std::string& path);
/// Whether `user` may rename over a file of `fileOwner` in a folder of
/// `folderOwner`: in a sticky folder (/tmp) only those two and root may.
bool MayReplace(unsigned fileOwner, unsigned folderOwner, unsigned user, bool sticky);

/// The back end of a batch run, and the answerer of what the session asks of
/// a person: the power cycle by running --power-cycle-command where one is
/// given, everything else as the boxes would (the boxes come here).
class BatchBackend : public classlib::Backend, public modem::BoxPrompter {
 public:
  BatchBackend(std::ostream& out, std::ostream& err, std::unique_ptr<Console> console,
               BatchOptions options);

  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override;
  bool InputQuery(const std::string& caption, const std::string& prompt,
                  std::string& value) override;
  void SetClipboardText(const std::string& text) override;
  std::string ClipboardText() override { return clipboard_; }
  void ShowMainForm(classlib::TForm* /*form*/) override {}
  void MemoChanged(classlib::TMemo* memo, int index) override;
  /// Prints the failure to standard error, with who holds a device that
  /// refused to open.
  void ShowException(const std::exception& e) override;
  modem::PowerCycleAnswer ConfirmPowerCycle() override;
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
  /// Text was copied to the clipboard during the run.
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

/// Finds the menu command of each action. A path must end at an enabled
/// command (not a submenu or a separator). Returns an empty text, or the
/// error for the first action that is not such a command.
std::string ResolveActions(classlib::TMenuItem& menu, const std::vector<std::string>& actions,
                           std::vector<classlib::TMenuItem*>& commands);
/// Every command path of `menu`, for the error message.
std::vector<std::string> CommandPaths(const classlib::TMenuItem& menu);
/// Prints every command path of `menu`, one a line after `indent`
/// (--list-actions, and the list after an unknown action).
void PrintActions(const classlib::TMenuItem& menu, std::ostream& out, const std::string& indent);

/// Runs the actions on `form`, whose back end must be `backend` (set and the
/// application initialised by the caller). Returns the exit status.
int RunBatch(classlib::TForm& form, BatchBackend& backend, const BatchOptions& options,
             std::ostream& err);

/// Prints a failure on `err`: its exact message, then for a port failure
/// the line that says what it means and what to try.
void ShowFailure(const std::exception& e, std::ostream& err);
/// The plain-words line under a failure's message (a port failure's
/// meaning and what to try); empty for other failures.
std::string FailureDetail(const std::exception& e);

struct ProgramInfo {
  std::string name;  // "lineprobe"
  /// Makes the main window, design and creation handler included.
  std::function<std::unique_ptr<classlib::TForm>()> createForm;
};

/// The program's main(): with --batch the batch run, else the desktop window.
int ProgramMain(const ProgramInfo& program, int argc, char** argv);

}  // namespace app

#include "app/Batch.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <iostream>
#include <sstream>
#include <utility>

#include "app/Desktop.h"
#include "app/Ports.h"
#include "app/Progress.h"
#include "app/Result.h"
#include "app/TerminalText.h"
#include "classlib/signals.h"
#include "forms/About.h"
#include "forms/ModemForm.h"
#include "modem/PhoneNumber.h"
#include "modem/PortAdvice.h"
#include "modem/Prompts.h"
#include "platform/clock.h"
#include "platform/holders.h"
#include "serial/Comms.h"
#include "timeline/Recorder.h"
#include "timeline/Render.h"

namespace app {

using classlib::Application;
using classlib::TMenuItem;

// ---- Command line ----

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine result;
  bool batch = false;
  bool optionsEnded = false;
  auto fail = [&result](std::string error) {
    result.kind = CommandLine::Kind::Error;
    result.error = std::move(error);
    return result;
  };
  // "--phone NUMBER" or "--phone=NUMBER"; the value may be empty.
  auto takeValue = [&args](std::size_t& i, const std::string& name,
                           std::optional<std::string>& into) -> std::string {
    const std::string& arg = args[i];
    std::string value;
    if (arg.size() > name.size() && arg[name.size()] == '=') {
      value = arg.substr(name.size() + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return name + " needs a value";
    }
    if (into) return name + " given twice";
    into = std::move(value);
    return {};
  };
  auto isOption = [](const std::string& arg, const std::string& name) {
    return arg == name || arg.rfind(name + "=", 0) == 0;
  };
  // The port commands stand alone: one of them, and no actions.
  std::optional<CommandLine::Kind> portCommand;
  auto setPortCommand = [&](CommandLine::Kind kind, const std::string& arg) -> std::string {
    if (portCommand) return arg + " cannot be combined with another port command";
    portCommand = kind;
    return {};
  };
  // "COMn" (1..10) -> n, else 0.
  auto portNumber = [](const std::string& text) {
    for (int n = 1; n <= platform::kSavablePorts; ++n) {
      if (text == "COM" + std::to_string(n)) return n;
    }
    return 0;
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.empty() || arg[0] != '-') {
      result.options.actions.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (arg == "--help" || arg == "-h") {
      result.kind = CommandLine::Kind::Help;
      return result;
    } else if (arg == "--version") {
      result.kind = CommandLine::Kind::Version;
      return result;
    } else if (arg == "--list-actions") {
      result.kind = CommandLine::Kind::ListActions;
      return result;
    } else if (arg == "--batch") {
      batch = true;
    } else if (arg == "--list-ports" || arg == "--find-modem") {
      const auto kind =
          arg == "--list-ports" ? CommandLine::Kind::ListPorts : CommandLine::Kind::FindModem;
      if (std::string e = setPortCommand(kind, arg); !e.empty()) return fail(e);
    } else if (isOption(arg, "--save-port") || isOption(arg, "--clear-port")) {
      const bool save = isOption(arg, "--save-port");
      const std::string name = save ? "--save-port" : "--clear-port";
      std::optional<std::string> value;
      if (std::string e = takeValue(i, name, value); !e.empty()) return fail(e);
      if (std::string e = setPortCommand(CommandLine::Kind::SavePort, name); !e.empty())
        return fail(e);
      const std::size_t eq = save ? value->find('=') : value->size();
      result.port = portNumber(value->substr(0, eq));
      if (result.port == 0 || (save && eq == std::string::npos)) {
        return fail(save ? "--save-port needs COMn=DEVICE (COM1 to COM10)"
                         : "--clear-port needs COMn (COM1 to COM10)");
      }
      if (save) {
        result.device = value->substr(eq + 1);
        if (result.device.empty()) return fail("--save-port needs a device after COMn=");
        if (std::string e = platform::DeviceTextError(result.device); !e.empty()) return fail(e);
      }
    } else if (arg == "--no-progress") {
      result.options.progress = false;
    } else if (isOption(arg, "--power-cycle-command")) {
      std::optional<std::string> value;
      if (std::string e = takeValue(i, "--power-cycle-command", value); !e.empty()) {
        return fail(e);
      }
      if (!result.options.powerCycleCommand.empty())
        return fail("--power-cycle-command given twice");
      // Split at blanks; no shell sees it.
      std::istringstream words(*value);
      for (std::string word; words >> word;) result.options.powerCycleCommand.push_back(word);
      if (result.options.powerCycleCommand.empty()) return fail("--power-cycle-command is empty");
    } else if (isOption(arg, "--phone")) {
      if (std::string e = takeValue(i, "--phone", result.options.phone); !e.empty()) return fail(e);
      // Refused before anything reaches the modem.
      if (std::string e = modem::PhoneNumberError(*result.options.phone); !e.empty()) {
        return fail(e);
      }
    } else if (isOption(arg, "--report")) {
      if (std::string e = takeValue(i, "--report", result.options.report); !e.empty()) {
        return fail(e);
      }
      if (result.options.report->empty()) return fail("--report needs a file name");
    } else if (arg == "--fail-on-outcome") {
      result.options.failOnOutcome = true;
    } else if (isOption(arg, "--result")) {
      if (std::string e = takeValue(i, "--result", result.options.result); !e.empty()) {
        return fail(e);
      }
      if (result.options.result->empty() || *result.options.result == kReportToStandardOutput)
        return fail("--result needs a file name");
    } else if (isOption(arg, "--timeline")) {
      if (std::string e = takeValue(i, "--timeline", result.options.timeline); !e.empty()) {
        return fail(e);
      }
      if (result.options.timeline->empty()) return fail("--timeline needs a file name");
    } else {
      return fail("unknown option " + arg);
    }
  }
  if (portCommand) {
    if (!result.options.actions.empty()) return fail("a port command takes no actions");
    result.kind = *portCommand;
    return result;
  }
  if (!batch) {
    if (!result.options.actions.empty() || result.options.phone || result.options.report ||
        !result.options.progress || !result.options.powerCycleCommand.empty() ||
        result.options.timeline || result.options.result || result.options.failOnOutcome) {
      return fail("actions and the batch options need --batch");
    }
    result.kind = CommandLine::Kind::Window;
    return result;
  }
  if (result.options.actions.empty()) return fail("--batch needs at least one action");
  result.kind = CommandLine::Kind::Batch;
  return result;
}

std::string Usage(const std::string& program) {
  return "Usage: " + program + " --batch [OPTION]... ACTION...\n" +  //
         "  or:  " + program + " --list-ports | --find-modem\n" +    //
         "  or:  " + program + " --save-port COMn=DEVICE | --clear-port COMn\n" +
         "  or:  " + program + " --list-actions | --version | --help\n" +
         "\n"
         "Runs the program unattended: each ACTION is a menu command, its path written\n"
         "with \"/\" between the items and the captions without \"&\" (\"Port/COM2\",\n"
         "\"Detect/19200\", \"File/Message Level/Debug\"). The commands run in order;\n"
         "every log line goes to standard output as it is added. The options of a\n"
         "batch run:\n"
         "\n"
         "  --phone NUMBER        the answer to the phone number input box (else Cancel)\n"
         "  --report FILE         write the report copied at the end of a test to FILE;\n"
         "                        \"-\" writes it to standard output when it is copied\n"
         "  --timeline FILE       write a picture of the control lines, commands and steps\n"
         "                        to FILE as each test ends (SVG, or PNG for a .png name)\n"
         "  --result FILE         write how each test came out to FILE as it ends (JSON:\n"
         "                        outcome, headline, port, device, modem, times, files)\n"
         "  --fail-on-outcome     exit with status 3 when a test failed\n"
         "  --no-progress         no progress line on standard error (there is one only\n"
         "                        when standard error is a terminal)\n"
         "  --power-cycle-command COMMAND\n"
         "                        run COMMAND (split at blanks, no shell) when the test\n"
         "                        asks for the modem's power to be cycled, and go on when\n"
         "                        it ends\n"
         "\n"
         "  --list-ports          where COM1..COM10 lead (and why), and the serial devices\n"
         "                        found\n"
         "  --find-modem          try each serial device found for a modem that answers\n"
         "  --save-port COMn=DEVICE\n"
         "                        keep DEVICE (a /dev path or rfc2217://host:port) as\n"
         "                        COMn's device; MODEMPROBE_COMn still wins\n"
         "  --clear-port COMn     forget the saved choice for COMn\n"
         "\n"
         "  --list-actions        print every ACTION the program has, one a line\n"
         "  --version             print the program's name and version\n"
         "  --help                print this text\n"
         "\n"
         "Message boxes go to standard error; at a terminal they wait for Enter.\n"
         "SIGINT, SIGTERM and SIGHUP end the run as the Exit command does.\n"
         "Each test's outcome (passed, failed, stopped, port failure) is printed in one\n"
         "line on standard error at the end.\n"
         "Exit status: 0 done, 1 a port failure or error report, 2 bad command line,\n"
         "3 a test failed (with --fail-on-outcome only), 128 + the signal when a signal\n"
         "ended the run.\n";
}

// ---- Back end ----

namespace {}  // namespace

std::string FailureDetail(const std::exception& e) {
  const auto* port = dynamic_cast<const serial::EComPort*>(&e);
  return port == nullptr ? std::string() : modem::PortFailureDetail(*port);
}

void ShowFailure(const std::exception& e, std::ostream& err) {
  err << e.what() << std::endl;
  if (const std::string detail = FailureDetail(e); !detail.empty()) err << detail << std::endl;
}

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
  err_ << modem::kPowerCycleCaption << ": " << modem::kPowerCycleText << std::endl;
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
  err_ << caption << ": " << prompt << " -> " << (options_.phone ? *options_.phone : "(Cancel)")
       << std::endl;
  if (!options_.phone) return false;
  value = *options_.phone;
  return true;
}

void BatchBackend::SetClipboardText(const std::string& text) {
  clipboard_ = text;
  copied_ = true;
  // Written at once: a later failure in the run must not lose a finished report.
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

// ---- Actions ----

namespace {

void CollectPaths(const TMenuItem& item, const std::string& prefix, std::vector<std::string>& out) {
  for (int i = 0; i < item.Count(); ++i) {
    const TMenuItem& child = *item.Items(i);
    if (child.IsSeparator() || !child.Visible) continue;
    const std::string path = prefix + child.PlainCaption();
    if (child.Count() > 0) {
      CollectPaths(child, path + "/", out);
    } else if (child.Enabled) {
      out.push_back(path);
    }
  }
}

// Writes the timeline picture of each test that ends during the run, also
// one that Exit, a signal or a port failure cut short.
class TimelineWriter {
 public:
  TimelineWriter(classlib::TForm& form, const std::string& path, std::ostream& err)
      : form_(dynamic_cast<modem::TModemForm*>(&form)), recorder_(&platform::clock::NowMs) {
    if (form_ == nullptr) return;
    recorder_.OnTestFinished = [this, path, &err](const timeline::Timeline& t) {
      std::string why;
      if (std::optional<std::string> bytes = timeline::Render(t, path, why)) {
        why = WriteReport(path, *bytes);
      }
      if (why.empty()) return;
      err << "Cannot write the timeline " << platform::Printable(path) << ": " << why << std::endl;
      failed_ = true;
    };
    form_->Modem.AddObserver(&recorder_);
  }
  ~TimelineWriter() {
    if (form_ != nullptr) form_->Modem.RemoveObserver(&recorder_);
  }
  TimelineWriter(const TimelineWriter&) = delete;
  TimelineWriter& operator=(const TimelineWriter&) = delete;
  bool Failed() const { return failed_; }

 private:
  modem::TModemForm* form_;
  timeline::Recorder recorder_;
  bool failed_ = false;
};

}  // namespace

std::vector<std::string> CommandPaths(const TMenuItem& menu) {
  std::vector<std::string> paths;
  CollectPaths(menu, "", paths);
  return paths;
}

void PrintActions(const TMenuItem& menu, std::ostream& out, const std::string& indent) {
  // Captions may name devices found on this machine.
  for (const std::string& path : CommandPaths(menu))
    out << indent << platform::Printable(path) << '\n';
  out.flush();
}

std::string ResolveActions(TMenuItem& menu, const std::vector<std::string>& actions,
                           std::vector<TMenuItem*>& commands) {
  commands.clear();
  for (const std::string& action : actions) {
    TMenuItem* item = menu.FindByPath(action);
    if (item == nullptr || item->IsSeparator() || !item->Visible) {
      return "unknown action \"" + platform::Printable(action) + "\"";
    }
    // Matched a caption: the path is the program's own text.
    if (item->Count() > 0) return "\"" + action + "\" is a menu, not a command";
    if (!item->Enabled) return "\"" + action + "\" is disabled";
    commands.push_back(item);
  }
  return {};
}

int RunBatch(classlib::TForm& form, BatchBackend& backend, const BatchOptions& options,
             std::ostream& err) {
  std::vector<TMenuItem*> commands;
  if (std::string error = ResolveActions(form.Menu, options.actions, commands); !error.empty()) {
    err << error << "\nThe actions are:\n";
    PrintActions(form.Menu, err, "  ");
    return kExitUsage;
  }
  if (options.report && *options.report != kReportToStandardOutput) {
    if (std::string why = CheckReportTarget(*options.report); !why.empty()) {
      err << "Cannot write the report " << platform::Printable(*options.report) << ": " << why
          << std::endl;
      return kExitUsage;
    }
  }
  std::optional<TimelineWriter> timeline;
  if (options.timeline) {
    if (std::string why = CheckReportTarget(*options.timeline); !why.empty()) {
      err << "Cannot write the timeline " << platform::Printable(*options.timeline) << ": " << why
          << std::endl;
      return kExitUsage;
    }
    timeline.emplace(form, *options.timeline, err);
  }
  std::optional<ResultRecorder> results;
  bool resultFailed = false;
  // What the session asks of a person, the run answers while it runs.
  struct PrompterInstalled {
    modem::TModemForm* window;
    ~PrompterInstalled() {
      if (window != nullptr) window->SetPrompter(nullptr);
    }
  } prompter{dynamic_cast<modem::TModemForm*>(&form)};
  if (prompter.window != nullptr) prompter.window->SetPrompter(&backend);
  if (auto* window = dynamic_cast<modem::TModemForm*>(&form)) {
    if (options.result) {
      if (std::string why = CheckReportTarget(*options.result); !why.empty()) {
        err << "Cannot write the result " << platform::Printable(*options.result) << ": " << why
            << std::endl;
        return kExitUsage;
      }
    }
    results.emplace(*window, [&](TestResult& result) {
      if (backend.Copied()) result.report = options.report;
      result.timeline = options.timeline;
      if (!options.result) return;
      if (std::string why = WriteReport(*options.result, ResultJson(result)); !why.empty()) {
        err << "Cannot write the result " << platform::Printable(*options.result) << ": " << why
            << std::endl;
        resultFailed = true;
      }
    });
  }
  // Each test's outcome in one line, however the run ends.
  struct OutcomeLines {
    const std::optional<ResultRecorder>& results;
    BatchBackend& backend;
    std::ostream& err;
    ~OutcomeLines() {
      if (!results) return;
      backend.ClearProgress();
      for (const TestResult& r : results->Results()) err << OutcomeLine(r) << '\n';
      err.flush();
    }
  } outcomeLines{results, backend, err};
  for (std::size_t i = 0; i < commands.size(); ++i) {
    commands[i]->Click();
    if (backend.Failed()) return kExitFailure;
    classlib::NoticeStopSignal();  // one that came after the command's last poll
    if (Application->Terminated()) {
      if (i + 1 < commands.size()) {
        err << "The program was ended; the actions after \"" << options.actions[i]
            << "\" were not run" << std::endl;
      }
      break;
    }
  }
  if (options.report && !backend.Copied()) {
    err << "No report was copied; " << platform::Printable(*options.report) << " was not written"
        << std::endl;
  }
  if ((timeline && timeline->Failed()) || resultFailed) return kExitFailure;
  if (options.failOnOutcome && results) {
    for (const TestResult& r : results->Results()) {
      if (r.outcome.kind == modem::OutcomeKind::Failed) return kExitTestFailed;
    }
  }
  return kExitOk;
}

int ProgramMain(const ProgramInfo& program, int argc, char** argv) {
  const classlib::StopSignals signals;
  UseBinaryStandardStreams();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  const bool batch = std::find(args.begin(), args.end(), "--batch") != args.end();
  // These only print, and need no window.
  const bool help = std::any_of(args.begin(), args.end(), [](const std::string& a) {
    return a == "--help" || a == "-h" || a == "--version" || a == "--list-actions";
  });
  // The port commands need no window either.
  const bool ports = std::any_of(args.begin(), args.end(), [](const std::string& a) {
    return a == "--list-ports" || a == "--find-modem" || a.rfind("--save-port", 0) == 0 ||
           a.rfind("--clear-port", 0) == 0;
  });
  if (!batch && !help && !ports) return signals.ExitStatus(RunDesktopWindow(program, argc, argv));
  const CommandLine line = ParseCommandLine(args);
  switch (line.kind) {
    case CommandLine::Kind::Help:
      std::cout << Usage(program.name);
      return kExitOk;
    case CommandLine::Kind::Version:
      std::cout << program.name << " " << modem::Version() << std::endl;
      return kExitOk;
    case CommandLine::Kind::Error:
      std::cerr << program.name << ": " << platform::Printable(line.error) << "\n"
                << Usage(program.name);
      return kExitUsage;
    case CommandLine::Kind::Window:  // not reached: handled above
      return kExitUsage;
    case CommandLine::Kind::ListPorts:
      ListPorts(std::cout, platform::ListSerialDevices());
      return kExitOk;
    case CommandLine::Kind::SavePort: {
      const std::string why = line.device.empty()
                                  ? platform::ClearPortChoice(line.port)
                                  : platform::SavePortChoice(line.port, line.device);
      if (!why.empty()) {
        std::cerr << program.name << ": " << platform::Printable(why) << std::endl;
        return kExitFailure;
      }
      std::cout << "COM" << line.port << " = "
                << platform::Printable(platform::PortMapping(line.port).device) << "  ("
                << platform::SourceName(platform::PortMapping(line.port).source) << ")"
                << std::endl;
      return kExitOk;
    }
    case CommandLine::Kind::FindModem:
    case CommandLine::Kind::ListActions:
    case CommandLine::Kind::Batch:
      break;
  }

  auto backend =
      std::make_shared<BatchBackend>(std::cout, std::cerr, StandardInput(), line.options);
  backend->SetTerminalOutput(StandardOutputIsTerminal());
  Application->SetBackend(backend);
  Application->Initialize();
  int status = kExitOk;
  std::unique_ptr<ProgressLine> progress;  // outlives the form that reports to it
  try {
    if (line.kind == CommandLine::Kind::FindModem) {
      std::vector<platform::SerialDevice> devices = platform::ListSerialDevices();
      for (platform::SerialDevice& d : modem::NetworkPortChoices()) devices.push_back(std::move(d));
      const int found = FindModem(std::cout, devices, modem::ProbeDevice, program.name);
      Application->Reset();
      return signals.ExitStatus(found > 0 ? kExitOk : kExitFailure);
    }
    std::unique_ptr<classlib::TForm> form = program.createForm();
    Application->SetMainForm(form.get());
    if (line.kind == CommandLine::Kind::ListActions) {
      PrintActions(form->Menu, std::cout, "");
      form.reset();
      Application->Reset();
      return kExitOk;
    }
    auto* window = dynamic_cast<modem::TModemForm*>(form.get());
    if (line.options.progress && window != nullptr && ProgressLine::WantedOn(STDERR_FILENO)) {
      progress = std::make_unique<ProgressLine>(STDERR_FILENO);
      progress->Watch(*window);
      backend->SetProgress(progress.get());
    }
    status = RunBatch(*form, *backend, line.options, std::cerr);
    form.reset();  // closes the port while the application still serves its thread
  } catch (const std::exception& e) {
    ShowFailure(e, std::cerr);
    status = kExitFailure;
  }
  backend->SetProgress(nullptr);
  progress.reset();
  if (backend->Failed() && status == kExitOk) status = kExitFailure;
  Application->Reset();
  return signals.ExitStatus(status);
}

}  // namespace app

#include "app/program_main.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <utility>
#include <vector>

#include "app/actions.h"
#include "app/batch_backend.h"
#include "app/batch_run.h"
#include "app/batch_system.h"
#include "app/command_line.h"
#include "app/desktop.h"
#include "app/exit_status.h"
#include "app/failure.h"
#include "app/ports.h"
#include "app/progress.h"
#include "app/result.h"
#include "app/terminal_text.h"
#include "classlib/application.h"
#include "classlib/form.h"
#include "classlib/signals.h"
#include "forms/about.h"
#include "forms/modem_form.h"
#include "modem/probe.h"
#include "platform/holders.h"
#include "platform/ports.h"

namespace app {

using classlib::Application;

int ProgramMain(const ProgramInfo& program, int argc, char** argv) {
  const classlib::StopSignals signals;
  UseBinaryStandardStreams();
  KeepResultsWithPastReports();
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
      std::cout << Usage(program.name, program.exampleActions);
      return kExitOk;
    case CommandLine::Kind::Version:
      std::cout << program.name << " " << forms::Version() << std::endl;
      return kExitOk;
    case CommandLine::Kind::Error:
      std::cerr << program.name << ": " << platform::Printable(line.error) << "\n"
                << Usage(program.name, program.exampleActions);
      return kExitUsage;
    case CommandLine::Kind::Window:  // not reached: handled above
      return kExitUsage;
    case CommandLine::Kind::ListPorts:
      ListPorts(std::cout, platform::ListSerialDevices());
      return kExitOk;
    case CommandLine::Kind::SavePort: {
      // A stop ends a wait for another process's hold on the settings.
      const platform::StopCheck stopped = [] { return classlib::StopSignalReceived() != 0; };
      const std::string why = line.device.empty()
                                  ? platform::ClearPortChoice(line.port, stopped)
                                  : platform::SavePortChoice(line.port, line.device, stopped);
      if (!why.empty()) {
        std::cerr << program.name << ": " << platform::Printable(why) << std::endl;
        return signals.ExitStatus(kExitFailure);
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
    auto* window = dynamic_cast<forms::TModemForm*>(form.get());
    if (line.options.progress && window != nullptr &&
        ProgressLine::WantedOn(ProgressLine::StandardError())) {
      progress = std::make_unique<ProgressLine>(ProgressLine::StandardError());
      progress->Watch(*window);
      backend->SetProgress(progress.get());
    }
    status = RunBatch(*form, *backend, line.options, std::cerr, program.batch);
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

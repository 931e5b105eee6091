#include "app/command_line.h"

#include <exception>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "modem/phone_number.h"
#include "platform/ports.h"

namespace app {

namespace {

// "--data-minutes N": a number of minutes above 0, fractions allowed, a day at most.
std::string DataMinutesError(const std::string& text, std::optional<double>& into) {
  if (into) return "--data-minutes given twice";
  std::size_t used = 0;
  double minutes = 0;
  try {
    minutes = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size() || !(minutes > 0) || minutes > 1440)
    return "--data-minutes needs a number of minutes above 0 (fractions allowed, 1440 at most)";
  into = minutes;
  return {};
}

}  // namespace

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
    } else if (isOption(arg, "--at")) {
      if (std::string e = takeValue(i, "--at", result.options.at); !e.empty()) return fail(e);
      if (result.options.at->empty()) return fail("--at needs a command");
    } else if (arg == "--fail-on-outcome") {
      result.options.failOnOutcome = true;
    } else if (isOption(arg, "--result")) {
      if (std::string e = takeValue(i, "--result", result.options.result); !e.empty()) {
        return fail(e);
      }
      if (result.options.result->empty() || *result.options.result == kReportToStandardOutput)
        return fail("--result needs a file name");
    } else if (isOption(arg, "--data-minutes")) {
      std::optional<std::string> value;
      if (std::string e = takeValue(i, "--data-minutes", value); !e.empty()) return fail(e);
      if (std::string e = DataMinutesError(*value, result.options.dataMinutes); !e.empty())
        return fail(e);
    } else if (isOption(arg, "--timeline")) {
      if (std::string e = takeValue(i, "--timeline", result.options.timeline); !e.empty()) {
        return fail(e);
      }
      if (result.options.timeline->empty()) return fail("--timeline needs a file name");
    } else if (isOption(arg, "--sim-pin-file")) {
      if (std::string e = takeValue(i, "--sim-pin-file", result.options.simPinFile); !e.empty()) {
        return fail(e);
      }
      if (result.options.simPinFile->empty()) return fail("--sim-pin-file needs a file name");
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
        result.options.timeline || result.options.result || result.options.failOnOutcome ||
        result.options.simPinFile || result.options.dataMinutes || result.options.at) {
      return fail("actions and the batch options need --batch");
    }
    result.kind = CommandLine::Kind::Window;
    return result;
  }
  if (result.options.actions.empty()) return fail("--batch needs at least one action");
  result.kind = CommandLine::Kind::Batch;
  return result;
}

std::string Usage(const std::string& program, const std::vector<std::string>& exampleActions) {
  // The examples are the program's own: a man page made from this text
  // shows them.
  std::string examples;
  for (const std::string& action : exampleActions) {
    examples += (examples.empty() ? "" : ", ") + ("\"" + action + "\"");
  }
  return "Usage: " + program + " --batch [OPTION]... ACTION...\n" +  //
         "  or:  " + program + " --list-ports | --find-modem\n" +    //
         "  or:  " + program + " --save-port COMn=DEVICE | --clear-port COMn\n" +
         "  or:  " + program + " --list-actions | --version | --help\n" +
         "\n"
         "With --batch the program runs unattended: each ACTION is a menu command, its\n"
         "path written with \"/\" between the items and the captions without \"&\"\n"
         "(such as " +
         examples +
         "). The commands run in order; every log line goes to standard output as it\n"
         "is added. The options of a batch run:\n"
         "\n"
         "  --phone NUMBER        the answer to the phone number input box (else Cancel)\n"
         "  --report FILE         write the report copied at the end of a test to FILE;\n"
         "                        \"-\" writes it to standard output when it is copied\n"
         "  --timeline FILE       write a picture of the control lines, commands and steps\n"
         "                        to FILE as each test ends (SVG, or PNG for a .png name)\n"
         "  --result FILE         write how each test came out to FILE as it ends (JSON:\n"
         "                        outcome, headline, port, device, modem, times, files)\n"
         "  --fail-on-outcome     exit with status 3 when a test failed\n"
         "  --sim-pin-file FILE   the SIM's PIN, the first line of FILE, for Phone Check\n"
         "                        (one try; never give a PIN on the command line)\n"
         "  --data-minutes N      the Data Link Test's correction stream runs N minutes\n"
         "                        (fractions allowed, such as 0.25; default 1)\n"
         "  --at COMMAND          the command the \"Port/Terminal...\" action sends (\"ATI3\")\n"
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
         "Each test's outcome (passed, failed, stopped, port failure, informational) is\n"
         "printed in one line on standard error at the end.\n"
         "Exit status: 0 done, 1 a port failure or error report, 2 bad command line,\n"
         "3 a test failed (with --fail-on-outcome only), 128 + the signal when a signal\n"
         "ended the run.\n";
}

}  // namespace app

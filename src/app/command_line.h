// The command line of a program: the options, the batch run's actions, the
// usage text.
#pragma once

#include <string>
#include <vector>

#include "app/batch_options.h"

namespace app {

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
/// The usage text of `program`; `exampleActions` are a few of its own
/// actions, shown where the text says what an action is.
std::string Usage(const std::string& program, const std::vector<std::string>& exampleActions);

}  // namespace app

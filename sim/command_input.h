// modemsim's commands on standard input, and the signals that stop it:
// one file per system (command_input_posix.cpp, command_input_win.cpp).
#pragma once

#include <cstddef>

namespace sim {

class CommandInput {
 public:
  /// Watches for SIGINT and SIGTERM (Ctrl+C and closing the console on
  /// Windows) while it lives; a closed standard output never kills us.
  CommandInput();
  ~CommandInput();
  CommandInput(const CommandInput&) = delete;
  CommandInput& operator=(const CommandInput&) = delete;

  /// Whether the watching could be set up.
  bool Ok() const;
  /// Blocks for standard input: the number of bytes read (> 0), or 0 at the
  /// end of input, without standard input, or when a stop signal came.
  long Read(char* buffer, std::size_t size);
};

}  // namespace sim

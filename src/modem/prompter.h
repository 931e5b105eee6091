// What needs a person during a test: a phone number, a power cycle, a
// warning. The session asks its host by name; the host answers with boxes
// (the window, forms/box_prompter.h), from its options (the batch runner) or
// from a script (a test).
#pragma once

#include <optional>
#include <string>

namespace modem {

/// How the request to cycle the modem's power was answered.
struct PowerCycleAnswer {
  bool confirmed = true;  // the power was cycled (or the person said OK)
  std::string why;        // not confirmed: why the power could not be cycled

  static PowerCycleAnswer Confirmed() { return {}; }
  static PowerCycleAnswer Failed(std::string why) { return {false, std::move(why)}; }
};

/// Answers the requests that need a person.
class Prompter {
 public:
  virtual ~Prompter() = default;
  /// Asks for a phone number, offering `current`; nothing for Cancel.
  virtual std::optional<std::string> AskPhoneNumber(const std::string& caption,
                                                    const std::string& prompt,
                                                    const std::string& current) = 0;
  /// Asks for the modem's power to be switched off and on; returns once it
  /// is back on (or could not be cycled).
  virtual PowerCycleAnswer ConfirmPowerCycle() = 0;
  /// Asks for a secret (the SIM's PIN) in a box that does not show it;
  /// nothing for Cancel, or where nobody can be asked.
  virtual std::optional<std::string> AskSimPin(const std::string& /*caption*/,
                                               const std::string& /*prompt*/) {
    return std::nullopt;
  }
  /// Tells the person `text` (an entry that was refused, ...).
  virtual void Warn(const std::string& text, const std::string& caption) = 0;
  /// Tells `text` where it is still read after the test, and the window,
  /// are gone: a test that Exit cut short left the modem changed.
  virtual void WarnAfterExit(const std::string& text) = 0;
};

}  // namespace modem

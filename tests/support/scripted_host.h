// A session's host without a window, for the tests of the session and of
// what runs on it: the application's message loop handles the port's
// deliveries and the timer (Exit is the application's), a script gives the
// person's answers, and what the session tells or hands over is kept for the
// test to read. No box shows and the clipboard stays as it was. A window
// takes it as its prompter too (TModemForm::SetPrompter).
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "classlib/classlib.h"
#include "modem/session.h"
#include "tests/support/program_fixture.h"

namespace testsupport {

class ScriptedHost : public modem::SessionHost {
 public:
  // ---- The script ----
  /// What the person types at each request for a phone number, in turn;
  /// nothing (or none left) is Cancel.
  std::deque<std::optional<std::string>> phoneNumbers;
  /// Answers each request to cycle the modem's power.
  std::function<modem::PowerCycleAnswer()> powerCycle = [] {
    return modem::PowerCycleAnswer::Confirmed();
  };

  // ---- What the session asked, told and handed over ----
  int phoneNumberRequests = 0;
  int powerCycles = 0;
  /// What the person was told (Warn and WarnAfterExit), in order.
  std::vector<std::string> warnings;
  /// Each report the session copied, as its lines.
  std::vector<std::vector<std::string>> reports;

  void ProcessMessages() override { classlib::Application->ProcessMessages(); }
  bool Terminated() const override { return classlib::Application->Terminated(); }
  bool StopForced() const override { return classlib::Application->StopForced(); }
  void CopyReport(const classlib::TStrings& log) override { reports.push_back(log.Lines()); }
  std::optional<std::string> AskPhoneNumber(const std::string&, const std::string&,
                                            const std::string&) override {
    ++phoneNumberRequests;
    if (phoneNumbers.empty()) return std::nullopt;
    std::optional<std::string> typed = std::move(phoneNumbers.front());
    phoneNumbers.pop_front();
    return typed;
  }
  modem::PowerCycleAnswer ConfirmPowerCycle() override {
    ++powerCycles;
    return powerCycle();
  }
  void Warn(const std::string& text, const std::string&) override { warnings.push_back(text); }
  void WarnAfterExit(const std::string& text) override { warnings.push_back(text); }
};

/// A session of one program on a scripted host: what ProgramTest makes
/// where a test needs the session alone.
struct HostedSession {
  explicit HostedSession(modem::Program program) : Modem(program, host) {}
  ScriptedHost host;
  modem::Session Modem;
};

/// The session's own tests: one session on COM1's scripted device (or on
/// the simulated exchange behind COM2), no window.
class SessionTest : public OneModemTest<HostedSession> {
 protected:
  modem::Session& Modem() { return form->Modem; }
  ScriptedHost& Host() { return form->host; }
};

}  // namespace testsupport

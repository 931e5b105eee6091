// How a test came out, as a value: what the window's status bar and title,
// the report header, the timeline's verdict band, a batch run's last line,
// its --result file and its exit status all read.
//
// Each procedure decides its own outcome from what it found (the verdict it
// built, the register values it read back, the calls it made) and hands it
// to the session; the session puts "stopped" or "port failure" over it when
// Exit, a signal or the port cut the test short.
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace modem {

struct PhoneFindings;

enum class OutcomeKind {
  None,         // the command decides nothing (a detection, Find Modem)
  Passed,       // the modem does what the test asks of it
  Failed,       // it does not; the headline says where
  Stopped,      // Exit or a stop signal cut the test short
  PortFailure,  // the port failed; its error went to the person
  // The test ran to an end that says something about the modem without
  // judging it (a mode most modems are known to fail): no failure.
  Informational,
};

struct Outcome {
  OutcomeKind kind = OutcomeKind::None;
  /// One line a person can act on ("Modem can be used with a 37779 cable and
  /// 5700", "No Modem detected"); empty for stopped and port failure.
  std::string headline;
  /// The port was still open when the test ended (the lines stay as the
  /// test left them).
  bool portLeftOpen = false;
  /// After a port failure: what it means and what to try, kept where the
  /// person looks once the error box is gone (the status, the title, the
  /// report header, --result); empty otherwise.
  std::string advice = {};
  /// What the Phone Check found (its report header and --result read it);
  /// null for every other test.
  std::shared_ptr<const PhoneFindings> phone = nullptr;

  static Outcome Passed(std::string headline) { return {OutcomeKind::Passed, std::move(headline)}; }
  static Outcome Failed(std::string headline) { return {OutcomeKind::Failed, std::move(headline)}; }
  static Outcome Informational(std::string headline) {
    return {OutcomeKind::Informational, std::move(headline)};
  }
  bool operator==(const Outcome&) const = default;
};

/// The headline of every test that found no modem to test.
inline constexpr const char* kNoModemHeadline = "No Modem detected";

/// "passed", "failed", "stopped", "port failure", "informational" (empty
/// for None): the
/// words of --result and of the batch run's last line.
const char* OutcomeKindName(OutcomeKind kind);

/// "Passed", "Failed", "Stopped", "Port failure", "Informational" (empty
/// for None): the word
/// a person reads, in the window and in the timeline picture.
const char* OutcomeWord(OutcomeKind kind);

/// For a status bar or a title, with a symbol so that it reads without its
/// colour: "✔ Passed – …", "✘ Failed – …", "■ Stopped", "⚠ Port failure",
/// "ℹ Informational – …";
/// the advice follows the headline, and " – port still open" follows when
/// the test left it open. Empty for None.
std::string OutcomeText(const Outcome& outcome);

}  // namespace modem

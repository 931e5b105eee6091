// The answer test: the answering side of the suite. It sets the modem to
// answer on the third ring, waits for a call, reports the control lines
// around the call, greets the caller with "Welcome" and waits for the
// hang-up. A procedure over a session and the window's answer options.
#pragma once

#include <array>
#include <cstdint>

#include "modem/session.h"

namespace answerprobe {

/// The last line of the answer test's report.
inline constexpr const char* kAnswerTestVersion = "Base Test Version 1.00";
/// Written while the modem rings and answers in mode 1. It begins with
/// "Welcome", so a caller waiting for the greeting takes it for one.
inline constexpr const char* kDataMessage =
    "Welcome, This is a message to make the phone hang up\r\n";
/// The greeting written once the call is up.
inline constexpr const char* kGreeting = "Welcome";

/// The modes of the "&Wait For Connection" menu, in its order.
enum AnswerMode : std::uint8_t {
  kNormal = 0,
  kSendDataWhileAnswering = 1,
  kAnswerWithLowDtr = 2,
  kAnswerWithDtrIgnored = 3,
};

/// The answer options the window's (hidden) menu holds.
struct AnswerChoices {
  /// The modem answers on the third ring; a run that saw it answer later
  /// clears it.
  bool answersOnRing3 = false;
  /// The answer delays checked, in menu order (0.5, 3.5, 6.5, 10.5, 15.5 s).
  std::array<bool, 5> answerDelays{true, false, false, false, false};
};

class AnswerProcedure {
 public:
  AnswerProcedure(modem::Session& session, AnswerChoices& choices) : s_(session), choices_(choices) {}

  /// The test in `mode` (0..3; anything else is a range error). Returns when
  /// the test has ended, early or not, how it came out: passed when the call
  /// was answered and the caller's hang-up seen, else failed with what ended it.
  modem::Outcome Run(std::uint8_t mode);

 private:
  /// The moments at which the test reads the control lines.
  enum class Stage { BeforeAnswering, AfterRing, AfterAnswering, AfterHangUp };

  /// Reads CD, DSR and (before answering and after the ring) CTS, one line each.
  void LineCheck(Stage stage);
  /// Mode 1 after the first ring: data while it rings again and while the
  /// modem answers; false when the test ended.
  bool AnswerWhileSendingData();
  /// The version line, the clipboard copy and the line after it.
  void CopyReport();
  /// The test ends early with `headline`: returns false.
  bool End(const char* headline, modem::OutcomeKind kind = modem::OutcomeKind::Failed);

  modem::Session& s_;
  AnswerChoices& choices_;
  modem::Outcome ended_;  // how an early end in AnswerWhileSendingData came out
};

}  // namespace answerprobe

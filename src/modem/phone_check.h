// The Phone Check: a phone or cellular module asked, through the standard
// 3GPP TS 27.007 commands, whether a data call can be made with it, and
// told in plain words what stands in the way. With a number to dial, the
// calling side also finds which bearer (+CBST) carries a data call, and why
// the others failed (+CEER). A procedure over a session's public surface and
// call control; a plain Hayes modem answers ERROR and the check says so.
//
// The SIM's PIN is asked of the host (Prompter::AskSimPin) and given once:
// a refused PIN is never retried, as three wrong tries lock the SIM. It is
// written to the modem only; the session shows observers (status, timeline)
// and the port trace the command with the value masked.
#pragma once

#include <memory>

#include "modem/phone_findings.h"
#include "modem/program_options.h"
#include "modem/session.h"

namespace modem {

/// The test names of the menu items and their batch actions.
inline constexpr const char* kPhoneCheckTest = "Phone Check";
inline constexpr const char* kBearerTest = "Which Bearer Works";
/// The passed-with-note headline of a modem that knows no 3GPP command.
inline constexpr const char* kNotAPhoneHeadline = "Not a phone: no 3GPP commands";

/// How the Phone Check differs between the programs.
struct PhoneCheckRule {
  bool readsAnswerSettings;  ///< the answering side: +CSNS? and +CRC?
  bool dialsBearers;         ///< the calling side: the bearer run
  unsigned commandMs;        ///< time-out of each command (a +CME ERROR ends none)
  int weakestDbm;            ///< a weaker signal is too weak for a data call
  unsigned registrationMs;   ///< how long a module that took its PIN may search

  static const PhoneCheckRule& For(Program program);
};

class PhoneCheck {
 public:
  enum class Mode {
    Check,    ///< the check; the bearer run too when a number was given
    Bearers,  ///< the check, then the bearer run (asking for the number)
  };
  PhoneCheck(Session& session, Mode mode);
  /// Passed, or failed with the headline to act on; "stopped" is the
  /// session's after a stop. The outcome carries the findings.
  Outcome Run();
  const PhoneFindings& Findings() const { return *findings_; }

 private:
  struct Reply;
  Reply Ask(const std::string& command);
  Outcome Examine();
  bool GivePin();
  void ReadPinTries();
  void ReadRegistration(bool afterPin);
  Outcome RunBearers();
  void PutBearerBack();
  Outcome Judged() const;

  Session& s_;
  Mode mode_;
  const PhoneCheckRule& rule_;
  std::shared_ptr<PhoneFindings> findings_ = std::make_shared<PhoneFindings>();
  bool stopped_ = false;
  std::string headline_;  ///< the first failure found, empty while none
};

}  // namespace modem

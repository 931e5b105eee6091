// What the Phone Check found out about a phone or cellular module, as
// values: the log lines, the outcome, the report header and a batch run's
// --result are all written from these, never read back from log lines.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace modem {

/// One dial of the bearer run.
struct BearerTry {
  std::string cbst;          ///< "71,0,1": the +CBST values dialled with
  bool connected = false;    ///< CONNECT came and the far end said "Welcome"
  std::optional<int> cause;  ///< the 24.008 cause +CEER gave after a failed dial
  std::string causeWords;    ///< in words; empty when no cause came
};

struct PhoneFindings {
  bool phone = false;  ///< the module answered 3GPP TS 27.007 commands
  std::string manufacturer, model, revision;
  /// "ready", "PIN", "PUK", "PIN2", "PUK2", "not inserted", "failure", the
  /// module's own code, or empty when not read.
  std::string sim;
  std::optional<int> pinTriesLeft;  ///< as the module said, after any PIN given
  bool pinGiven = false;            ///< a PIN was sent (one try)
  bool pinTaken = false;            ///< and the SIM took it
  std::optional<int> registrationStat;
  std::string registration;  ///< RegistrationWords, empty when not read
  std::optional<int> signalDbm;
  std::string signalWords;  ///< "good", "too weak for a data call", "not known"
  std::string operatorName;
  std::optional<int> accessTechnology;      ///< +COPS <AcT> (7: LTE)
  std::vector<std::string> bearersOffered;  ///< the data bearers +CBST=? offers, "7,0,1"
  std::string bearerSet;                    ///< +CBST? at the start
  std::optional<int> csns;                  ///< answering side: +CSNS?
  bool csnsDataOffered = false;             ///< +CSNS=? lists 4
  std::optional<int> crc;                   ///< answering side: +CRC?
  std::vector<BearerTry> bearers;           ///< the bearer run's dials, in order
  std::string recommended;                  ///< "AT+CBST=71,0,1", empty when none worked
};

/// One line for a report header: "SIM ready; home; -73 dBm; SIM Mobile",
/// with the recommended bearer when there is one.
std::string PhoneSummary(const PhoneFindings& findings);

}  // namespace modem

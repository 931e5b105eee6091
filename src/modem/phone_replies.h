// Reading what a phone or cellular module said to the 3GPP TS 27.007
// commands: small pure functions over reply texts, as the session leaves
// them (WaitResult::replyText, or the text received by a wait that ended
// with ERROR). Each returns a value, or nullopt when the reply is not
// understood; none trusts the reply, so a caller can log "not understood"
// and go on.
//
// How replies come: the information line carries the command's name
// ("+CSQ: 20,0"), framed by CR LF; an echo of the command, blank lines and
// unsolicited lines of other commands may come with it, and a reply may have
// arrived in pieces. The parsers look for the line that starts with the name
// (after blanks), so none of that matters. Real modules differ in small
// ways that all parse: blanks after commas ("+CSQ: 21, 0"), leading zeros
// ("+CSQ: 031,000"), no blank after the colon ("+CEER:userbusy"), quoted or
// bare values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace modem {

// ---- errors ----

/// A "+CME ERROR:" line, in its numeric (+CMEE=1) or text (+CMEE=2) form.
struct CmeError {
  std::optional<int> code;  ///< 27.007 error number, from the number or from known words
  std::string text;         ///< the module's words, or the 27.007 words for the number
};
std::optional<CmeError> ParseCmeError(std::string_view reply);
/// The 27.007 words for an error number; empty when it is not a known one.
std::string CmeErrorWords(int code);

// ---- +CPIN? ----

enum class SimStatus {
  kReady,
  kPin,          ///< SIM PIN
  kPuk,          ///< SIM PUK
  kPin2,         ///< SIM PIN2
  kPuk2,         ///< SIM PUK2
  kNotInserted,  ///< +CME ERROR 10, or its words
  kFailure,      ///< +CME ERROR 13 (SIM failure): a blocked or broken SIM
  kOther,        ///< another code, as PH-SIM PIN (see `code`)
};
struct SimReply {
  SimStatus status = SimStatus::kOther;
  std::string code;  ///< as the module wrote it ("SIM PIN"), printable
};
std::optional<SimReply> ParseCpin(std::string_view reply);

/// "+CPINR: SIM PIN,2,3": tries left for one PIN.
struct PinRetries {
  std::string code;  ///< "SIM PIN", "SIM PUK", ...
  int retries = 0;
  std::optional<int> defaultRetries;
};
/// Every +CPINR line of the reply (empty when there is none).
std::vector<PinRetries> ParseCpinr(std::string_view reply);

// ---- +CSQ ----

struct SignalReply {
  int rssi = 99;           ///< 0..31, or 99
  int ber = 99;            ///< 0..7, or 99
  std::optional<int> dbm;  ///< -113 + 2 * rssi; nullopt for 99 (not known)
};
/// nullopt for values outside 0..31 / 99 and 0..7 / 99.
std::optional<SignalReply> ParseCsq(std::string_view reply);

// ---- +CREG ----

struct RegistrationReply {
  std::optional<int> mode;  ///< <n>: present in the read form only
  int stat = 0;
  std::string lac;  ///< hex, as given
  std::string ci;
  std::optional<int> act;
};
/// The read form "+CREG: n,stat[,lac,ci[,AcT]]" and the unsolicited form
/// "+CREG: stat[,lac,ci]". With several +CREG lines the read form wins (an
/// unsolicited report may come just before it).
std::optional<RegistrationReply> ParseCreg(std::string_view reply);
/// "not registered", "home", "searching", "denied", "unknown", "roaming",
/// and the LTE-era states 6..10; "unknown (n)" beyond.
std::string RegistrationWords(int stat);

// ---- +COPS? ----

struct OperatorReply {
  int mode = 0;
  std::optional<int> format;  ///< 0 long, 1 short, 2 numeric
  std::string name;           ///< printable: see SafeText
  bool nameCleaned = false;   ///< control characters or bad UTF-8 were replaced
  std::optional<int> act;
};
std::optional<OperatorReply> ParseCops(std::string_view reply);

/// Text from a module made safe to show: valid UTF-8 kept, control
/// characters and bytes that are not UTF-8 each become "?", at most
/// `maxChars` characters. `cleaned` tells whether anything was replaced or cut.
std::string SafeText(std::string_view text, std::size_t maxChars, bool* cleaned = nullptr);

// ---- +CBST ----

/// A 27.007 list such as "(0-7,12,14)": ranges, each first <= last.
struct ValueList {
  std::vector<std::pair<int, int>> ranges;
  bool Contains(int v) const;
  bool Empty() const { return ranges.empty(); }
};
struct BearerOffer {
  ValueList speeds;
  ValueList names;
  ValueList elements;
};
/// "+CBST: (0-7,12,14,65,66,68,70,71,75),(0,2),(0-3)". A reversed range
/// ("7-0") is turned round; anything else odd is not understood.
std::optional<BearerOffer> ParseCbstTest(std::string_view reply);

struct Bearer {
  int speed = 0;
  std::optional<int> name;
  std::optional<int> element;
};
/// "+CBST: 71,0,1".
std::optional<Bearer> ParseCbst(std::string_view reply);

// ---- +CEER ----

struct CallEndReport {
  std::optional<int> cause;  ///< 24.008 cause (1..127), from the number or from the words
  std::string text;          ///< the report as given, printable, at most 160 characters
};
/// Numeric ("+CEER: 50", "+CEER: 0,50,0"), quoted ("+CEER: "CC setup
/// error",17,"User busy"") and text forms ("+CEER: Requested facility not
/// subscribed"). A number above 127 is the module's own, not a cause.
std::optional<CallEndReport> ParseCeer(std::string_view reply);
/// 3GPP TS 24.008 cause words; a value not listed is read as its class
/// says (as the standard asks), "unknown cause" beyond 127.
std::string CauseWords(int cause);
/// The cause whose words these are (case, blanks and punctuation ignored).
std::optional<int> CauseFromWords(std::string_view words);

// ---- +CSNS?, +CRC? ----

/// "+CSNS: 4" (0 voice, 2 fax, 4 data, ...).
std::optional<int> ParseCsns(std::string_view reply);
/// "+CRC: 1".
std::optional<int> ParseCrc(std::string_view reply);

}  // namespace modem

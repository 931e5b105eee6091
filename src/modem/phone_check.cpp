#include "modem/phone_check.h"

#include <algorithm>
#include <cctype>

#include "modem/call_control.h"
#include "modem/phone_replies.h"

namespace modem {

namespace {

// A +CME ERROR ends no wait (it is not "ERROR" on a line of its own), so
// each command waits out a short time-out when the module answers with one.
constexpr PhoneCheckRule kCallingSide{.readsAnswerSettings = false,
                                      .dialsBearers = true,
                                      .commandMs = 2000,
                                      .weakestDbm = -101,
                                      .registrationMs = 30000};
constexpr PhoneCheckRule kAnsweringSide{.readsAnswerSettings = true,
                                        .dialsBearers = false,
                                        .commandMs = 2000,
                                        .weakestDbm = -101,
                                        .registrationMs = 30000};

// The data bearers worth a dial, in the order tried: 9600 over V.32 and
// over V.110, autobaud, each non-transparent first (with its own error
// correction, as a data call wants), then transparent.
struct BearerChoice {
  int speed;
  int element;
  const char* words;
};
constexpr BearerChoice kBearers[] = {
    {7, 1, "9600 V.32, non-transparent"}, {71, 1, "9600 V.110, non-transparent"},
    {0, 1, "autobaud, non-transparent"},  {7, 0, "9600 V.32, transparent"},
    {71, 0, "9600 V.110, transparent"},   {0, 0, "autobaud, transparent"},
};

std::string Cbst(int speed, int element) {
  return std::to_string(speed) + ",0," + std::to_string(element);
}

const char* BearerWords(const std::string& cbst) {
  for (const BearerChoice& b : kBearers)
    if (Cbst(b.speed, b.element) == cbst) return b.words;
  return "";
}

// A reply as a line of the log: its lines joined, made printable, short.
std::string Shown(const std::string& text) {
  std::string joined;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    if (end > at) joined += (joined.empty() ? "" : " / ") + text.substr(at, end - at);
    at = end + 1;
  }
  return joined.empty() ? "nothing" : SafeText(joined, 120);
}

// The information line of an identity command: the first line that is
// neither blank nor the command's echo.
std::string InfoLine(const std::string& text, const std::string& command) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    while (!line.empty() && line.front() == ' ') line.erase(0, 1);
    if (!line.empty() && line != command) return SafeText(line, 60);
    at = end + 1;
  }
  return {};
}

std::string SignalWords(const std::optional<int>& dbm, int weakest) {
  if (!dbm) return "not known";
  if (*dbm >= -70) return "excellent";
  if (*dbm >= -85) return "good";
  if (*dbm >= -100) return "fair";
  if (*dbm >= weakest) return "poor";
  return "too weak for a data call";
}

// "-73 dBm", with the minus sign a person reads.
std::string Dbm(int dbm) {
  return (dbm < 0 ? "\u2212" + std::to_string(-dbm) : std::to_string(dbm)) + " dBm";
}

// Whether a 27.007 list such as "+CSNS: (0,2,4)" or "(0-4)" holds `value`.
bool ListHolds(const std::string& text, const char* name, int value) {
  const std::size_t at = text.find(name);
  if (at == std::string::npos) return false;
  const std::size_t open = text.find('(', at), close = text.find(')', at);
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  const std::string list = text.substr(open + 1, close - open - 1);
  std::size_t i = 0;
  while (i < list.size()) {
    std::size_t end = list.find(',', i);
    if (end == std::string::npos) end = list.size();
    const std::string item = list.substr(i, end - i);
    const std::size_t dash = item.find('-');
    try {
      const int first = std::stoi(item.substr(0, dash));
      const int last = dash == std::string::npos ? first : std::stoi(item.substr(dash + 1));
      if (value >= std::min(first, last) && value <= std::max(first, last)) return true;
    } catch (const std::exception&) {
      // an odd item holds nothing
    }
    i = end + 1;
  }
  return false;
}

// A 24.008 cause as a person acts on it.
std::string CauseAdvice(int cause) {
  const std::string n = " (cause " + std::to_string(cause) + ")";
  switch (cause) {
    case 1:
      return "Nobody has the number dialled" + n;
    case 16:
      return "The far end hung up" + n;
    case 17:
      return "The number dialled is busy" + n;
    case 18:
    case 19:
      return "No answer from the number dialled" + n;
    case 50:
      return "Data calls are not on this SIM's subscription" + n;
    case 57:
      return "The subscription does not allow this bearer" + n;
    case 58:
      return "The network cannot carry this bearer now" + n;
    case 63:
    case 65:
      return "The network does not offer this bearer" + n;
    case 68:
      return "The SIM's credit is used up" + n;
    default: {
      std::string words = CauseWords(cause);
      if (!words.empty())
        words[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(words[0])));
      return words + n;
    }
  }
}

bool PinDigits(const std::string& pin) {
  return pin.size() >= 4 && pin.size() <= 8 &&
         std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void Wipe(std::string& secret) {
  std::fill(secret.begin(), secret.end(), '\0');
  secret.clear();
}

}  // namespace

const PhoneCheckRule& PhoneCheckRule::For(Program program) {
  return program == Program::Answerprobe ? kAnsweringSide : kCallingSide;
}

struct PhoneCheck::Reply {
  bool ok = false;
  bool refused = false;  ///< ERROR, or a +CME ERROR
  std::string text;      ///< the reply text, or what came instead of OK
  std::optional<CmeError> cme;
};

PhoneCheck::PhoneCheck(Session& session, Mode mode)
    : s_(session), mode_(mode), rule_(PhoneCheckRule::For(session.Options().program)) {}

PhoneCheck::Reply PhoneCheck::Ask(const std::string& command) {
  const WaitResult r = s_.SendCommand(command, rule_.commandMs);
  if (r.how == WaitEnd::Exit) stopped_ = true;
  Reply out;
  out.ok = r.ok;
  out.text = r.ok ? r.replyText : r.received;
  if (!r.ok) {
    out.cme = ParseCmeError(r.received);
    out.refused = r.Got(kError) || out.cme.has_value();
  }
  return out;
}

Outcome PhoneCheck::Run() {
  s_.KeepReportWhenCutShort();
  const bool dials = rule_.dialsBearers && (mode_ == Mode::Bearers || s_.PhoneNumberConfirmed);
  if (mode_ == Mode::Bearers && !s_.PhoneNumberConfirmed) s_.AskPhoneNumber();
  s_.ClearLog();
  if (!EnsureDetected(s_)) return NoModemOutcome(s_);
  s_.OpenPort();
  s_.Pause(100);
  Outcome outcome = Examine();
  if (!stopped_ && findings_->phone && headline_.empty() && dials) outcome = RunBearers();
  if (stopped_ || s_.Terminated()) return {};  // the session's "stopped"
  s_.FinishReport();
  outcome.phone = findings_;
  return outcome;
}

Outcome PhoneCheck::Examine() {
  PhoneFindings& f = *findings_;
  s_.Step("Phone identity");
  s_.Log("Phone Check: the module's answers to the 3GPP commands");
  const Reply cmee = Ask("AT+CMEE=2");
  if (stopped_) return {};
  const Reply gmi = Ask("AT+CGMI");
  if (stopped_) return {};
  if (!cmee.ok && !gmi.ok) {
    s_.Log("No answer to AT+CMEE=2 or AT+CGMI: not a phone or cellular module");
    return Outcome::Passed(kNotAPhoneHeadline);
  }
  f.phone = true;
  s_.Log(cmee.ok ? "Errors in words: on (AT+CMEE=2)" : "Errors in words: not offered");
  const Reply gmm = Ask("AT+CGMM");
  if (stopped_) return {};
  const Reply gmr = Ask("AT+CGMR");
  if (stopped_) return {};
  f.manufacturer = gmi.ok ? InfoLine(gmi.text, "AT+CGMI") : "";
  f.model = gmm.ok ? InfoLine(gmm.text, "AT+CGMM") : "";
  f.revision = gmr.ok ? InfoLine(gmr.text, "AT+CGMR") : "";
  s_.Log("Manufacturer: " + (f.manufacturer.empty() ? std::string("not given") : f.manufacturer));
  s_.Log("Model: " + (f.model.empty() ? std::string("not given") : f.model));
  s_.Log("Revision: " + (f.revision.empty() ? std::string("not given") : f.revision));
  s_.KeepIdentity(f.manufacturer + " " + f.model + " " + f.revision);

  s_.Step("SIM");
  const Reply cpin = Ask("AT+CPIN?");
  if (stopped_) return {};
  const std::optional<SimReply> sim = ParseCpin(cpin.text);
  bool pinTaken = false;
  if (!sim) {
    s_.Log("Not understood: AT+CPIN? answered " + Shown(cpin.text));
  } else {
    switch (sim->status) {
      case SimStatus::kReady:
        f.sim = "ready";
        s_.Log("SIM: ready");
        break;
      case SimStatus::kPin:
        f.sim = "PIN";
        s_.Log("SIM: wants its PIN");
        pinTaken = GivePin();
        if (stopped_) return {};
        break;
      case SimStatus::kPuk:
        f.sim = "PUK";
        s_.Log("SIM: wants its PUK (too many wrong PINs); enter the PUK in a phone");
        break;
      case SimStatus::kPin2:
      case SimStatus::kPuk2:
        f.sim = sim->status == SimStatus::kPin2 ? "PIN2" : "PUK2";
        s_.Log("SIM: wants its " + f.sim + " (not needed for calls)");
        break;
      case SimStatus::kNotInserted:
        f.sim = "not inserted";
        s_.Log("SIM: not inserted");
        break;
      case SimStatus::kFailure:
        f.sim = "failure";
        s_.Log("SIM: failure (blocked or broken)");
        break;
      case SimStatus::kOther:
        f.sim = sim->code;
        s_.Log("SIM: wants " + sim->code);
        break;
    }
  }

  s_.Step("Network");
  const Reply csq = Ask("AT+CSQ");
  if (stopped_) return {};
  if (const std::optional<SignalReply> signal = ParseCsq(csq.text)) {
    f.signalDbm = signal->dbm;
    f.signalWords = SignalWords(f.signalDbm, rule_.weakestDbm);
    s_.Log("Signal: " + (f.signalDbm ? Dbm(*f.signalDbm) + ", " : std::string()) + f.signalWords);
  } else {
    s_.Log("Not understood: AT+CSQ answered " + Shown(csq.text));
  }
  ReadRegistration(pinTaken);
  if (stopped_) return {};
  const Reply cops = Ask("AT+COPS?");
  if (stopped_) return {};
  if (const std::optional<OperatorReply> op = ParseCops(cops.text)) {
    f.operatorName = op->name;
    f.accessTechnology = op->act;
    s_.Log("Operator: " + (op->name.empty() ? std::string("none") : op->name) +
           (op->act == 7 ? " (LTE)" : ""));
  } else {
    s_.Log("Not understood: AT+COPS? answered " + Shown(cops.text));
  }

  s_.Step("Bearers");
  const Reply offer = Ask("AT+CBST=?");
  if (stopped_) return {};
  if (const std::optional<BearerOffer> o = ParseCbstTest(offer.text)) {
    for (const BearerChoice& b : kBearers) {
      if (o->speeds.Contains(b.speed) && (o->names.Empty() || o->names.Contains(0)) &&
          o->elements.Contains(b.element))
        f.bearersOffered.push_back(Cbst(b.speed, b.element));
    }
  } else if (offer.ok) {
    s_.Log("Not understood: AT+CBST=? answered " + Shown(offer.text));
  }
  std::string offered;
  for (const std::string& b : f.bearersOffered)
    offered += (offered.empty() ? "" : ", ") + b + " (" + BearerWords(b) + ")";
  s_.Log("Data bearers offered: " + (offered.empty() ? std::string("none") : offered));
  const Reply set = Ask("AT+CBST?");
  if (stopped_) return {};
  if (const std::optional<Bearer> b = ParseCbst(set.text)) {
    f.bearerSet = std::to_string(b->speed);
    if (b->name) f.bearerSet += "," + std::to_string(*b->name);
    if (b->name && b->element) f.bearerSet += "," + std::to_string(*b->element);
    s_.Log("Bearer set: AT+CBST=" + f.bearerSet);
  } else if (set.ok) {
    s_.Log("Not understood: AT+CBST? answered " + Shown(set.text));
  }

  if (rule_.readsAnswerSettings) {
    s_.Step("Answer settings");
    const Reply csns = Ask("AT+CSNS?");
    if (stopped_) return {};
    const Reply modes = Ask("AT+CSNS=?");
    if (stopped_) return {};
    f.csns = ParseCsns(csns.text);
    f.csnsDataOffered = modes.ok && ListHolds(modes.text, "+CSNS", 4);
    if (!f.csns) {
      s_.Log("Not understood: AT+CSNS? answered " + Shown(csns.text));
    } else if (*f.csns == 4) {
      s_.Log("Calls from a landline: taken as data (AT+CSNS=4)");
    } else {
      s_.Log("Calls from a landline: taken as voice (AT+CSNS=" + std::to_string(*f.csns) + "); " +
             (f.csnsDataOffered ? "the module offers AT+CSNS=4"
                                : "the module does not offer AT+CSNS=4"));
    }
    const Reply crc = Ask("AT+CRC?");
    if (stopped_) return {};
    f.crc = ParseCrc(crc.text);
    if (!f.crc) {
      s_.Log("Not understood: AT+CRC? answered " + Shown(crc.text));
    } else {
      s_.Log(*f.crc == 1
                 ? "Incoming calls ring as +CRING: REL ASYNC (data) or +CRING: VOICE (AT+CRC=1)"
                 : "Incoming calls ring as RING, without the kind of call (AT+CRC=0)");
    }
  }
  return Judged();
}

void PhoneCheck::ReadPinTries() {
  const Reply r = Ask("AT+CPINR=\"SIM PIN\"");
  if (stopped_ || !r.ok) return;
  for (const PinRetries& p : ParseCpinr(r.text))
    if (p.code == "SIM PIN") findings_->pinTriesLeft = p.retries;
}

bool PhoneCheck::GivePin() {
  PhoneFindings& f = *findings_;
  ReadPinTries();
  if (stopped_) return false;
  const std::string left =
      f.pinTriesLeft ? std::to_string(*f.pinTriesLeft) + " tries left" : "tries left not known";
  s_.Log("SIM PIN: " + left);
  std::optional<std::string> pin =
      s_.Host().AskSimPin("SIM PIN", "The SIM's PIN (one try; " + left + ")");
  if (s_.Terminated()) {
    stopped_ = true;
    if (pin) Wipe(*pin);
    return false;
  }
  if (!pin) {
    s_.Log("SIM PIN: none given");
    return false;
  }
  if (!PinDigits(*pin)) {
    Wipe(*pin);
    s_.Log("SIM PIN: the PIN given is not 4 to 8 digits; not sent");
    return false;
  }
  f.pinGiven = true;
  std::string command = "AT+CPIN=\"" + *pin + "\"";
  Wipe(*pin);
  const Reply r = Ask(command);
  Wipe(command);
  if (stopped_) return false;
  if (r.ok) {
    f.pinTaken = true;
    f.sim = "ready";
    f.pinTriesLeft.reset();
    s_.Log("SIM PIN: taken");
    return true;
  }
  f.pinTriesLeft.reset();
  ReadPinTries();
  s_.Log("SIM PIN: refused" + (r.cme ? " (" + SafeText(r.cme->text, 60) + ")" : std::string()) +
         (f.pinTriesLeft ? ", " + std::to_string(*f.pinTriesLeft) + " tries left" : "") +
         "; not tried again");
  return false;
}

void PhoneCheck::ReadRegistration(bool afterPin) {
  PhoneFindings& f = *findings_;
  // A module that has just taken its PIN searches before it registers.
  const unsigned tries = afterPin ? rule_.registrationMs / 2000 : 0;
  for (unsigned i = 0;; ++i) {
    const Reply creg = Ask("AT+CREG?");
    if (stopped_) return;
    const std::optional<RegistrationReply> reg = ParseCreg(creg.text);
    if (!reg) {
      s_.Log("Not understood: AT+CREG? answered " + Shown(creg.text));
      return;
    }
    if (reg->stat == 2 && i < tries) {
      s_.Pause(2000);
      continue;
    }
    f.registrationStat = reg->stat;
    f.registration = RegistrationWords(reg->stat);
    s_.Log("Registration for calls: " + f.registration);
    return;
  }
}

Outcome PhoneCheck::Judged() const {
  const PhoneFindings& f = *findings_;
  auto failed = [](std::string headline) { return Outcome::Failed(std::move(headline)); };
  if (f.sim == "not inserted") return failed("No SIM in the module");
  if (f.sim == "PIN") {
    if (!f.pinGiven) return failed("SIM needs its PIN");
    return failed(
        "SIM refused the PIN" +
        (f.pinTriesLeft ? ": " + std::to_string(*f.pinTriesLeft) + " tries left" : std::string()));
  }
  if (f.sim == "PUK") return failed("SIM needs its PUK");
  if (f.sim == "failure") return failed("SIM failure: the SIM is blocked or broken");
  if (f.registrationStat) {
    switch (*f.registrationStat) {
      case 1:
      case 5:
        break;
      case 2:
        return failed("Not registered: searching");
      case 3:
        return failed("Not registered: denied");
      case 0:
        if (f.accessTechnology == 7)
          return failed("No circuit-switched registration: LTE only, no data calls");
        return failed("Not registered");
      default:
        return failed("Not registered: " + f.registration);
    }
  }
  if (f.signalDbm && *f.signalDbm < rule_.weakestDbm)
    return failed("Signal " + Dbm(*f.signalDbm) + ": too weak for a data call");
  if (f.bearersOffered.empty()) return failed("Module offers no circuit-switched data bearer");
  if (rule_.readsAnswerSettings && f.csns && *f.csns != 4) {
    if (!f.csnsDataOffered)
      return failed("Calls from a landline will be taken as voice: set AT+CSNS=4");
    return Outcome::Passed(
        "Ready for data calls; calls from a landline come as voice until "
        "AT+CSNS=4");
  }
  if (f.registrationStat == 5)
    return Outcome::Passed("Ready for data calls, roaming on " + f.operatorName);
  return Outcome::Passed("Ready for data calls" +
                         (f.operatorName.empty() ? std::string() : " on " + f.operatorName));
}

Outcome PhoneCheck::RunBearers() {
  PhoneFindings& f = *findings_;
  std::optional<int> lastCause;
  for (const std::string& cbst : f.bearersOffered) {
    s_.Step("Bearer " + cbst);
    BearerTry t;
    t.cbst = cbst;
    const std::string name = "Bearer " + cbst + " (" + BearerWords(cbst) + ")";
    const Reply set = Ask("AT+CBST=" + cbst);
    if (stopped_) break;
    if (!set.ok) {
      s_.Log(name + ": refused by the module");
      f.bearers.push_back(t);
      continue;
    }
    WaitResult dial = s_.SendAndWaitConnect("ATDT " + s_.PhoneNumber);
    if (dial.how == WaitEnd::Exit) {
      stopped_ = true;
      break;
    }
    if (dial) {
      dial = s_.AsItStandsNow(dial);
      t.connected = dial.Got(kWelcome);
      s_.Log(name + (t.connected ? ": connected, and the far end said Welcome"
                                 : ": connected, but no Welcome came"));
      f.bearers.push_back(t);
      s_.Step("Hang up");
      HangUp(s_);
      if (s_.Terminated()) {
        stopped_ = true;
        break;
      }
      continue;
    }
    s_.Log(name + ": no connection" +
           (dial.Got(kNoCarrier) ? " (NO CARRIER)"
            : dial.Got(kError)   ? " (ERROR)"
                                 : " (no answer in time)"));
    const Reply ceer = Ask("AT+CEER");
    if (stopped_) {
      f.bearers.push_back(t);
      break;
    }
    const std::optional<CallEndReport> report = ParseCeer(ceer.text);
    if (report && report->cause) {
      t.cause = report->cause;
      t.causeWords = CauseWords(*report->cause);
      lastCause = report->cause;
      s_.Log("  cause " + std::to_string(*t.cause) + ": " + t.causeWords);
    } else if (report) {
      s_.Log("  no cause given (" + (report->text.empty() ? "nothing" : report->text) + ")");
    } else {
      s_.Log("  Not understood: AT+CEER answered " + Shown(ceer.text));
    }
    f.bearers.push_back(t);
  }
  PutBearerBack();
  if (stopped_) return {};
  const auto works = std::find_if(f.bearers.begin(), f.bearers.end(),
                                  [](const BearerTry& t) { return t.connected; });
  if (works != f.bearers.end()) {
    f.recommended = "AT+CBST=" + works->cbst;
    s_.Log("Bearer to use: " + f.recommended + " (" + BearerWords(works->cbst) + ")");
    return Outcome::Passed("Use " + f.recommended);
  }
  s_.Log("No bearer connected");
  if (lastCause) return Outcome::Failed(CauseAdvice(*lastCause));
  return Outcome::Failed("No bearer connected, and the module gave no cause");
}

void PhoneCheck::PutBearerBack() {
  if (findings_->bearerSet.empty() || findings_->bearers.empty()) return;
  // After a stop a call may still be up: the command would go down the line.
  if (s_.Terminated()) s_.HangUpAfterStop();
  const Session::Scope finish = s_.FinishEvenAfterExit();
  const std::string command = "AT+CBST=" + findings_->bearerSet;
  if (s_.SendCommand(command, rule_.commandMs)) {
    s_.Log("Bearer put back: " + command);
  } else {
    s_.Log("Bearer not put back: " + command + " was refused");
  }
}

std::string PhoneSummary(const PhoneFindings& f) {
  if (!f.phone) return "no 3GPP commands (not a phone)";
  std::string text = "SIM " + (f.sim.empty() ? std::string("not read") : f.sim);
  if (!f.registration.empty()) text += "; " + f.registration;
  if (f.signalDbm) text += "; " + Dbm(*f.signalDbm);
  if (!f.operatorName.empty()) text += "; " + f.operatorName;
  if (!f.recommended.empty()) text += "; use " + f.recommended;
  return text;
}

}  // namespace modem

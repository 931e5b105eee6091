// The AT command interpreter: a reader that cuts a command line into
// commands, and a table that says what each command does.
//
// A line holds basic commands (a letter, or & or \ and a letter, with up to
// four digits: "E1", "&D2", "\Q0") one after another, blanks between them
// ignored. Two commands have a syntax of their own: D takes the rest of the
// line as its dial string, and S reads "Sn?" or "Sn=v". The first bad or
// refused command stops the line with ERROR; the commands before it stay done.
//
// A GSM module (a personality with `gsm`) also takes extended commands, "+"
// and a name, up to a ";" outside quotes: "AT+CMEE=2;+CPIN?". Each is a
// test ("=?"), a read ("?"), a set ("=values") or a run (nothing after the
// name), as in 3GPP TS 27.007. Their errors are "+CME ERROR: n" or its text
// as +CMEE says, and plain ERROR with +CMEE=0 and for names it does not know.
// Any other modem answers ERROR to every "+" command.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "sim/modem.h"

namespace sim {

struct Modem::Commands {
  /// How a command leaves the line.
  enum class Next {
    kGoOn,      ///< on to the next command
    kError,     ///< the line ends with ERROR
    kDone,      ///< the line ends with OK; the rest is not looked at
    kDeferred,  ///< the line ends; the result comes later
  };

  /// One line being run: the reader's position and what it has given.
  struct Line {
    std::string_view text;
    std::size_t i = 0;
    LineResult result;
    bool verbose = true;
    int cme = -1;  ///< the +CME ERROR code that stopped the line

    bool More() const { return i < text.size(); }
    void SkipBlanks() {
      while (i < text.size() && text[i] == ' ') ++i;
    }
    /// Up to four digits at the reader's position; 0 when there are none.
    int Number(std::string& digits) {
      digits.clear();
      while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) &&
             digits.size() < 4)
        digits += text[i++];
      return digits.empty() ? 0 : std::stoi(digits);
    }
    /// Information lines of one line come out together, before its result.
    void AddInfo(const std::string& more) {
      if (!result.info.empty()) result.info += verbose ? "\r\n\r\n" : "\r\n";
      result.info += more;
    }
  };

  /// A basic command: its key, the largest value it takes (larger ones
  /// answer ERROR) and what it does with the value.
  struct Basic {
    std::string_view key;
    int maxValue;
    Next (*run)(Modem& m, int n, Line& line);
  };
  static constexpr int kAnyValue = 9999;

  static const Basic kBasic[];

  /// An extended command: its name with the "+", and what it does with
  /// what follows the name ("", "?", "=?" or "=values").
  struct Extended {
    std::string_view name;
    Next (*run)(Modem& m, std::string_view args, Line& line);
  };
  static const Extended kExtended[];

  static Next Cme(Line& line, int code) {
    line.cme = code;
    return Next::kError;
  }
  /// The SIM's error, if it stands in the way of network commands.
  static int SimError(const Modem& m);
  static Next Pin(Modem& m, std::string_view args, Line& line);
  static Next PinRetries(Modem& m, std::string_view args, Line& line);
  static Next Bearer(Modem& m, std::string_view args, Line& line);
  static Next ExtendedCommand(Modem& m, Line& line);

  static Next Dial(Modem& m, Line& line);
  static Next Register(Modem& m, Line& line);
  static LineResult Run(Modem& m, std::string_view text);
};

namespace {
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// The +CME ERROR codes a module here gives, with their 27.007 words.
struct CmeError {
  int code;
  const char* text;
};
constexpr CmeError kCmeErrors[] = {
    {3, "operation not allowed"}, {4, "operation not supported"}, {10, "SIM not inserted"},
    {11, "SIM PIN required"},     {12, "SIM PUK required"},       {13, "SIM failure"},
    {16, "incorrect password"},   {30, "no network service"},     {50, "Incorrect parameters"},
};

std::string CmeText(int code, int cmee) {
  if (cmee == 2)
    for (const CmeError& e : kCmeErrors)
      if (e.code == code) return e.text;
  return std::to_string(code);
}

// The 24.008 causes a simulated network gives, in the words modules use.
struct Cause {
  int value;
  const char* words;
};
constexpr Cause kCauses[] = {
    {1, "Unassigned (unallocated) number"},
    {16, "Normal call clearing"},
    {17, "User busy"},
    {19, "User alerting, no answer"},
    {50, "Requested facility not subscribed"},
    {58, "Bearer capability not presently available"},
};

const char* CauseWords(int value) {
  for (const Cause& c : kCauses)
    if (c.value == value) return c.words;
  return "Unspecified";
}

// "(0,4,7)": a 27.007 list of values.
std::string List(const std::vector<int>& values) {
  std::string out = "(";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(values[i]);
  }
  out += ')';
  return out;
}

bool Has(const std::vector<int>& values, int v) {
  return std::find(values.begin(), values.end(), v) != values.end();
}

// The values after "=": split at commas outside quotes, quotes taken off.
// nullopt when a quote is left open.
std::optional<std::vector<std::string>> Values(std::string_view args) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (char c : args) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      out.emplace_back();
    } else if (quoted || c != ' ') {
      out.back() += c;
    }
  }
  if (quoted) return std::nullopt;
  return out;
}

// A whole number of one to three digits; -1 otherwise.
int Small(const std::string& text) {
  if (text.empty() || text.size() > 3) return -1;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
  return std::stoi(text);
}
}  // namespace

// clang-format off
const Modem::Commands::Basic Modem::Commands::kBasic[] = {
    {"A", kAnyValue, [](Modem& m, int, Line&) {
       if (m.state_ != State::kOnHook) return Next::kError;
       m.StartAnswer();
       return Next::kDeferred;
     }},
    {"E", 1, [](Modem& m, int n, Line&) { m.active_.echo = n == 1; return Next::kGoOn; }},
    {"V", 1, [](Modem& m, int n, Line&) { m.active_.verbose = n == 1; return Next::kGoOn; }},
    {"Q", 1, [](Modem& m, int n, Line&) { m.active_.quiet = n == 1; return Next::kGoOn; }},
    {"X", 4, [](Modem& m, int n, Line&) { m.active_.xLevel = n; return Next::kGoOn; }},
    {"H", 1, [](Modem& m, int n, Line&) {
       if (m.state_ != State::kOnHook) m.GoOnHook();
       m.offHookIdle_ = n == 1;
       return Next::kGoOn;
     }},
    {"O", kAnyValue, [](Modem& m, int, Line&) {
       if (m.state_ != State::kOnline) {
         m.Result(ResultCode::kNoCarrier);
         return Next::kDeferred;
       }
       m.dataMode_ = true;
       m.lastDataMs_ = m.Now();
       m.plusCount_ = 0;
       m.Result(ResultCode::kConnect);
       return Next::kDeferred;
     }},
    {"Z", 1, [](Modem& m, int, Line&) {
       if (m.state_ != State::kOnHook) m.GoOnHook();
       m.offHookIdle_ = false;
       m.LoadProfile(m.stored_);
       return Next::kDone;
     }},
    {"I", 9, [](Modem& m, int n, Line& line) {
       if (n == 3) line.AddInfo(m.personality_.identity);
       else if (n == 0) line.AddInfo("33600");
       else if (n == 1) line.AddInfo("255");
       return Next::kGoOn;
     }},
    // Speaker, pulse/tone and the like: accepted, and nothing to simulate.
    {"L", 3, [](Modem&, int, Line&) { return Next::kGoOn; }},
    {"M", 3, [](Modem&, int, Line&) { return Next::kGoOn; }},
    {"B", 2, [](Modem&, int, Line&) { return Next::kGoOn; }},
    {"P", 2, [](Modem&, int, Line&) { return Next::kGoOn; }},
    {"T", 2, [](Modem&, int, Line&) { return Next::kGoOn; }},
    {"N", 2, [](Modem&, int, Line&) { return Next::kGoOn; }},
    {"W", 2, [](Modem&, int, Line&) { return Next::kGoOn; }},
    {"&B", 2, [](Modem&, int, Line&) { return Next::kGoOn; }},
    {"\\N", 7, [](Modem&, int, Line&) { return Next::kGoOn; }},
    {"&F", 0, [](Modem& m, int, Line&) { m.LoadProfile(m.personality_.factory); return Next::kGoOn; }},
    {"&W", 1, [](Modem& m, int, Line&) {
       if (m.personality_.storesProfile) m.stored_ = m.active_;
       if (m.personality_.storeDelayMs == 0) return Next::kGoOn;
       m.storeDoneAt_ = m.Now() + m.personality_.storeDelayMs;
       return Next::kDeferred;
     }},
    {"&C", 1, [](Modem& m, int n, Line&) { m.active_.dcdMode = n; return Next::kGoOn; }},
    {"&D", 3, [](Modem& m, int n, Line&) { m.active_.dtrMode = n; return Next::kGoOn; }},
    {"&S", 5, [](Modem& m, int n, Line&) {
       if (n > 1 && n != 5) return Next::kError;
       m.active_.dsrMode = n;
       return Next::kGoOn;
     }},
    {"&K", 6, [](Modem& m, int n, Line&) {
       if (n == 3) m.SetFlowOn();
       else m.SetFlowOff(kFlowOffByK0);
       return Next::kGoOn;
     }},
    {"\\Q", 3, [](Modem& m, int n, Line&) {
       if (n >= 2) m.SetFlowOn();
       else m.SetFlowOff(kFlowOffByQ0);
       return Next::kGoOn;
     }},
    {"&H", 3, [](Modem& m, int n, Line&) { m.active_.ctsFlow = n == 1 || n == 3; return Next::kGoOn; }},
    {"&R", 2, [](Modem& m, int n, Line&) {
       if (n == 1) m.SetFlowOff(kFlowOffByR1);
       else m.active_.rtsFlow = true;
       return Next::kGoOn;
     }},
};
// clang-format on

// D: the rest of the line is the dial string. A GSM module needs its SIM,
// and its network refuses a data call it cannot carry with a cause.
auto Modem::Commands::Dial(Modem& m, Line& line) -> Next {
  if (m.Refused("D")) return Next::kError;
  if (m.personality_.gsm && SimError(m) != 0) return Cme(line, SimError(m));
  if (m.state_ != State::kOnHook) return Next::kError;
  m.StartDial(line.text.substr(line.i));
  if (const auto& gsm = m.personality_.gsm; gsm && m.lineConnected_) {
    const int reg = m.gsm_.registration;
    const auto bySpeed = gsm->speedCauses.find(m.gsm_.cbst.at(0));
    if (reg != 1 && reg != 5)
      m.NetworkRefuses(0);  // no network to carry it: no cause from one
    else if (gsm->dataCause > 0)
      m.NetworkRefuses(gsm->dataCause);
    else if (bySpeed != gsm->speedCauses.end())
      m.NetworkRefuses(bySpeed->second);
  }
  return Next::kDeferred;
}

// Sn? answers the register in three digits; Sn=v sets it (S1 counts rings
// by itself and ignores what is written).
auto Modem::Commands::Register(Modem& m, Line& line) -> Next {
  std::string digits;
  const int reg = line.Number(digits);
  if (digits.empty() || reg >= kSRegisterCount) return Next::kError;
  line.SkipBlanks();
  if (!line.More()) return Next::kError;
  const char op = line.text[line.i++];
  const std::string word = "S" + digits;
  auto& value = m.active_.s[static_cast<std::size_t>(reg)];
  if (op == '?') {
    if (m.Refused(word + "?")) return Next::kError;
    char text[8];
    std::snprintf(text, sizeof text, "%03u", static_cast<unsigned>(value));
    line.AddInfo(text);
    return Next::kGoOn;
  }
  if (op != '=') return Next::kError;
  line.SkipBlanks();
  std::string valueDigits;
  const int v = line.Number(valueDigits);
  if (v > 255) return Next::kError;
  if (m.Refused(word + "=") || m.Refused(word + "=" + std::to_string(v))) return Next::kError;
  if (reg != 1) value = static_cast<std::uint8_t>(v);
  return Next::kGoOn;
}

// ------------------------------------------------------------ a GSM module

int Modem::Commands::SimError(const Modem& m) {
  switch (m.gsm_.sim) {
    case SimState::kReady:
      return 0;
    case SimState::kPin:
      return 11;
    case SimState::kPuk:
      return 12;
    case SimState::kAbsent:
      return 10;
    case SimState::kBlocked:
      return 13;
  }
  return 13;
}

// +CPIN: the SIM's state, and its PIN (or its PUK and a new PIN). Three
// wrong PINs ask for the PUK, ten wrong PUKs block the SIM; a wrong one
// answers "incorrect password", and +CPINR tells the tries left, as 27.007
// has it (a G24-L module shows the same through a command of its own).
auto Modem::Commands::Pin(Modem& m, std::string_view args, Line& line) -> Next {
  GsmState& g = m.gsm_;
  if (args == "=?") return Next::kGoOn;
  if (args == "?") {
    switch (g.sim) {
      case SimState::kReady:
        line.AddInfo("+CPIN: READY");
        return Next::kGoOn;
      case SimState::kPin:
        line.AddInfo("+CPIN: SIM PIN");
        return Next::kGoOn;
      case SimState::kPuk:
        line.AddInfo("+CPIN: SIM PUK");
        return Next::kGoOn;
      default:
        return Cme(line, SimError(m));
    }
  }
  if (args.empty() || args[0] != '=') return Next::kError;
  const auto values = Values(args.substr(1));
  if (!values || values->size() > 2 || (*values)[0].empty()) return Cme(line, 50);
  switch (g.sim) {
    case SimState::kReady:
      return Cme(line, 3);
    case SimState::kAbsent:
    case SimState::kBlocked:
      return Cme(line, SimError(m));
    case SimState::kPin:
      if ((*values)[0] != g.pin) {
        if (--g.pinTries == 0) g.sim = SimState::kPuk;
        return Cme(line, 16);
      }
      break;
    case SimState::kPuk:
      if (values->size() != 2 || (*values)[1].empty()) return Cme(line, 50);
      if ((*values)[0] != m.personality_.gsm->puk) {
        if (--g.pukTries == 0) g.sim = SimState::kBlocked;
        return Cme(line, 16);
      }
      g.pin = (*values)[1];
      break;
  }
  g.sim = SimState::kReady;
  g.pinTries = 3;
  g.pukTries = 10;
  // Registration takes the network a moment once the SIM opens; its reports
  // come after this line's result.
  m.registerAt_ = m.Now();
  return Next::kGoOn;
}

auto Modem::Commands::PinRetries(Modem& m, std::string_view args, Line& line) -> Next {
  if (args == "=?") return Next::kGoOn;
  if (m.gsm_.sim == SimState::kAbsent) return Cme(line, 10);
  std::string select = "*";
  if (!args.empty()) {
    const auto values = args[0] == '=' ? Values(args.substr(1)) : std::nullopt;
    if (!values || values->size() != 1) return Cme(line, 50);
    select = (*values)[0];
  }
  auto wanted = [&select](const std::string& code) {
    if (!select.empty() && select.back() == '*')
      return code.compare(0, select.size() - 1, select, 0, select.size() - 1) == 0;
    return code == select;
  };
  const int pinTries =
      m.gsm_.sim == SimState::kReady || m.gsm_.sim == SimState::kPin ? m.gsm_.pinTries : 0;
  if (wanted("SIM PIN")) line.AddInfo("+CPINR: SIM PIN," + std::to_string(pinTries) + ",3");
  if (wanted("SIM PUK")) line.AddInfo("+CPINR: SIM PUK," + std::to_string(m.gsm_.pukTries) + ",10");
  return Next::kGoOn;
}

// +CBST: speed, name and connection element of the next data call; a value
// left out keeps what was set.
auto Modem::Commands::Bearer(Modem& m, std::string_view args, Line& line) -> Next {
  const GsmModule& gsm = *m.personality_.gsm;
  std::vector<int>& cbst = m.gsm_.cbst;
  if (args == "=?") {
    line.AddInfo("+CBST: " + List(gsm.speeds) + "," + List(gsm.names) + "," + List(gsm.elements));
    return Next::kGoOn;
  }
  if (args == "?") {
    line.AddInfo("+CBST: " + std::to_string(cbst[0]) + "," + std::to_string(cbst[1]) + "," +
                 std::to_string(cbst[2]));
    return Next::kGoOn;
  }
  if (args.empty() || args[0] != '=') return Next::kError;
  const auto values = Values(args.substr(1));
  if (!values || values->size() > 3) return Cme(line, 50);
  std::vector<int> next = cbst;
  const std::vector<int>* allowed[] = {&gsm.speeds, &gsm.names, &gsm.elements};
  for (std::size_t k = 0; k < values->size(); ++k) {
    if ((*values)[k].empty()) continue;
    const int v = Small((*values)[k]);
    if (!Has(*allowed[k], v)) return Cme(line, 50);
    next[k] = v;
  }
  cbst = next;
  return Next::kGoOn;
}

// clang-format off
const Modem::Commands::Extended Modem::Commands::kExtended[] = {
    {"+CMEE", [](Modem& m, std::string_view args, Line& line) {
       if (args == "=?") { line.AddInfo("+CMEE: (0-2)"); return Next::kGoOn; }
       if (args == "?") { line.AddInfo("+CMEE: " + std::to_string(m.gsm_.cmee)); return Next::kGoOn; }
       const int v = args == "=" ? 0 : args.substr(0, 1) == "=" ? Small(std::string(args.substr(1))) : -1;
       if (v < 0 || v > 2) return Next::kError;
       m.gsm_.cmee = v;
       return Next::kGoOn;
     }},
    {"+CGMI", [](Modem& m, std::string_view args, Line& line) {
       if (args.empty()) line.AddInfo(m.personality_.gsm->manufacturer);
       return args.empty() || args == "=?" ? Next::kGoOn : Next::kError;
     }},
    {"+CGMM", [](Modem& m, std::string_view args, Line& line) {
       if (args.empty()) line.AddInfo(m.personality_.gsm->model);
       return args.empty() || args == "=?" ? Next::kGoOn : Next::kError;
     }},
    {"+CGMR", [](Modem& m, std::string_view args, Line& line) {
       if (args.empty()) line.AddInfo(m.personality_.gsm->revision);
       return args.empty() || args == "=?" ? Next::kGoOn : Next::kError;
     }},
    {"+CPIN", Pin},
    {"+CPINR", PinRetries},
    {"+CSQ", [](Modem& m, std::string_view args, Line& line) {
       if (args == "=?") { line.AddInfo("+CSQ: (0-31,99),(0-7,99)"); return Next::kGoOn; }
       if (!args.empty()) return Next::kError;
       line.AddInfo("+CSQ: " + std::to_string(m.personality_.gsm->rssi) + "," +
                    std::to_string(m.personality_.gsm->ber));
       return Next::kGoOn;
     }},
    {"+CREG", [](Modem& m, std::string_view args, Line& line) {
       const GsmState& g = m.gsm_;
       if (args == "=?") { line.AddInfo("+CREG: (0-2)"); return Next::kGoOn; }
       if (args == "?") {
         std::string text = "+CREG: " + std::to_string(g.cregMode) + "," + std::to_string(g.registration);
         if (g.cregMode == 2 && (g.registration == 1 || g.registration == 5))
           text += ",\"" + m.personality_.gsm->lac + "\",\"" + m.personality_.gsm->ci + "\"";
         line.AddInfo(text);
         return Next::kGoOn;
       }
       const int v = args == "=" ? 0 : args.substr(0, 1) == "=" ? Small(std::string(args.substr(1))) : -1;
       if (v < 0 || v > 2) return Cme(line, 50);
       m.gsm_.cregMode = v;
       return Next::kGoOn;
     }},
    {"+COPS", [](Modem& m, std::string_view args, Line& line) {
       const GsmModule& gsm = *m.personality_.gsm;
       const bool camped = m.gsm_.sim == SimState::kReady && !gsm.operatorName.empty() &&
                           (m.gsm_.registration == 1 || m.gsm_.registration == 5 || gsm.act == 7);
       if (args == "=?") {
         line.AddInfo("+COPS: (2,\"" + gsm.operatorName + "\",\"" + gsm.operatorName +
                      "\",\"00101\"," + std::to_string(gsm.act) + "),,(0-4),(0-2)");
         return Next::kGoOn;
       }
       if (args == "?") {
         std::string text = "+COPS: 0";
         if (camped) {
           text += ",0,\"" + gsm.operatorName + "\"";
           if (gsm.act != 0) text += "," + std::to_string(gsm.act);
         }
         line.AddInfo(text);
         return Next::kGoOn;
       }
       // Automatic selection is all a simulated network offers.
       if (args == "=0" || args == "=") return Next::kGoOn;
       return Cme(line, 4);
     }},
    {"+CBST", Bearer},
    {"+CEER", [](Modem& m, std::string_view args, Line& line) {
       if (args == "=?") return Next::kGoOn;
       if (!args.empty()) return Next::kError;
       const int cause = m.gsm_.lastCause;
       switch (m.personality_.gsm->ceer) {
         case CeerStyle::kNumeric:
           line.AddInfo("+CEER: " + std::to_string(cause));
           break;
         case CeerStyle::kText:
           line.AddInfo(std::string("+CEER: ") + (cause == 0 ? "No error" : CauseWords(cause)));
           break;
         case CeerStyle::kReport:
           line.AddInfo(cause == 0 ? std::string("+CEER: \"No report available\"")
                                   : "+CEER: \"CC setup error\"," + std::to_string(cause) +
                                         ",\"" + CauseWords(cause) + "\"");
           break;
       }
       return Next::kGoOn;
     }},
    {"+CSNS", [](Modem& m, std::string_view args, Line& line) {
       const std::vector<int>& modes = m.personality_.gsm->csnsModes;
       if (args == "=?") { line.AddInfo("+CSNS: " + List(modes)); return Next::kGoOn; }
       if (args == "?") { line.AddInfo("+CSNS: " + std::to_string(m.gsm_.csns)); return Next::kGoOn; }
       const int v = args == "=" ? 0 : args.substr(0, 1) == "=" ? Small(std::string(args.substr(1))) : -1;
       if (v < 0 || v > 7) return Cme(line, 50);
       if (!Has(modes, v)) return Cme(line, 4);
       m.gsm_.csns = v;
       return Next::kGoOn;
     }},
    {"+CRC", [](Modem& m, std::string_view args, Line& line) {
       if (args == "=?") { line.AddInfo("+CRC: (0,1)"); return Next::kGoOn; }
       if (args == "?") { line.AddInfo("+CRC: " + std::to_string(m.gsm_.crc)); return Next::kGoOn; }
       const int v = args == "=" ? 0 : args.substr(0, 1) == "=" ? Small(std::string(args.substr(1))) : -1;
       if (v < 0 || v > 1) return Cme(line, 50);
       m.gsm_.crc = v;
       return Next::kGoOn;
     }},
};
// clang-format on

// The reader of a "+" command: the name, then its arguments up to a ";"
// outside quotes.
auto Modem::Commands::ExtendedCommand(Modem& m, Line& line) -> Next {
  std::string name = "+";
  while (line.More() && std::isalnum(static_cast<unsigned char>(line.text[line.i])))
    name += Upper(line.text[line.i++]);
  const std::size_t start = line.i;
  bool quoted = false;
  for (; line.More(); ++line.i) {
    const char c = line.text[line.i];
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) break;
  }
  std::string_view args = line.text.substr(start, line.i - start);
  if (line.More()) ++line.i;  // the ';'
  while (!args.empty() && args.back() == ' ') args.remove_suffix(1);
  while (!args.empty() && args.front() == ' ') args.remove_prefix(1);
  if (!m.personality_.gsm) return Next::kError;
  for (const Extended& e : kExtended)
    if (e.name == name) return e.run(m, args, line);
  return Next::kError;
}

void Modem::ResetGsm() {
  gsm_ = GsmState{};
  registerAt_.reset();
  if (!personality_.gsm) return;
  const GsmModule& gsm = *personality_.gsm;
  gsm_.sim = gsm.sim;
  gsm_.pin = gsm.pin;
  gsm_.cbst = gsm.cbst;
  gsm_.registration = gsm.sim == SimState::kReady ? gsm.registration : 0;
}

void Modem::SetRegistration(int stat) {
  const bool changed = stat != gsm_.registration;
  gsm_.registration = stat;
  if (!changed || gsm_.cregMode == 0 || state_ != State::kOnHook) return;
  std::string text = "+CREG: " + std::to_string(stat);
  if (gsm_.cregMode == 2 && (stat == 1 || stat == 5))
    text += ",\"" + personality_.gsm->lac + "\",\"" + personality_.gsm->ci + "\"";
  Info(text);
}

void Modem::RegistrationStep() {
  const int target = personality_.gsm->registration;
  if (gsm_.registration == 0 && (target == 1 || target == 5)) {
    SetRegistration(2);
    registerAt_ = Now() + 2000;
    return;
  }
  SetRegistration(target);
}

void Modem::NetworkRefuses(int cause) {
  dialDoneAt_.reset();
  gsm_.lastCause = cause;
  pendingResult_ = ResultCode::kNoCarrier;
  resultAt_ = Now() + 2000;
}

void Modem::RingResult() {
  gsm_.voiceCall = personality_.gsm && gsm_.csns != 4;
  if (personality_.gsm && gsm_.crc == 1) {
    if (!active_.quiet) Info(gsm_.voiceCall ? "+CRING: VOICE" : "+CRING: REL ASYNC");
    return;
  }
  Result(ResultCode::kRing);
}

Modem::LineResult Modem::Commands::Run(Modem& m, std::string_view text) {
  Line line{.text = text, .i = 0, .result = {}, .verbose = m.active_.verbose};
  auto stop = [&m, &line](Next how) {
    line.result.ok = how != Next::kError;
    line.result.deferred = how == Next::kDeferred;
    if (!line.result.ok && line.cme >= 0 && m.gsm_.cmee > 0)
      line.result.final = "+CME ERROR: " + CmeText(line.cme, m.gsm_.cmee);
    return line.result;
  };
  while (line.More()) {
    const char c = Upper(line.text[line.i++]);
    if (c == ' ') continue;
    std::string key(1, c);
    if (c == '&' || c == '\\') {
      if (!line.More()) return stop(Next::kError);
      key += Upper(line.text[line.i++]);
    }
    Next next = Next::kError;
    if (c == '+') {
      next = ExtendedCommand(m, line);
    } else if (c == 'D') {
      next = Dial(m, line);
    } else if (c == 'S') {
      next = Register(m, line);
    } else {
      std::string digits;
      const int n = line.Number(digits);
      if (m.Refused(key + digits)) return stop(Next::kError);
      for (const Basic& b : kBasic) {
        if (b.key != key) continue;
        next = n > b.maxValue ? Next::kError : b.run(m, n, line);
        break;
      }
    }
    if (next != Next::kGoOn) return stop(next);
  }
  return stop(Next::kGoOn);
}

Modem::LineResult Modem::ExecuteCommands(std::string_view line) {
  return Commands::Run(*this, line);
}

}  // namespace sim

// The AT command interpreter: a reader that cuts a command line into
// commands, and a table that says what each command does.
//
// A line holds basic commands (a letter, or & or \ and a letter, with up to
// four digits: "E1", "&D2", "\Q0") one after another, blanks between them
// ignored. Two commands have a syntax of their own: D takes the rest of the
// line as its dial string, and S reads "Sn?" or "Sn=v". The first bad or
// refused command stops the line with ERROR; the commands before it stay done.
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

  static Next Dial(Modem& m, Line& line);
  static Next Register(Modem& m, Line& line);
  static LineResult Run(Modem& m, std::string_view text);
};

namespace {
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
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
       return Next::kGoOn;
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

// D: the rest of the line is the dial string.
auto Modem::Commands::Dial(Modem& m, Line& line) -> Next {
  if (m.Refused("D")) return Next::kError;
  if (m.state_ != State::kOnHook) return Next::kError;
  m.StartDial(line.text.substr(line.i));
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

Modem::LineResult Modem::Commands::Run(Modem& m, std::string_view text) {
  Line line{.text = text, .i = 0, .result = {}, .verbose = m.active_.verbose};
  auto stop = [&line](Next how) {
    line.result.ok = how != Next::kError;
    line.result.deferred = how == Next::kDeferred;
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
    if (c == 'D') {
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

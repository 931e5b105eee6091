#include "modem/phone_replies.h"

#include <algorithm>
#include <cctype>

namespace modem {

namespace {

// Longest information line looked at; the rest of a longer line is cut.
constexpr std::size_t kMaxLine = 2048;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[i])) !=
        std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// The reply's lines (split at CR and LF), trimmed, empty ones left out.
std::vector<std::string_view> Lines(std::string_view reply) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= reply.size(); ++i) {
    if (i == reply.size() || reply[i] == '\r' || reply[i] == '\n') {
      std::string_view line = Trim(reply.substr(start, i - start));
      if (!line.empty()) out.push_back(line.substr(0, kMaxLine));
      start = i + 1;
    }
  }
  return out;
}

// What follows "<name>:" on every line that starts with it.
std::vector<std::string_view> Values(std::string_view reply, std::string_view name) {
  std::vector<std::string_view> out;
  for (std::string_view line : Lines(reply)) {
    if (!StartsWithNoCase(line, name)) continue;
    std::string_view rest = Trim(line.substr(name.size()));
    if (rest.empty() || rest.front() != ':') continue;
    out.push_back(Trim(rest.substr(1)));
  }
  return out;
}

std::optional<std::string_view> Value(std::string_view reply, std::string_view name) {
  auto all = Values(reply, name);
  if (all.empty()) return std::nullopt;
  return all.front();
}

// Fields split at commas outside quotes and parentheses; each trimmed.
struct Field {
  std::string_view text;  // without its quotes
  bool quoted = false;
};
std::optional<std::vector<Field>> Fields(std::string_view s) {
  std::vector<Field> out;
  std::size_t start = 0;
  bool quoted = false;
  int depth = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    const char c = i < s.size() ? s[i] : ',';
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (depth < 0) return std::nullopt;
    if (c != ',' || depth > 0) continue;
    std::string_view f = Trim(s.substr(start, i - start));
    Field field{f, false};
    if (f.size() >= 2 && f.front() == '"' && f.back() == '"') {
      field.text = f.substr(1, f.size() - 2);
      field.quoted = true;
    } else if (f.find('"') != std::string_view::npos) {
      return std::nullopt;
    }
    out.push_back(field);
    start = i + 1;
  }
  if (quoted || depth != 0) return std::nullopt;
  return out;
}

// A whole number of up to five digits (leading zeros allowed).
std::optional<int> Int(std::string_view s) {
  s = Trim(s);
  while (s.size() > 1 && s.front() == '0') s.remove_prefix(1);
  if (s.empty() || s.size() > 5) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

std::optional<int> IntField(const std::vector<Field>& f, std::size_t i) {
  if (i >= f.size() || f[i].quoted) return std::nullopt;
  return Int(f[i].text);
}

std::string Upper(std::string_view s) {
  std::string out;
  for (char c : s) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Letters and digits only, in lower case: "User busy" and "userbusy" meet.
std::string Squeeze(std::string_view s) {
  std::string out;
  for (char c : s)
    if (std::isalnum(static_cast<unsigned char>(c)))
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<int> OneIntValue(std::string_view reply, std::string_view name) {
  for (std::string_view v : Values(reply, name)) {
    auto f = Fields(v);
    if (f && f->size() == 1)
      if (auto n = IntField(*f, 0)) return n;
  }
  return std::nullopt;
}

// 3GPP TS 27.007 clause 9.2 (general and SIM errors).
struct CmeRow {
  int code;
  const char* words;
};
constexpr CmeRow kCmeErrors[] = {
    {0, "phone failure"},
    {1, "no connection to phone"},
    {2, "phone-adaptor link reserved"},
    {3, "operation not allowed"},
    {4, "operation not supported"},
    {5, "PH-SIM PIN required"},
    {10, "SIM not inserted"},
    {11, "SIM PIN required"},
    {12, "SIM PUK required"},
    {13, "SIM failure"},
    {14, "SIM busy"},
    {15, "SIM wrong"},
    {16, "incorrect password"},
    {17, "SIM PIN2 required"},
    {18, "SIM PUK2 required"},
    {20, "memory full"},
    {21, "invalid index"},
    {22, "not found"},
    {23, "memory failure"},
    {24, "text string too long"},
    {25, "invalid characters in text string"},
    {26, "dial string too long"},
    {27, "invalid characters in dial string"},
    {30, "no network service"},
    {31, "network timeout"},
    {32, "network not allowed - emergency calls only"},
    {50, "Incorrect parameters"},
    {100, "unknown"},
};

// 3GPP TS 24.008 clause 10.5.4.11, call control cause values.
struct CauseRow {
  int value;
  const char* words;
};
constexpr CauseRow kCauses[] = {
    {1, "Unassigned (unallocated) number"},
    {3, "No route to destination"},
    {6, "Channel unacceptable"},
    {8, "Operator determined barring"},
    {16, "Normal call clearing"},
    {17, "User busy"},
    {18, "No user responding"},
    {19, "User alerting, no answer"},
    {21, "Call rejected"},
    {22, "Number changed"},
    {25, "Pre-emption"},
    {26, "Non selected user clearing"},
    {27, "Destination out of order"},
    {28, "Invalid number format (incomplete number)"},
    {29, "Facility rejected"},
    {30, "Response to STATUS ENQUIRY"},
    {31, "Normal, unspecified"},
    {34, "No circuit/channel available"},
    {38, "Network out of order"},
    {41, "Temporary failure"},
    {42, "Switching equipment congestion"},
    {43, "Access information discarded"},
    {44, "Requested circuit/channel not available"},
    {47, "Resources unavailable, unspecified"},
    {49, "Quality of service unavailable"},
    {50, "Requested facility not subscribed"},
    {55, "Incoming calls barred within the CUG"},
    {57, "Bearer capability not authorized"},
    {58, "Bearer capability not presently available"},
    {63, "Service or option not available, unspecified"},
    {65, "Bearer service not implemented"},
    // The charge meter on the SIM reached its limit: the credit for calls is used up.
    {68, "ACM equal to or greater than ACMmax"},
    {69, "Requested facility not implemented"},
    {70, "Only restricted digital information bearer capability is available"},
    {79, "Service or option not implemented, unspecified"},
    {81, "Invalid transaction identifier value"},
    {87, "User not member of CUG"},
    {88, "Incompatible destination"},
    {91, "Invalid transit network selection"},
    {95, "Semantically incorrect message"},
    {96, "Invalid mandatory information"},
    {97, "Message type non-existent or not implemented"},
    {98, "Message type not compatible with protocol state"},
    {99, "Information element non-existent or not implemented"},
    {100, "Conditional IE error"},
    {101, "Message not compatible with protocol state"},
    {102, "Recovery on timer expiry"},
    {111, "Protocol error, unspecified"},
    {127, "Interworking, unspecified"},
};

// Other words modules use for the same causes.
constexpr CauseRow kCauseAliases[] = {
    {1, "Unassigned number"},
    {1, "Unallocated number"},
    {57, "Bearer capability not authorised"},
    {70, "Only restricted digital information bearer capability available"},
};

const char* ListedCause(int value) {
  for (const CauseRow& r : kCauses)
    if (r.value == value) return r.words;
  return nullptr;
}

// "0-7" or "12".
std::optional<std::pair<int, int>> Range(std::string_view s) {
  s = Trim(s);
  const std::size_t dash = s.find('-');
  if (dash == std::string_view::npos) {
    auto v = Int(s);
    if (!v) return std::nullopt;
    return std::pair{*v, *v};
  }
  auto a = Int(s.substr(0, dash));
  auto b = Int(s.substr(dash + 1));
  if (!a || !b) return std::nullopt;
  return std::pair{std::min(*a, *b), std::max(*a, *b)};
}

// "(0-7,12,14)", or one bare value; "()" is an empty list.
std::optional<ValueList> List(std::string_view s) {
  s = Trim(s);
  ValueList out;
  if (s.size() >= 2 && s.front() == '(' && s.back() == ')') {
    s = Trim(s.substr(1, s.size() - 2));
    if (s.empty()) return out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
      if (i < s.size() && s[i] != ',') continue;
      auto r = Range(s.substr(start, i - start));
      if (!r) return std::nullopt;
      out.ranges.push_back(*r);
      start = i + 1;
    }
    return out;
  }
  auto r = Range(s);
  if (!r) return std::nullopt;
  out.ranges.push_back(*r);
  return out;
}

}  // namespace

// ------------------------------------------------------------ errors

std::string CmeErrorWords(int code) {
  for (const CmeRow& r : kCmeErrors)
    if (r.code == code) return r.words;
  return {};
}

std::optional<CmeError> ParseCmeError(std::string_view reply) {
  auto v = Value(reply, "+CME ERROR");
  if (!v || v->empty()) return std::nullopt;
  CmeError e;
  if (auto n = Int(*v)) {
    e.code = *n;
    e.text = CmeErrorWords(*n);
    return e;
  }
  e.text = SafeText(*v, 160);
  const std::string key = Squeeze(*v);
  for (const CmeRow& r : kCmeErrors)
    if (Squeeze(r.words) == key) e.code = r.code;
  return e;
}

// ------------------------------------------------------------ SIM

std::optional<SimReply> ParseCpin(std::string_view reply) {
  if (auto v = Value(reply, "+CPIN")) {
    auto f = Fields(*v);
    if (!f || f->size() != 1 || f->front().text.empty()) return std::nullopt;
    SimReply r;
    r.code = SafeText(f->front().text, 32);
    const std::string code = Upper(f->front().text);
    if (code == "READY")
      r.status = SimStatus::kReady;
    else if (code == "SIM PIN")
      r.status = SimStatus::kPin;
    else if (code == "SIM PUK")
      r.status = SimStatus::kPuk;
    else if (code == "SIM PIN2")
      r.status = SimStatus::kPin2;
    else if (code == "SIM PUK2")
      r.status = SimStatus::kPuk2;
    return r;
  }
  auto e = ParseCmeError(reply);
  if (!e || !e->code) return std::nullopt;
  SimReply r;
  r.code = e->text;
  switch (*e->code) {
    case 10:
      r.status = SimStatus::kNotInserted;
      return r;
    case 11:
      r.status = SimStatus::kPin;
      return r;
    case 12:
      r.status = SimStatus::kPuk;
      return r;
    case 13:
      r.status = SimStatus::kFailure;
      return r;
    default:
      return std::nullopt;
  }
}

std::vector<PinRetries> ParseCpinr(std::string_view reply) {
  std::vector<PinRetries> out;
  for (std::string_view v : Values(reply, "+CPINR")) {
    auto f = Fields(v);
    if (!f || f->size() < 2 || f->size() > 3 || (*f)[0].text.empty()) continue;
    auto retries = IntField(*f, 1);
    if (!retries) continue;
    PinRetries p;
    p.code = SafeText((*f)[0].text, 32);
    p.retries = *retries;
    if (f->size() == 3) p.defaultRetries = IntField(*f, 2);
    out.push_back(p);
  }
  return out;
}

// ------------------------------------------------------------ signal

std::optional<SignalReply> ParseCsq(std::string_view reply) {
  auto v = Value(reply, "+CSQ");
  if (!v) return std::nullopt;
  auto f = Fields(*v);
  if (!f || f->size() != 2) return std::nullopt;
  auto rssi = IntField(*f, 0);
  auto ber = IntField(*f, 1);
  if (!rssi || !ber) return std::nullopt;
  if (*rssi > 31 && *rssi != 99) return std::nullopt;
  if (*ber > 7 && *ber != 99) return std::nullopt;
  SignalReply s;
  s.rssi = *rssi;
  s.ber = *ber;
  if (*rssi != 99) s.dbm = -113 + 2 * *rssi;
  return s;
}

// ------------------------------------------------------------ registration

std::string RegistrationWords(int stat) {
  switch (stat) {
    case 0:
      return "not registered";
    case 1:
      return "home";
    case 2:
      return "searching";
    case 3:
      return "denied";
    case 4:
      return "unknown";
    case 5:
      return "roaming";
    case 6:
      return "home, SMS only";
    case 7:
      return "roaming, SMS only";
    case 8:
      return "emergency services only";
    case 9:
      return "home, CSFB not preferred";
    case 10:
      return "roaming, CSFB not preferred";
    default:
      return "unknown (" + std::to_string(stat) + ")";
  }
}

std::optional<RegistrationReply> ParseCreg(std::string_view reply) {
  std::optional<RegistrationReply> read, unsolicited;
  for (std::string_view v : Values(reply, "+CREG")) {
    auto f = Fields(v);
    if (!f || f->empty() || f->size() > 5) continue;
    auto a = IntField(*f, 0);
    auto b = IntField(*f, 1);
    if (!a) continue;
    RegistrationReply r;
    // The read form has two numbers first; the unsolicited form one number
    // and then (with n=2) the location as strings.
    if (b && (f->size() == 2 || f->size() == 4 || f->size() == 5)) {
      r.mode = *a;
      r.stat = *b;
      if (f->size() >= 4) {
        r.lac = SafeText((*f)[2].text, 8);
        r.ci = SafeText((*f)[3].text, 10);
      }
      if (f->size() == 5) {
        r.act = IntField(*f, 4);
        if (!r.act) continue;
      }
      if (*r.mode > 3) continue;
      read = r;
    } else if (f->size() == 1 || (f->size() == 3 && !b)) {
      r.stat = *a;
      if (f->size() == 3) {
        r.lac = SafeText((*f)[1].text, 8);
        r.ci = SafeText((*f)[2].text, 10);
      }
      unsolicited = r;
    }
  }
  return read ? read : unsolicited;
}

// ------------------------------------------------------------ operator

std::string SafeText(std::string_view text, std::size_t maxChars, bool* cleaned) {
  std::string out;
  bool changed = false;
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    if (chars == maxChars) {
      changed = true;
      break;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t len = c < 0x80             ? 1
                      : (c & 0xE0) == 0xC0 ? 2
                      : (c & 0xF0) == 0xE0 ? 3
                      : (c & 0xF8) == 0xF0 ? 4
                                           : 0;
    bool ok = len > 0 && i + len <= text.size();
    std::uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (std::size_t k = 1; ok && k < len; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      ok = (cc & 0xC0) == 0x80;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and code points past Unicode are not text.
    if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) ||
               (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (ok && (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0))) ok = false;
    if (ok) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      out += '?';
      changed = true;
      i += 1;
    }
    ++chars;
  }
  if (cleaned) *cleaned = changed;
  return out;
}

std::optional<OperatorReply> ParseCops(std::string_view reply) {
  auto v = Value(reply, "+COPS");
  if (!v) return std::nullopt;
  auto f = Fields(*v);
  if (!f || f->empty() || f->size() == 2 || f->size() > 4) return std::nullopt;
  auto mode = IntField(*f, 0);
  if (!mode || *mode > 4) return std::nullopt;
  OperatorReply r;
  r.mode = *mode;
  if (f->size() >= 3) {
    r.format = IntField(*f, 1);
    if (!r.format || *r.format > 2) return std::nullopt;
    r.name = SafeText((*f)[2].text, 64, &r.nameCleaned);
  }
  if (f->size() == 4) {
    r.act = IntField(*f, 3);
    if (!r.act) return std::nullopt;
  }
  return r;
}

// ------------------------------------------------------------ bearers

bool ValueList::Contains(int v) const {
  return std::any_of(ranges.begin(), ranges.end(),
                     [v](const std::pair<int, int>& r) { return r.first <= v && v <= r.second; });
}

std::optional<BearerOffer> ParseCbstTest(std::string_view reply) {
  auto v = Value(reply, "+CBST");
  if (!v) return std::nullopt;
  auto f = Fields(*v);
  if (!f || f->empty() || f->size() > 3) return std::nullopt;
  if (f->front().text.empty() || f->front().text.front() != '(') return std::nullopt;
  BearerOffer offer;
  ValueList* lists[] = {&offer.speeds, &offer.names, &offer.elements};
  for (std::size_t i = 0; i < f->size(); ++i) {
    if ((*f)[i].quoted) return std::nullopt;
    auto list = List((*f)[i].text);
    if (!list) return std::nullopt;
    *lists[i] = *list;
  }
  return offer;
}

std::optional<Bearer> ParseCbst(std::string_view reply) {
  auto v = Value(reply, "+CBST");
  if (!v) return std::nullopt;
  auto f = Fields(*v);
  if (!f || f->empty() || f->size() > 3) return std::nullopt;
  Bearer b;
  auto speed = IntField(*f, 0);
  if (!speed) return std::nullopt;
  b.speed = *speed;
  if (f->size() >= 2 && !(b.name = IntField(*f, 1))) return std::nullopt;
  if (f->size() == 3 && !(b.element = IntField(*f, 2))) return std::nullopt;
  return b;
}

// ------------------------------------------------------------ call end

std::string CauseWords(int cause) {
  if (const char* w = ListedCause(cause)) return w;
  // 24.008: a value not known is taken as the "unspecified" of its class.
  if (cause >= 0 && cause <= 31) return ListedCause(31);
  if (cause >= 32 && cause <= 47) return ListedCause(47);
  if (cause >= 48 && cause <= 63) return ListedCause(63);
  if (cause >= 64 && cause <= 79) return ListedCause(79);
  if (cause >= 80 && cause <= 95) return ListedCause(95);
  if (cause >= 96 && cause <= 111) return ListedCause(111);
  if (cause >= 112 && cause <= 127) return ListedCause(127);
  return "unknown cause";
}

std::optional<int> CauseFromWords(std::string_view words) {
  const std::string key = Squeeze(words);
  if (key.empty()) return std::nullopt;
  for (const CauseRow& r : kCauses)
    if (Squeeze(r.words) == key) return r.value;
  for (const CauseRow& r : kCauseAliases)
    if (Squeeze(r.words) == key) return r.value;
  // Words inside a longer report: take the longest cause they contain, or
  // (long enough to mean something) that contains them.
  std::optional<int> best;
  std::size_t bestLen = 0;
  for (const CauseRow& r : kCauses) {
    std::string w = Squeeze(r.words);
    const bool match =
        key.find(w) != std::string::npos || (key.size() >= 8 && w.find(key) != std::string::npos);
    if (match && w.size() > bestLen) {
      best = r.value;
      bestLen = w.size();
    }
  }
  return best;
}

std::optional<CallEndReport> ParseCeer(std::string_view reply) {
  auto v = Value(reply, "+CEER");
  if (!v) return std::nullopt;
  CallEndReport r;
  r.text = SafeText(*v, 160);
  auto f = Fields(*v);
  auto valid = [](std::optional<int> n) -> std::optional<int> {
    if (n && *n >= 1 && *n <= 127) return n;
    return std::nullopt;
  };
  if (f && !f->empty() && std::all_of(f->begin(), f->end(), [](const Field& x) {
        return !x.quoted && Int(x.text).has_value();
      })) {
    // "50"; "<location>,<reason>,<ss release>" (0,0,0: nothing to report).
    if (f->size() == 1) r.cause = valid(IntField(*f, 0));
    if (f->size() == 3) r.cause = valid(IntField(*f, 1));
    if (f->size() != 1 && f->size() != 3) return std::nullopt;
    return r;
  }
  const bool anyQuoted =
      f && std::any_of(f->begin(), f->end(), [](const Field& x) { return x.quoted; });
  if (anyQuoted) {
    // "<where>",<number>,"<words>": the number, if it is a cause; else the words.
    for (std::size_t i = 0; i < f->size() && !r.cause; ++i)
      if (!(*f)[i].quoted) r.cause = valid(IntField(*f, i));
    for (std::size_t i = f->size(); i-- > 0 && !r.cause;)
      if ((*f)[i].quoted) r.cause = CauseFromWords((*f)[i].text);
    return r;
  }
  r.cause = CauseFromWords(*v);
  return r;
}

// ------------------------------------------------------------ answering

std::optional<int> ParseCsns(std::string_view reply) {
  auto n = OneIntValue(reply, "+CSNS");
  if (n && *n > 9) return std::nullopt;
  return n;
}

std::optional<int> ParseCrc(std::string_view reply) {
  auto n = OneIntValue(reply, "+CRC");
  if (n && *n > 1) return std::nullopt;
  return n;
}

}  // namespace modem

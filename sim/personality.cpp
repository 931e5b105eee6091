#include "sim/personality.h"

#include <cctype>
#include <cstdlib>

namespace sim {

Profile::Profile() {
  // Power-on values of the common Hayes registers; the rest read 0.
  s[0] = 0;    // rings before auto-answer (0: never)
  s[2] = 43;   // escape character '+'
  s[3] = 13;   // line end CR
  s[4] = 10;   // line feed
  s[5] = 8;    // backspace
  s[6] = 2;    // seconds to wait for dial tone
  s[7] = 50;   // seconds to wait for carrier
  s[8] = 2;    // seconds of a comma in a dial string
  s[9] = 6;    // carrier detect time, tenths
  s[10] = 14;  // carrier loss to hang-up, tenths
  s[11] = 95;  // tone digit length, ms
  s[12] = 50;  // escape guard time, fiftieths
}

namespace {

Personality Make(std::string name, std::string description) {
  Personality p;
  p.name = std::move(name);
  p.description = std::move(description);
  return p;
}

// The gsm family: a GSM module with one thing each that stands in the way
// of a data call. "gsm" is the good one; the others differ in one field.
void AddGsmFamily(std::vector<Personality>& t) {
  auto gsm = [](std::string name, std::string description) {
    auto p = Make(std::move(name), std::move(description));
    p.gsm = GsmModule{};
    p.handshakeMs = 5000;
    p.identity = "SIM-GSM 900/1800 module";
    return p;
  };
  t.push_back(gsm("gsm",
                  "GSM module, ready: SIM ready, registered at home, signal -73 dBm, "
                  "every bearer connects"));
  {
    auto p = gsm("gsm-no-sim", "GSM module without a SIM: +CPIN? is +CME ERROR 10");
    p.gsm->sim = SimState::kAbsent;
    t.push_back(p);
  }
  {
    auto p = gsm("gsm-pin", "GSM module whose SIM wants PIN 1234 (three tries, +CPINR shows them)");
    p.gsm->sim = SimState::kPin;
    t.push_back(p);
  }
  {
    auto p = gsm("gsm-puk", "GSM module whose SIM wants PUK 12345678 and a new PIN");
    p.gsm->sim = SimState::kPuk;
    t.push_back(p);
  }
  {
    auto p = gsm("gsm-searching", "GSM module searching for a network: +CREG stat 2");
    p.gsm->registration = 2;
    t.push_back(p);
  }
  {
    auto p = gsm("gsm-denied", "GSM module whose registration is denied: +CREG stat 3");
    p.gsm->registration = 3;
    t.push_back(p);
  }
  {
    auto p = gsm("gsm-roaming", "GSM module roaming on a partner network: +CREG stat 5");
    p.gsm->registration = 5;
    p.gsm->operatorName = "SIM Roam";
    t.push_back(p);
  }
  {
    auto p = gsm("gsm-weak", "GSM module with a weak signal: +CSQ 3 (-107 dBm)");
    p.gsm->rssi = 3;
    p.gsm->ber = 5;
    t.push_back(p);
  }
  {
    auto p = gsm("gsm-no-data",
                 "GSM module whose subscription has no data: a dial gives NO CARRIER, "
                 "+CEER cause 50");
    p.gsm->dataCause = 50;
    t.push_back(p);
  }
  {
    auto p = gsm("gsm-v110-only",
                 "GSM module on a network with V.110 only: modem bearers (+CBST speeds below "
                 "65, as 7,0,1) fail with cause 58, 71,0,1 connects");
    for (int speed : p.gsm->speeds)
      if (speed < 65) p.gsm->speedCauses[speed] = 58;
    t.push_back(p);
  }
  {
    auto p = gsm("gsm-lte-only",
                 "LTE-only module: camps on LTE (+COPS AcT 7), no circuit-switched "
                 "registration, dials fail");
    p.gsm->registration = 0;
    p.gsm->act = 7;
    t.push_back(p);
  }
  {
    auto p = gsm("gsm-ceer-text", "GSM module that answers +CEER with the cause in words only");
    p.gsm->ceer = CeerStyle::kText;
    t.push_back(p);
  }
  {
    auto p = gsm("gsm-ceer-numeric", "GSM module that answers +CEER with the cause number only");
    p.gsm->ceer = CeerStyle::kNumeric;
    t.push_back(p);
  }
  {
    auto p =
        gsm("gsm-no-csns", "base GSM module without +CSNS=4: calls from a landline come as voice");
    p.gsm->csnsModes = {0};
    t.push_back(p);
  }
}

// Lines that carry data as a real call does (line_model.h); each works alone
// or with any modem quirk ("line-9600+no-flow").
void AddLineRows(std::vector<Personality>& t) {
  auto analog = [](std::uint32_t rate) {
    LineOptions l;
    l.rate = rate;
    l.delayMs = 60;
    l.delaySpreadMs = 20;
    l.seed = 1;
    return l;
  };
  for (std::uint32_t rate : {2400u, 9600u, 14400u, 28800u, 33600u}) {
    auto p = Make("line-" + std::to_string(rate),
                  "analog line at " + std::to_string(rate) +
                      " bit/s: V.42 error correction, 60-80 ms one way, no errors");
    p.line = analog(rate);
    t.push_back(p);
  }
  {
    auto p =
        Make("line-noisy",
             "noisy 9600 bit/s line (one bit in 10000 wrong): error correction repeats frames");
    p.line = analog(9600);
    p.line.bitErrorRate = 1e-4;
    t.push_back(p);
  }
  {
    auto p = Make("no-ec", "error correction off: line errors reach the computer as damaged bytes");
    p.line.errorCorrection = false;
    t.push_back(p);
  }
  {
    auto p = Make("line-gsm",
                  "GSM data call at 9600 bit/s: through the network's interworking unit, "
                  "210-330 ms one way");
    p.line = analog(9600);
    p.line.delayMs = 210;
    p.line.delaySpreadMs = 120;
    t.push_back(p);
  }
  {
    auto p = Make("line-retrains", "9600 bit/s line with a 1 s noise burst every 20 s: retrains");
    p.line = analog(9600);
    p.line.burstEveryMs = 20000;
    p.line.burstMs = 1000;
    t.push_back(p);
  }
  {
    auto p = Make("line-fades", "9600 bit/s line that fades 30 s after connect: carrier lost");
    p.line = analog(9600);
    p.line.burstEveryMs = 30000;
    p.line.burstMs = 5000;
    t.push_back(p);
  }
  {
    auto p = Make("line-drops", "9600 bit/s line that drops the carrier 41 s after connect");
    p.line = analog(9600);
    p.line.dropAfterMs = 41000;
    t.push_back(p);
  }
  {
    auto p = Make("no-flow-2400", "no flow control on a 2400 bit/s line: a faster port loses data");
    p.factory.rtsFlow = false;
    p.factory.ctsFlow = false;
    p.line = analog(2400);
    t.push_back(p);
  }
}

std::vector<Personality> BuildTable() {
  std::vector<Personality> t;
  t.push_back(Make("standard",
                   "Hayes modem: E0 V1, &C1 &D2 &S0, RTS/CTS flow control that \\Q0, &K0 and "
                   "&H0 &R1 switch off; keeps its stored profile"));
  {
    auto p = Make("numeric", "stored profile has V0: numeric result codes after every reset");
    p.factory.verbose = false;
    t.push_back(p);
  }
  {
    auto p = Make("echo", "stored profile has E1: echoes command lines (CR and LF included)");
    p.factory.echo = true;
    t.push_back(p);
  }
  {
    auto p = Make("no-d0", "answers ERROR to &D0");
    p.refused = {"&D0"};
    t.push_back(p);
  }
  {
    auto p = Make("ignore-dtr", "DTR is never looked at: works and dials with DTR low");
    p.ignoresDtr = true;
    t.push_back(p);
  }
  {
    auto p = Make("q0-only",
                  "RTS flow control goes off with \\Q0 only (&K0, &H0 &R1 say OK, do nothing)");
    p.flowOffBy = kFlowOffByQ0;
    t.push_back(p);
  }
  {
    auto p = Make("k0-only",
                  "RTS flow control goes off with &K0 only (\\Q0, &H0 &R1 say OK, do nothing)");
    p.flowOffBy = kFlowOffByK0;
    t.push_back(p);
  }
  {
    auto p = Make("h0r1-only",
                  "RTS flow control goes off with &H0 &R1 only (\\Q0, &K0 say OK, do nothing)");
    p.flowOffBy = kFlowOffByR1;
    t.push_back(p);
  }
  {
    auto p = Make("flow-locked", "RTS flow control cannot be switched off (every command says OK)");
    p.flowOffBy = 0;
    t.push_back(p);
  }
  {
    auto p = Make("no-flow", "no RTS flow control by default: data flows with RTS low");
    p.factory.rtsFlow = false;
    p.factory.ctsFlow = false;
    t.push_back(p);
  }
  {
    auto p = Make("dsr-follows-dtr", "DSR is a copy of DTR");
    p.dsr = DsrQuirk::kFollowsDtr;
    t.push_back(p);
  }
  {
    auto p = Make("dsr-low", "DSR is never raised");
    p.dsr = DsrQuirk::kAlwaysLow;
    t.push_back(p);
  }
  {
    auto p = Make("forgetful",
                  "&W works until the power goes off: power-up restores the factory profile");
    p.forgetsOnPowerUp = true;
    t.push_back(p);
  }
  {
    auto p = Make("aa-switch-off",
                  "auto-answer fixed off by a switch: S0 reads 0 after reset and power-up, "
                  "S0=n is accepted but the modem never answers by itself");
    p.autoAnswerSwitch = 0;
    t.push_back(p);
  }
  {
    auto p = Make("aa-switch-on",
                  "auto-answer fixed on by a switch: S0 reads 1 after reset and power-up, "
                  "the modem answers on the first ring whatever S0 holds");
    p.autoAnswerSwitch = 1;
    t.push_back(p);
  }
  {
    auto p = Make("no-store", "answers ERROR to &W: settings cannot be stored");
    p.refused = {"&W", "&W0"};
    t.push_back(p);
  }
  {
    auto p = Make("phone",
                  "mobile phone used as a modem: bare Z is ERROR (resets with Z0), picks up 8 s "
                  "after the answering ring, 5 s handshake, data while answering does not stop it");
    p.refused = {"Z"};
    p.answerDelayMs = 8000;
    p.handshakeMs = 5000;
    p.keyAbortsCall = false;
    p.identity = "SIM mobile phone data adapter";
    t.push_back(p);
  }
  {
    // As a software fax modem answers on a pseudo-terminal (its AT interpreter
    // as seen from the computer's side of the tty).
    auto p = Make("spandsp",
                  "software fax modem: E1, S7=60, &W says OK and keeps nothing (Z restores the "
                  "factory profile), a data call is answered but never connects, NO ANSWER after "
                  "45 s of ringing");
    p.factory.echo = true;
    p.factory.s[7] = 60;
    p.storesProfile = false;
    p.trainsDataCarrier = false;
    p.ringbackLimitMs = 45000;
    p.identity = "www.soft-switch.org";
    t.push_back(p);
  }
  AddGsmFamily(t);
  AddLineRows(t);
  return t;
}

// Copies every field in which `part` differs from `base` into `out`.
void Overlay(Personality& out, const Personality& part, const Personality& base) {
  auto take = [](auto& dst, const auto& src, const auto& ref) {
    if (!(src == ref)) dst = src;
  };
  take(out.factory.echo, part.factory.echo, base.factory.echo);
  take(out.factory.verbose, part.factory.verbose, base.factory.verbose);
  take(out.factory.quiet, part.factory.quiet, base.factory.quiet);
  take(out.factory.xLevel, part.factory.xLevel, base.factory.xLevel);
  take(out.factory.dcdMode, part.factory.dcdMode, base.factory.dcdMode);
  take(out.factory.dtrMode, part.factory.dtrMode, base.factory.dtrMode);
  take(out.factory.dsrMode, part.factory.dsrMode, base.factory.dsrMode);
  take(out.factory.rtsFlow, part.factory.rtsFlow, base.factory.rtsFlow);
  take(out.factory.ctsFlow, part.factory.ctsFlow, base.factory.ctsFlow);
  for (std::size_t i = 0; i < part.factory.s.size(); ++i)
    take(out.factory.s[i], part.factory.s[i], base.factory.s[i]);
  out.refused.insert(part.refused.begin(), part.refused.end());
  take(out.ignoresDtr, part.ignoresDtr, base.ignoresDtr);
  take(out.flowOffBy, part.flowOffBy, base.flowOffBy);
  take(out.dsr, part.dsr, base.dsr);
  take(out.forgetsOnPowerUp, part.forgetsOnPowerUp, base.forgetsOnPowerUp);
  take(out.storesProfile, part.storesProfile, base.storesProfile);
  take(out.storeDelayMs, part.storeDelayMs, base.storeDelayMs);
  take(out.autoAnswerSwitch, part.autoAnswerSwitch, base.autoAnswerSwitch);
  take(out.answerDelayMs, part.answerDelayMs, base.answerDelayMs);
  take(out.handshakeMs, part.handshakeMs, base.handshakeMs);
  take(out.commandDelayMs, part.commandDelayMs, base.commandDelayMs);
  take(out.keyAbortsCall, part.keyAbortsCall, base.keyAbortsCall);
  take(out.trainsDataCarrier, part.trainsDataCarrier, base.trainsDataCarrier);
  take(out.ringbackLimitMs, part.ringbackLimitMs, base.ringbackLimitMs);
  take(out.identity, part.identity, base.identity);
  if (part.gsm) {
    // gsm parts combine field by field ("gsm-roaming+gsm-weak").
    const GsmModule ref;
    if (!out.gsm) out.gsm = ref;
    GsmModule& o = *out.gsm;
    const GsmModule& g = *part.gsm;
    take(o.manufacturer, g.manufacturer, ref.manufacturer);
    take(o.model, g.model, ref.model);
    take(o.revision, g.revision, ref.revision);
    take(o.sim, g.sim, ref.sim);
    take(o.pin, g.pin, ref.pin);
    take(o.puk, g.puk, ref.puk);
    take(o.registration, g.registration, ref.registration);
    take(o.lac, g.lac, ref.lac);
    take(o.ci, g.ci, ref.ci);
    take(o.operatorName, g.operatorName, ref.operatorName);
    take(o.act, g.act, ref.act);
    take(o.rssi, g.rssi, ref.rssi);
    take(o.ber, g.ber, ref.ber);
    take(o.speeds, g.speeds, ref.speeds);
    take(o.names, g.names, ref.names);
    take(o.elements, g.elements, ref.elements);
    take(o.cbst, g.cbst, ref.cbst);
    take(o.dataCause, g.dataCause, ref.dataCause);
    o.speedCauses.insert(g.speedCauses.begin(), g.speedCauses.end());
    take(o.ceer, g.ceer, ref.ceer);
    take(o.csnsModes, g.csnsModes, ref.csnsModes);
  }
  OverlayLine(out.line, part.line, base.line);
}

const Personality* Lookup(std::string_view name) {
  for (const auto& p : Personalities())
    if (p.name == name) return &p;
  return nullptr;
}

}  // namespace

const std::vector<Personality>& Personalities() {
  static const std::vector<Personality> table = BuildTable();
  return table;
}

std::optional<Personality> FindPersonality(std::string_view names) {
  if (names.empty()) return std::nullopt;
  const Personality& standard = Personalities().front();
  Personality out;
  bool first = true;
  std::size_t start = 0;
  while (start <= names.size()) {
    std::size_t plus = names.find('+', start);
    std::string_view part =
        names.substr(start, plus == std::string_view::npos ? names.npos : plus - start);
    if (part.empty()) return std::nullopt;
    if (part.substr(0, 7) == "refuse:") {
      // "refuse:WORD" adds one refused command word (written as in `refused`).
      std::string word;
      for (char c : part.substr(7))
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (word.empty() || first) return std::nullopt;
      out.refused.insert(word);
    } else if (part.substr(0, 12) == "store-delay:") {
      // "store-delay:SECONDS": &W's OK comes that much later.
      const std::string text(part.substr(12));
      char* end = nullptr;
      const double seconds = std::strtod(text.c_str(), &end);
      if (first || text.empty() || end != text.c_str() + text.size() || !(seconds >= 0) ||
          seconds > 600)
        return std::nullopt;
      out.storeDelayMs = static_cast<std::uint32_t>(seconds * 1000);
    } else if (bool valid = false; ParseLinePart(part, out.line, valid)) {
      if (!valid || first) return std::nullopt;
    } else {
      const Personality* p = Lookup(part);
      if (p == nullptr) return std::nullopt;
      if (first) {
        out = *p;
      } else {
        Overlay(out, *p, standard);
      }
    }
    first = false;
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  out.name = std::string(names);
  return out;
}

}  // namespace sim

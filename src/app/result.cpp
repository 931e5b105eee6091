#include "app/result.h"

#include <cstdint>
#include <cstdio>

#include "forms/about.h"
#include "forms/modem_form.h"
#include "modem/phone_findings.h"
#include "forms/past_reports.h"
#include "platform/holders.h"

namespace app {

namespace {

// A JSON string of printable text.
std::string Quoted(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : platform::Printable(text)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {  // Printable leaves none; kept safe all the same
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string QuotedOrNull(const std::optional<std::string>& text) {
  return text ? Quoted(*text) : "null";
}

std::string Two(int n) {
  char text[4];
  std::snprintf(text, sizeof text, "%02d", n % 100);
  return text;
}

std::string IntOrNull(const std::optional<int>& n) { return n ? std::to_string(*n) : "null"; }

std::string TextOrNull(const std::string& text) { return text.empty() ? "null" : Quoted(text); }

// The Phone Check's findings (docs/result-schema.md, "phone").
std::string PhoneJson(const modem::PhoneFindings& f) {
  std::string bearers;
  for (const modem::BearerTry& b : f.bearers) {
    bearers += std::string(bearers.empty() ? "" : ",") + "\n      {\"cbst\": " + Quoted(b.cbst) +
               ", \"connected\": " + (b.connected ? "true" : "false") +
               ", \"cause\": " + IntOrNull(b.cause) +
               ", \"cause_words\": " + TextOrNull(b.causeWords) + "}";
  }
  std::string offered;
  for (const std::string& b : f.bearersOffered)
    offered += (offered.empty() ? "" : ", ") + Quoted(b);
  return std::string("{\n    \"is_phone\": ") + (f.phone ? "true" : "false") +
         ",\n    \"sim\": " + TextOrNull(f.sim) +
         ",\n    \"pin_tries_left\": " + IntOrNull(f.pinTriesLeft) +
         ",\n    \"registration\": " + TextOrNull(f.registration) +
         ",\n    \"signal_dbm\": " + IntOrNull(f.signalDbm) +
         ",\n    \"operator\": " + TextOrNull(f.operatorName) + ",\n    \"bearers_offered\": [" +
         offered + "]" + ",\n    \"bearer_set\": " + TextOrNull(f.bearerSet) +
         ",\n    \"bearers\": [" + bearers + (bearers.empty() ? "" : "\n    ") + "]" +
         ",\n    \"recommended\": " + TextOrNull(f.recommended) + "\n  }";
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// The Data Link Test's `data` object (docs/result-schema.md), indented as a field.
std::string DataJson(const modem::DataLinkFindings& f) {
  const auto n = [](std::uint64_t v) { return std::to_string(v); };
  std::string far = "null";
  if (f.farReceived && f.farEchoed)
    far = "{\"received\": " + n(*f.farReceived) + ", \"echoed\": " + n(*f.farEchoed) + "}";
  const std::string callEnd = f.callEnd == modem::DataCallEnd::kDropped ? "dropped" : "hung up";
  std::string json = "{\n";
  auto item = [&json](const char* name, const std::string& value, bool last = false) {
    json += "    \"" + std::string(name) + "\": " + value + (last ? "\n" : ",\n");
  };
  item("far_end_took_test", f.farEndTookTest ? "true" : "false");
  item("profile", Quoted(f.profile));
  item("frame_bytes", n(f.frameBytes));
  item("stream_seconds", Number(f.streamMs / 1000.0));
  item("rtt_ms", "{\"min\": " + n(f.rtt.minMs) + ", \"median\": " + n(f.rtt.medianMs) +
                     ", \"p95\": " + n(f.rtt.p95Ms) + ", \"max\": " + n(f.rtt.maxMs) + "}");
  item("frames_sent", n(f.frames.sent));
  item("frames_intact", n(f.frames.intact));
  item("frames_damaged", n(f.frames.damaged));
  item("frames_lost", n(f.frames.lost));
  item("frames_out_of_order", n(f.frames.outOfOrder));
  item("frames_duplicated", n(f.frames.duplicated));
  item("frames_unexpected", n(f.frames.unexpected));
  item("longest_gap_ms", n(f.longestGapMs));
  item("bytes_per_second", f.capacityRan ? "{\"up\": " + Number(f.upBytesPerSecond) +
                                               ", \"down\": " + Number(f.downBytesPerSecond) + "}"
                                         : "null");
  item("window_bytes", n(f.windowBytes));
  item("capacity_frames_damaged", n(f.capacityDamaged));
  item("capacity_frames_lost", n(f.capacityLost));
  item("bytes_sent", n(f.bytesSent));
  item("bytes_echoed", n(f.bytesEchoed));
  item("cts_held_back", f.ctsHeldBack ? "true" : "false");
  item("retrains", n(static_cast<std::uint64_t>(f.retrains)));
  item("cd_drops", n(static_cast<std::uint64_t>(f.cdDrops)));
  item("call_end", Quoted(callEnd));
  item("far_end", far, true);
  return json + "  }";
}

}  // namespace

std::string UtcTimestamp(std::time_t when) {
  // Days since 1970-01-01 to a civil date, proleptic Gregorian.
  std::int64_t seconds = static_cast<std::int64_t>(when);
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) rest += 86400, --days;
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  const int h = static_cast<int>(rest / 3600), m = static_cast<int>(rest / 60 % 60),
            s = static_cast<int>(rest % 60);
  return std::to_string(year) + "-" + Two(month) + "-" + Two(day) + "T" + Two(h) + ":" + Two(m) +
         ":" + Two(s) + "Z";
}

std::string ResultJson(const TestResult& r) {
  std::string json = "{\n";
  auto field = [&json](const char* name, const std::string& value, bool last = false) {
    json += "  \"" + std::string(name) + "\": " + value + (last ? "\n" : ",\n");
  };
  field("schema", "1");
  field("program", Quoted(r.program));
  field("version", Quoted(r.version));
  field("test", Quoted(r.test));
  field("outcome", Quoted(modem::OutcomeKindName(r.outcome.kind)));
  field("headline", Quoted(r.outcome.headline));
  if (!r.outcome.advice.empty()) field("advice", Quoted(r.outcome.advice));
  field("port_left_open", r.outcome.portLeftOpen ? "true" : "false");
  field("port", r.port > 0 ? Quoted("COM" + std::to_string(r.port)) : "null");
  field("device", r.port > 0 ? Quoted(r.device) : "null");
  field("modem_identity", r.identity.empty() ? "null" : Quoted(r.identity));
  field("started", Quoted(UtcTimestamp(r.started)));
  field("ended", Quoted(UtcTimestamp(r.ended)));
  if (r.outcome.phone) field("phone", PhoneJson(*r.outcome.phone));
  field("report", QuotedOrNull(r.report));
  field("timeline", QuotedOrNull(r.timeline), !r.data && r.query.empty());
  if (!r.query.empty()) {
    std::string list = "[";
    for (const modem::QueryAnswer& a : r.query) {
      list += std::string(list.size() > 1 ? "," : "") + "\n    {\"command\": " + Quoted(a.command) +
              ", \"answer\": " + Quoted(modem::QueryHowName(a.how)) + ", \"reply\": " +
              (a.how == modem::QueryAnswer::How::Answered ? Quoted(a.reply) : "null") + "}";
    }
    field("modem_query", list + "\n  ]", !r.data);
  }
  if (r.data) field("data", DataJson(*r.data), true);
  return json + "}\n";
}

std::string OutcomeLine(const TestResult& result) {
  return result.test + ": " + modem::OutcomeText(result.outcome);
}

ResultRecorder::ResultRecorder(forms::TModemForm& form, std::function<void(TestResult&)> finished)
    : form_(form), finished_(std::move(finished)) {
  form_.Modem.AddObserver(this);
}

ResultRecorder::~ResultRecorder() { form_.Modem.RemoveObserver(this); }

void ResultRecorder::TestStarted(const std::string&) {
  started_ = std::time(nullptr);
  outcome_ = {};
  data_.reset();
}

void ResultRecorder::TestConcluded(const std::string&, const modem::Outcome& outcome) {
  outcome_ = outcome;
}

TestResult ResultOf(const forms::TModemForm& form, const std::string& test,
                    const modem::Outcome& outcome, std::time_t started, std::time_t ended) {
  const modem::Session::OpenedPort& port = form.Modem.LastOpenedPort();
  return {.program = form.ProgramName(),
          .version = forms::Version(),
          .test = test,
          .outcome = outcome,
          .port = port.number,
          .device = port.device,
          .identity = form.Modem.ModemIdentity(),
          .started = started,
          .ended = ended,
          .query = form.Modem.ModemQuery()};
}

void KeepResultsWithPastReports() {
  forms::SetKeptResultText([](const forms::TModemForm& form, const forms::KeptTest& kept) {
    TestResult result = ResultOf(form, kept.test, kept.outcome, kept.started, kept.ended);
    result.report = kept.reportPath;
    return ResultJson(result);
  });
}

void ResultRecorder::TestFinished(const std::string& name, modem::TestEnd) {
  if (outcome_.kind == modem::OutcomeKind::None) return;  // a detection decides nothing
  TestResult result = ResultOf(form_, name, outcome_, started_, std::time(nullptr));
  result.data = data_;
  if (finished_) finished_(result);
  results_.push_back(std::move(result));
}

}  // namespace app

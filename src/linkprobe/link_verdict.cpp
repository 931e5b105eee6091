#include "linkprobe/link_verdict.h"

#include <algorithm>

#include "answerprobe/answer_procedure.h"
#include "modem/data_findings.h"
#include "modem/response_flag.h"

namespace linkprobe {

namespace {

// Some event of `times` falls in [from, to).
bool AnyIn(const std::vector<std::uint64_t>& times, std::uint64_t from, std::uint64_t to) {
  return std::any_of(times.begin(), times.end(),
                     [from, to](std::uint64_t t) { return t >= from && t < to; });
}

}  // namespace

std::vector<DialFinding> MatchDials(const std::vector<RoverDial>& dials, const BaseEvents& base,
                                    const std::optional<BasePortFailure>& portFailure) {
  std::vector<DialFinding> findings;
  for (std::size_t i = 0; i < dials.size(); ++i) {
    const std::uint64_t from = dials[i].startMs;
    const std::uint64_t to = i + 1 < dials.size() ? dials[i + 1].startMs : UINT64_MAX;
    findings.push_back({.rang = AnyIn(base.rings, from, to),
                        .answered = AnyIn(base.answers, from, to),
                        .greeted = AnyIn(base.greetings, from, to),
                        .portFailed = portFailure && portFailure->atMs < to});
  }
  return findings;
}

std::string DialLine(unsigned n, const RoverDial& dial, const DialFinding& f) {
  std::string what;
  if (dial.stopped) {
    // The stop ended the rover's wait: what the base did not do yet says
    // nothing of it.
    what = "stopped";
  } else if (f.answered) {
    // A modem may answer before the ring was seen as such.
    what = std::string(f.rang ? "base rang, " : "base ") + "answered, " +
           (f.greeted ? "greeted" : "did not greet");
  } else if (f.portFailed) {
    // Not the base's modem: its port was gone before the dial ended.
    what = std::string(f.rang ? "base rang, " : "") + "the base's port failed";
  } else {
    what = f.rang ? "base rang, did not answer" : "base never rang";
  }
  if (dial.baseReceived && dial.baseEchoed) {
    what += "; the base received " + std::to_string(*dial.baseReceived) + " bytes and echoed " +
            std::to_string(*dial.baseEchoed);
  }
  return "Dial " + std::to_string(n) + " (" + dial.step + "): " + what;
}

std::string OutcomeLine(const std::string& test, const modem::Outcome& outcome) {
  return test + ": " + modem::OutcomeWord(outcome.kind) +
         (outcome.headline.empty() ? "" : " - " + outcome.headline);
}

std::vector<std::string> LinkVerdict(const std::vector<RoverDial>& dials, const BaseEvents& base,
                                     const std::optional<BasePortFailure>& portFailure) {
  const std::vector<DialFinding> findings = MatchDials(dials, base, portFailure);
  std::size_t judged = 0, answered = 0;
  for (std::size_t i = 0; i < dials.size(); ++i) {
    if (dials[i].stopped) continue;
    ++judged;
    if (findings[i].answered) ++answered;
  }
  std::vector<std::string> lines{"The base answered " + std::to_string(answered) + " of " +
                                 std::to_string(judged) + (judged == 1 ? " dial" : " dials")};
  if (portFailure) lines.push_back("The base's port failed: " + portFailure->message);
  for (std::size_t i = 0; i < dials.size(); ++i)
    lines.push_back(DialLine(static_cast<unsigned>(i + 1), dials[i], findings[i]));
  return lines;
}

void DialWatch::WaitStarted(const modem::WaitInfo& wait) {
  inDial_ = wait.command.rfind("ATD", 0) == 0;
  if (inDial_) dials_.push_back({step_, nowMs_()});
}

void DialWatch::DataTestMeasured(const modem::DataLinkFindings& findings) {
  // The counts the base's DONE line gave: what the base itself saw.
  if (dials_.empty() || !findings.farReceived || !findings.farEchoed) return;
  dials_.back().baseReceived = findings.farReceived;
  dials_.back().baseEchoed = findings.farEchoed;
}

void DialWatch::WaitEnded(modem::WaitEnd how, unsigned) {
  if (inDial_ && how == modem::WaitEnd::Exit) dials_.back().stopped = true;
  inDial_ = false;
}

BaseEvents BaseWatch::Events() const {
  const std::lock_guard<std::mutex> lock(mu_);
  return events_;
}

void BaseWatch::Clear() {
  const std::lock_guard<std::mutex> lock(mu_);
  events_ = {};
}

void BaseWatch::WaitEnded(modem::WaitEnd, unsigned flags) {
  const std::lock_guard<std::mutex> lock(mu_);
  if ((flags & modem::kRing) != 0) events_.rings.push_back(nowMs_());
  if ((flags & modem::kConnect) != 0) events_.answers.push_back(nowMs_());
}

void BaseWatch::LineChanged(modem::ControlLine line, bool high) {
  if (line != modem::ControlLine::RI || !high) return;
  const std::lock_guard<std::mutex> lock(mu_);
  events_.rings.push_back(nowMs_());
}

void BaseWatch::BytesWritten(const std::string& bytes) {
  if (bytes.find(answerprobe::kGreeting) == std::string::npos) return;
  const std::lock_guard<std::mutex> lock(mu_);
  events_.greetings.push_back(nowMs_());
}

}  // namespace linkprobe

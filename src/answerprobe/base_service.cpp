#include "answerprobe/base_service.h"

#include <ctime>
#include <string>

#include "answerprobe/answer_procedure.h"
#include "modem/call_control.h"
#include "platform/clock.h"
#include "platform/local_time.h"
#include "protocol/data_test.h"

namespace answerprobe {

namespace {

/// A command that makes the modem ready; without the last one no call is
/// answered, so its refusal ends the service.
struct ReadyRow {
  const char* command;
  unsigned timeoutMs;
  bool required;
};

constexpr ReadyRow kReady[] = {
    {.command = "AT Z", .timeoutMs = 2000, .required = false},
    {.command = "AT E0", .timeoutMs = 1500, .required = false},
    {.command = "AT S0=3", .timeoutMs = 2000, .required = true},
};

/// A call still up this long after CONNECT is taken as one whose hang-up the
/// modem does not report; DTR low then ends it.
constexpr std::uint64_t kLongestCallMs = 600000;

const char* HighLow(bool high) { return high ? "high" : "low"; }

}  // namespace

std::string TallyText(const CallTally& tally) {
  return std::to_string(tally.served) + (tally.served == 1 ? " call" : " calls") + " served, " +
         std::to_string(tally.failed) + " failed";
}

std::string ConnectLine(std::string_view afterConnect) {
  std::string_view rest = afterConnect.substr(0, afterConnect.find_first_of("\r\n"));
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
  return rest.empty() ? std::string("CONNECT") : "CONNECT " + std::string(rest);
}

std::string LocalTimeOfDay() {
  // "2024-05-01 14:03:07 +0200": the time of day is the second field.
  const std::string stamp = platform::LocalTimestamp(std::time(nullptr));
  return stamp.size() >= 19 ? stamp.substr(11, 8) : std::string("--:--:--");
}

modem::Outcome BaseService::Run() {
  // A service ends by Exit: its log is the report then as well.
  s_.KeepReportWhenCutShort();
  s_.ClearLog();
  if (tallied_) tallied_(tally_);  // the counts show from the start
  if (!modem::EnsureDetected(s_)) return modem::NoModemOutcome(s_);
  s_.Log("");
  s_.OpenPort();  // at the speed of the last detection made
  s_.SetDtr(true);

  bool announced = false;
  bool refused = false;
  for (unsigned n = 1;;) {
    const Readiness ready = MakeReady();
    if (ready == Readiness::Stopped) break;
    if (ready == Readiness::Refused) {
      refused = true;
      break;
    }
    if (!announced) s_.Log("Base service: answering every call on ring 3 until Exit");
    announced = true;
    bool connected = ready == Readiness::CallerConnected;
    if (!connected) {
      s_.Step("Waiting for call " + std::to_string(n));
      const modem::WaitResult ring = s_.SendAndWaitRing("");
      if (s_.Terminated()) break;
      // Ten minutes without a call, or a stray result: ready again, wait again.
      if (!ring.ok && !ring.Got(modem::kConnect)) continue;
      connected = ring.Got(modem::kConnect);
    }
    ServeCall(n++, connected);
    if (s_.Terminated()) break;
    s_.Pause(1000);  // the modem settles in command mode before the reset
  }

  {
    // The service's end is a stop: its tally and its report are no verdict
    // on a wait that the stop cut.
    const auto closing = s_.FinishEvenAfterExit();
    s_.Log("Base service ended: " + TallyText(tally_));
    s_.FinishReport();
  }
  s_.ClosePort();
  if (refused)
    return modem::Outcome::Failed("Modem did not accept AT S0=3 (" + TallyText(tally_) + ")");
  return tally_.served > 0 && tally_.failed == 0 ? modem::Outcome::Passed(TallyText(tally_))
                                                 : modem::Outcome::Failed(TallyText(tally_));
}

BaseService::Readiness BaseService::MakeReady() {
  s_.Step("Getting the modem ready");
  for (const ReadyRow& row : kReady) {
    modem::WaitResult reply = s_.SendCommand(row.command, row.timeoutMs);
    // A caller's RING ends the wait before the command's own reply: that
    // reply is still to come, and the modem answers the caller once ring 3
    // is set.
    while (!s_.Terminated() && reply.Got(modem::kRing) && !reply.Got(modem::kConnect) &&
           !reply.Got(modem::kOk) && !reply.Got(modem::kError) && !reply.Got(modem::kTimedOut)) {
      reply = s_.SendCommand("", row.timeoutMs);
    }
    if (s_.Terminated()) return Readiness::Stopped;
    // The modem answered a caller by itself (ring 3 still set from before):
    // the rest would go to the caller as data.
    if (reply.Got(modem::kConnect)) return Readiness::CallerConnected;
    if (!reply.Got(modem::kOk)) {
      s_.Log(std::string("Modem did not accept ") + row.command);
      if (row.required) return Readiness::Refused;
    }
    s_.Pause(100);
  }
  return Readiness::Ready;
}

void BaseService::ServeCall(unsigned n, bool connected) {
  const std::string call = "Call " + std::to_string(n);
  const std::string came = call + " at " + timeOfDay_();
  s_.Step(call + ": answering");
  // CONNECT may already have ended the ring wait.
  if (!connected && !s_.SendAndWaitConnect("").ok) {
    if (s_.Terminated()) return;
    s_.Log(came + ": no CONNECT");
    Count(false);
    return;
  }
  const std::uint64_t connectedAtMs = platform::clock::NowMs();
  const std::string lines = LinesText();
  // The greeting comes a second after CONNECT, as the callers expect it; the
  // rest of the result line has arrived by then.
  s_.Pause(1000);
  s_.Log(came + ": " + ConnectLine(s_.Received()));
  s_.Log(call + ": lines at answer " + lines);
  s_.Write(kGreeting);

  // A caller that asks for the data test (protocol/data_test.h) gets its
  // echo while the call is followed; one that never asks sees nothing of it.
  protocol::DataTestResponder dataTest;
  struct SinkInstalled {
    modem::Session& s;
    ~SinkInstalled() { s.SetDataSink({}); }
  } sink{s_};
  s_.SetDataSink([this, &dataTest](std::string_view bytes) {
    if (const std::string reply = dataTest.Feed(bytes); !reply.empty()) s_.Write(reply);
  });
  const CallEnd end = FollowCall(n, connectedAtMs);
  if (dataTest.GetState() != protocol::DataTestResponder::State::kWaiting) {
    const protocol::DataTestCounts counts = dataTest.Counts();
    s_.Log(
        call + ": data test, " + std::to_string(counts.received) + " bytes received, " +
        std::to_string(counts.echoed) + " echoed" +
        (dataTest.GetState() == protocol::DataTestResponder::State::kDone ? "" : ", no end line"));
  }
  const std::string after =
      " after " + std::to_string((platform::clock::NowMs() - connectedAtMs) / 1000) + " s";
  switch (end) {
    case CallEnd::HungUp:
      s_.Log(call + ": caller hung up" + after);
      Count(true);
      break;
    case CallEnd::Dropped:
      s_.Log(call + ": line dropped" + after);
      Count(false);
      break;
    case CallEnd::NoHangUp:
      s_.Log(call + ": no hang-up seen" + after + ", hanging up with DTR");
      Count(false);
      s_.SetDtr(false);
      s_.Pause(1000);
      s_.SetDtr(true);
      break;
    case CallEnd::Stopped: {
      const auto closing = s_.FinishEvenAfterExit();  // a fact, not a verdict on a cut wait
      s_.Log(call + ": still up when the service stopped" + after);
    }
      s_.HangUpAfterStop();
      break;
  }
}

BaseService::CallEnd BaseService::FollowCall(unsigned n, std::uint64_t connectedAtMs) {
  s_.Step("Call " + std::to_string(n) + ": waiting for the hang-up");
  for (;;) {
    if (s_.WaitForNoCarrier().ok) return CallEnd::HungUp;
    if (s_.Terminated()) return CallEnd::Stopped;
    if (!s_.ReadCD()) return CallEnd::Dropped;
    if (platform::clock::NowMs() - connectedAtMs >= kLongestCallMs) return CallEnd::NoHangUp;
  }
}

void BaseService::Count(bool served) {
  ++(served ? tally_.served : tally_.failed);
  if (tallied_) tallied_(tally_);
}

// ---- The session's state and the port ----

std::string BaseService::LinesText() {
  const bool cts = s_.ReadCTS();
  const bool dsr = s_.ReadDSR();
  return std::string("CTS ") + HighLow(cts) + ", DSR " + HighLow(dsr) + ", CD " +
         HighLow(s_.ReadCD());
}

}  // namespace answerprobe

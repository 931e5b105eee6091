#include "modem/session.h"

#include <exception>
#include <string_view>
#include <utility>

#include "modem/call_control.h"
#include "modem/log_level.h"
#include "modem/phone_number.h"
#include "modem/saved_report.h"
#include "platform/clock.h"
#include "platform/holders.h"
#include "platform/ports.h"
#include "platform/secret_mask.h"
#include "platform/win32.h"

namespace modem {

using classlib::Application;

Session::Session(Program program, SessionHost& host)
    : options_(ProgramOptions::For(program)), host_(host), exchange_(options_.recognisesRing) {
  port_ = std::make_unique<serial::TComPort>(nullptr, options_.portMessages);
  // The settings every program stores for its port.
  port_->SetBaudRate(serial::br9600);
  port_->SetPort(serial::COM1);
  port_->SetStopBits(serial::sbOneStopBit);
  port_->SetDataBits(serial::dbEight);
  port_->SetEvents(serial::TEvents::All());
  port_->SetWriteBufSize(1024);
  port_->SetReadBufSize(1024);
  port_->FlowControl().SetControlDtr(serial::dtrEnable);
  port_->FlowControl().SetControlRts(serial::rtsEnable);
  port_->Timeouts().SetReadInterval(-1);
  port_->Timeouts().SetWriteTotalMultiplier(100);
  port_->Timeouts().SetWriteTotalConstant(1000);
  port_->SetSyncMethod(serial::smSynchronize);
  port_->OnRxChar = [this](classlib::TObject* sender, int inQue) { ComPortRxChar(sender, inQue); };
  if (options_.cts.wired) port_->OnCTS = [this](classlib::TObject* sender) { ComPortCTS(sender); };
  if (options_.dsr.wired) port_->OnDSR = [this](classlib::TObject* sender) { ComPortDSR(sender); };
  if (options_.rlsd.wired)
    port_->OnRLSD = [this](classlib::TObject* sender) { ComPortRLSD(sender); };
  if (options_.ring.wired)
    port_->OnRing = [this](classlib::TObject* sender) { ComPortRing(sender); };
  port_->OnLineWatch = [this](serial::TEvent event) { WatchLine(event); };
  PhoneNumber = options_.defaultPhoneNumber;

  timer_.SetEnabled(false);
  timer_.SetInterval(1500);
  timer_.OnTimer = [this](classlib::TObject* sender) { TimerTimer(sender); };
}

Session::~Session() {
  // The port's handlers write into the log: a delivery still waiting when the
  // session goes is served while the port closes, so close it before the
  // timer, the observers and the log are gone.
  try {
    port_->Close();
  } catch (const std::exception&) {
    // Nobody is left to tell; the device is released all the same.
  }
}

void Session::ComPortRxChar(classlib::TObject*, int InQue) {
  if (InQue == 0) return;
  std::string bytes;
  const int n = port_->ReadText(bytes, InQue, true);
  const std::string_view got =
      std::string_view(bytes).substr(0, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (dataSink_ && !got.empty()) dataSink_(got);
  exchange_.Receive(got);
  if (!got.empty()) Notify([got](SessionObserver& o) { o.BytesReceived(got); });
}

void Session::TimerTimer(classlib::TObject*) {
  timer_.SetEnabled(false);
  exchange_.TimedOut = true;
}

bool Session::AskPhoneNumber() { return AskPhoneNumber("Enter Phone Number", "Phone Number"); }

bool Session::AskPhoneNumber(const std::string& caption, const std::string& prompt,
                             RefusedNumber refused) {
  std::string offered = PhoneNumber;
  for (;;) {
    // Cancel keeps the number as it was.
    const std::optional<std::string> entered = host_.AskPhoneNumber(caption, prompt, offered);
    if (!entered) return true;
    const std::string why = PhoneNumberError(*entered);
    if (why.empty()) {
      PhoneNumber = *entered;
      return true;
    }
    host_.Warn(why, caption);
    // A test about to dial asks until it has a number it can dial: the
    // refused text comes back to be corrected.
    if (refused == RefusedNumber::Keep || host_.Terminated()) return false;
    offered = *entered;
  }
}

PowerCycleAnswer Session::ConfirmPowerCycle() {
  PowerCycleAnswer answer = host_.ConfirmPowerCycle();
  if (!answer.confirmed) {
    Log("The power-cycle command failed: " + platform::Printable(answer.why));
    powerCycleFailure_ = answer.why;
  }
  return answer;
}

void Session::Pause(unsigned milliseconds) {
  Notify([milliseconds](SessionObserver& o) { o.PauseStarted(milliseconds, true); });
  PumpAndSleep(milliseconds);
  Notify([](SessionObserver& o) { o.PauseEnded(); });
}

void Session::PumpAndSleep(unsigned milliseconds) {
  host_.ProcessMessages();
  win::Sleep(milliseconds);
  host_.ProcessMessages();
}

bool Session::PollData(unsigned milliseconds) {
  PumpAndSleep(milliseconds);
  if (host_.Terminated() && (!waitThroughExit_ || host_.StopForced())) {
    NoteStop();
    return false;
  }
  port_->CheckDevice();
  return true;
}

void Session::ReportDataFrame(const DataFrameEvent& event) {
  Notify([&event](SessionObserver& o) { o.DataFrameSeen(event); });
}

void Session::ReportDataFindings(const DataLinkFindings& findings) {
  Notify([&findings](SessionObserver& o) { o.DataTestMeasured(findings); });
}

void Session::SleepWithoutMessages(unsigned milliseconds) {
  Notify([milliseconds](SessionObserver& o) { o.PauseStarted(milliseconds, false); });
  // In slices, so the host can show the time passing; it handles nothing.
  for (unsigned left = milliseconds; left > 0;) {
    const unsigned slice = left < SessionHost::kIdleEveryMs ? left : SessionHost::kIdleEveryMs;
    win::Sleep(slice);
    left -= slice;
    if (left > 0) host_.Idle();
  }
  Notify([](SessionObserver& o) { o.PauseEnded(); });
}

// ---- Observers, tests, steps ----

void Session::AddObserver(SessionObserver* observer) { observers_.push_back(observer); }

void Session::RemoveObserver(SessionObserver* observer) { std::erase(observers_, observer); }

bool Session::RunTest(const std::string& name, const std::function<Outcome()>& body) {
  if (testActive_) return false;
  testActive_ = true;
  keepReport_ = false;
  powerCycleFailure_.clear();
  reportCopied_ = false;
  stopNoted_ = false;
  stopStep_.clear();
  callLeftUp_ = false;
  connectCut_ = false;
  step_.clear();
  auto finish = [&](TestEnd how, Outcome outcome) {
    if (how == TestEnd::Done && host_.Terminated()) how = TestEnd::Stopped;
    if (how == TestEnd::Stopped) {
      NoteStop();
      HangUpAfterStop();
    }
    // A test that copied its report got to its end: Exit after that cut
    // nothing short. Before it, what the procedure concluded was judged on
    // waits that Exit ended, and would be wrong.
    if (how == TestEnd::Stopped && !reportCopied_)
      outcome = {OutcomeKind::Stopped, stopStep_.empty() ? "" : "during " + stopStep_};
    if (callLeftUp_) {
      outcome.headline += (outcome.headline.empty() ? "" : "; ") + std::string(kCallMayBeUp);
      host_.WarnAfterExit(kCallMayBeUp);
    }
    testActive_ = false;
    if (how != TestEnd::Done && keepReport_ && !reportCopied_) host_.KeepReport(how, log_);
    outcome.portLeftOpen = port_->Connected();
    lastOutcome_ = outcome;
    Notify([&](SessionObserver& o) { o.TestConcluded(name, outcome); });
    Notify([&](SessionObserver& o) { o.TestFinished(name, how); });
  };
  Notify([&](SessionObserver& o) { o.TestStarted(name); });
  Outcome concluded;
  try {
    concluded = body();
  } catch (const serial::EComPort& e) {
    finish(TestEnd::PortFailure, PortFailureOutcome(e));
    throw;
  } catch (const std::exception& e) {
    // A range error, or the like: the test could not go on.
    finish(TestEnd::Done, Outcome::Failed(e.what()));
    throw;
  } catch (...) {
    finish(TestEnd::Done, {});
    throw;
  }
  finish(TestEnd::Done, std::move(concluded));
  return true;
}

void Session::Step(const std::string& name) {
  NoteStop();  // a stop that came in the step that ends here
  step_ = name;
  Notify([&name](SessionObserver& o) { o.StepStarted(name); });
}

bool Session::StopCutsLines() const {
  return testActive_ && host_.Terminated() && !waitThroughExit_;
}

void Session::NoteStop() {
  if (stopNoted_ || !testActive_ || !host_.Terminated()) return;
  stopNoted_ = true;
  stopStep_ = step_;
}

void Session::HangUpAfterStop() {
  // A call left up costs money and blocks the far end.
  try {
    if (!port_->Connected()) return;
    const auto finish = FinishEvenAfterExit();
    if (connectCut_ && !port_->ReadRLSD()) {
      // A dial (or answer) still under way would connect once we are gone,
      // with nobody to hang up: any byte ends the attempt.
      connectCut_ = false;
      Step("Ending the call attempt after the stop");
      Write("\r");
      SendCommand("", 1000);
    }
    if (!port_->ReadRLSD()) return;
    Step("Hanging up after the stop");
    HangUp(*this);
    if (port_->ReadRLSD()) callLeftUp_ = true;
  } catch (const serial::EComPort&) {
    callLeftUp_ = true;  // the port failed: nobody knows whether the call is up
  }
}

void Session::KeepIdentity(const std::string& reply) { identity_ = IdentityFromReply(reply); }

// ---- The port and the lines ----

void Session::SetPort(int n) {
  if (n < 1 || n > 10) throw classlib::ERangeError();
  port_->SetPort(static_cast<serial::TPortType>(serial::COM1 + (n - 1)));
  portNumber_ = n;
}

void Session::OpenPort() {
  port_->Open();
  // What the port led to as it opened: the report names this device even
  // when the mapping has changed by the time it is saved.
  const platform::PortMappingInfo map = platform::PortMapping(portNumber_);
  openedPort_ = {portNumber_, map.device, platform::SourceName(map.source)};
  identity_.clear();
  query_.clear();
  NotifyProgramLines(true);
  if (observers_.empty()) return;
  // Where the modem's lines stand as the port opens; changes follow as events.
  const std::pair<ControlLine, bool (serial::TComPort::*)()> modemLines[] = {
      {ControlLine::CTS, &serial::TComPort::ReadCTS},
      {ControlLine::DSR, &serial::TComPort::ReadDSR},
      {ControlLine::CD, &serial::TComPort::ReadRLSD},
      {ControlLine::RI, &serial::TComPort::ReadRing}};
  for (const auto& [line, read] : modemLines) {
    const bool high = ((*port_).*read)();
    if (line == ControlLine::RI) ringShownHigh_ = high;
    Notify([line = line, high](SessionObserver& o) { o.LineChanged(line, high); });
  }
}

void Session::ClosePort() {
  const bool wasOpen = port_->Connected();
  port_->Close();
  if (!wasOpen) return;
  NotifyProgramLines(false);
  Notify([](SessionObserver& o) { o.PortClosed(); });
}

void Session::NotifyProgramLines(bool open) {
  const serial::TFlowControl& flow = port_->FlowControl();
  const bool dtr = open && flow.ControlDtr() != serial::dtrDisable;
  const bool rts = open && flow.ControlRts() != serial::rtsDisable;
  Notify([dtr, rts](SessionObserver& o) {
    o.LineChanged(ControlLine::DTR, dtr);
    o.LineChanged(ControlLine::RTS, rts);
  });
}

void Session::SetBaudRate(serial::TBaudRate rate) { port_->SetBaudRate(rate); }

bool Session::PortOpen() const { return port_->Connected(); }

bool Session::ReadCTS() { return port_->ReadCTS(); }

bool Session::ReadDSR() { return port_->ReadDSR(); }

bool Session::ReadCD() { return port_->ReadRLSD(); }

void Session::SetDtr(bool high) {
  port_->FlowControl().SetControlDtr(high ? serial::dtrEnable : serial::dtrDisable);
  if (port_->Connected())
    Notify([high](SessionObserver& o) { o.LineChanged(ControlLine::DTR, high); });
}

void Session::SetRts(bool high) {
  port_->FlowControl().SetControlRts(high ? serial::rtsEnable : serial::rtsDisable);
  if (port_->Connected())
    Notify([high](SessionObserver& o) { o.LineChanged(ControlLine::RTS, high); });
}

void Session::WatchLine(serial::TEvent event) {
  if (observers_.empty()) return;  // nobody watches: ask the device nothing more
  ControlLine line = ControlLine::CTS;
  bool (serial::TComPort::*read)() = &serial::TComPort::ReadCTS;
  switch (event) {
    case serial::evDSR:
      line = ControlLine::DSR, read = &serial::TComPort::ReadDSR;
      break;
    case serial::evRLSD:
      line = ControlLine::CD, read = &serial::TComPort::ReadRLSD;
      break;
    case serial::evRing:
      line = ControlLine::RI, read = &serial::TComPort::ReadRing;
      break;
    default:
      break;
  }
  bool high = false;
  try {
    high = ((*port_).*read)();
  } catch (const serial::EComPort&) {
    return;  // the failed device is reported by the running operation
  }
  if (line == ControlLine::RI) ringShownHigh_ = high;
  Notify([line, high](SessionObserver& o) { o.LineChanged(line, high); });
}

void Session::CheckRingEnded() {
  if (!ringShownHigh_ || observers_.empty() || !port_->Connected()) return;
  try {
    if (port_->ReadRing()) return;
  } catch (const serial::EComPort&) {
    return;
  }
  ringShownHigh_ = false;
  Notify([](SessionObserver& o) { o.LineChanged(ControlLine::RI, false); });
}

namespace {
// What a wait listens for, in the modem's own words.
std::string AwaitedText(ResponseFlag result) {
  switch (result) {
    case kConnect:
      return "CONNECT";
    case kRing:
      return "RING";
    case kNoCarrier:
      return "NO CARRIER";
    default:
      return "OK";
  }
}
}  // namespace

void Session::Write(const std::string& text) {
  port_->WriteText(text, true);
  // Whoever watches (status, timeline, progress) never sees a PIN.
  const std::string shown = platform::MaskSecrets(text);
  Notify([&shown](SessionObserver& o) { o.BytesWritten(shown); });
}

WaitResult Session::Snapshot(bool ok, WaitEnd how) const {
  return {ok,
          how,
          exchange_.Flags(),
          exchange_.ReplyText,
          std::string(exchange_.ReceiveBuffer()),
          progress_,
          progressAfterMs_};
}

WaitResult Session::RunWait(const WaitRule& rule, const std::string& command, unsigned timeoutMs,
                            bool keepConnect) {
  if (!rule.available) return Snapshot(false, WaitEnd::Result);  // not an operation of this program
  const bool connected = keepConnect && exchange_.GotConnect;
  exchange_.ClearFlags();
  exchange_.GotConnect = connected;
  timer_.SetEnabled(false);
  timer_.SetInterval(timeoutMs);
  timer_.SetEnabled(true);
  exchange_.ClearBuffer(options_.keepsReplyText);
  // What overflowed between waits belongs to no reply; a cut reply that no
  // line followed is said before this wait.
  port_->TakeReceiveOverflow();
  SayReplyCut();
  const bool writes =
      rule.write == WriteRule::Always || (rule.write == WriteRule::IfNotEmpty && !command.empty());
  if (writes) Write(command + "\r\n");
  Notify([&](SessionObserver& o) {
    o.WaitStarted({writes ? platform::MaskSecrets(command) : std::string(),
                   AwaitedText(rule.result), timeoutMs, failureExpected_});
  });
  WaitEnd how = WaitEnd::Result;
  // A dial's wait notes when the modem said why it did not connect.
  const bool connectWait = &rule == &options_.sendAndWaitConnect;
  if (!keepConnect) progress_ = CallProgress::None;
  const std::uint64_t startMs = platform::clock::NowMs();
  std::size_t scanned = 0;  // how much of the received text was looked at
  for (;;) {
    PumpAndSleep(10);
    if (connectWait && progress_ == CallProgress::None &&
        exchange_.ReceiveBuffer().size() != scanned) {
      scanned = exchange_.ReceiveBuffer().size();
      progress_ = FindCallProgress(exchange_.ReceiveBuffer(), NumericResults);
      progressAfterMs_ = static_cast<unsigned>(platform::clock::NowMs() - startMs);
    }
    if ((exchange_.Flags() & rule.endsOn) != 0) break;
    if (host_.Terminated() && (!waitThroughExit_ || host_.StopForced())) {
      how = WaitEnd::Exit;
      NoteStop();
      if (connectWait) connectCut_ = true;
      if (&rule == &options_.sendCommand && writes) cutReplyDueByMs_ = startMs + timeoutMs;
      break;
    }
    // A device that failed sends nothing more: waiting out the time-out
    // would report a silent modem instead of the lost port.
    port_->CheckDevice();
  }
  if ((exchange_.Flags() & rule.endsOn) == kTimedOut) how = WaitEnd::TimedOut;
  const unsigned flags = exchange_.Flags();
  Notify([how, flags](SessionObserver& o) { o.WaitEnded(how, flags); });
  const bool result = (exchange_.Flags() & rule.result) != 0;
  if (rule.pauseAfterMs > 0) Pause(rule.pauseAfterMs);
  WaitResult ended = Snapshot(result, how);
  // The port's queue overflowed: the bytes lost may have held the result,
  // so what the procedure concludes needs a word on it.
  ended.replyCut = port_->TakeReceiveOverflow();
  if (ended.replyCut) replyCutUnsaid_ = true;
  return ended;
}

void Session::SayReplyCut() {
  if (!replyCutUnsaid_) return;
  replyCutUnsaid_ = false;
  Log("The modem's reply was too long (over " + std::to_string(port_->ReadBufSize()) +
      " bytes) and was cut");
}

void Session::AwaitCutReply() {
  const std::uint64_t dueBy = std::exchange(cutReplyDueByMs_, 0);
  const std::uint64_t now = platform::clock::NowMs();
  if (dueBy <= now || !port_->Connected()) return;
  // Its reply may have come already: the flags keep what came since the cut.
  if ((exchange_.Flags() & (kOk | kError)) != 0) return;
  RunWait(options_.sendCommand, std::string(), static_cast<unsigned>(dueBy - now));
}

WaitResult Session::SendCommand(const std::string& command, unsigned timeoutMs) {
  return RunWait(options_.sendCommand, command, timeoutMs);
}

WaitResult Session::SendAndWaitConnect(const std::string& command) {
  return RunWait(options_.sendAndWaitConnect, command, options_.sendAndWaitConnect.timeoutMs);
}

WaitResult Session::WaitForLateConnect() {
  return RunWait(options_.sendAndWaitConnect, std::string(), options_.sendAndWaitConnect.timeoutMs,
                 true);
}

WaitResult Session::SendAndWaitRing(const std::string& command) {
  return RunWait(options_.sendAndWaitRing, command, options_.sendAndWaitRing.timeoutMs);
}

WaitResult Session::WaitForNoCarrier() {
  return RunWait(options_.waitForNoCarrier, std::string(), options_.waitForNoCarrier.timeoutMs);
}

// ---- Log and message levels ----

void Session::Log(const std::string& line) {
  if (StopCutsLines()) {
    NoteStop();
    return;
  }
  // A text with line breaks becomes several lines of the log.
  const int before = log_.Count();
  log_.Add(line);
  for (int i = before; i < log_.Count(); ++i) {
    Notify([&](SessionObserver& o) { o.LogLineAdded(log_[i]); });
  }
  // After the procedure's own line on a wait whose reply was cut.
  SayReplyCut();
}

void Session::LogPersons(const std::string& line) {
  if (StopCutsLines()) return;
  const int before = log_.Count();
  log_.AddTyped(line);
  for (int i = before; i < log_.Count(); ++i) {
    Notify([&](SessionObserver& o) { o.LogLineAdded(log_[i]); });
  }
}

void Session::ClearLog() {
  if (StopCutsLines()) return;  // the log as it stood at the stop is the report
  log_.Clear();
  Notify([](SessionObserver& o) { o.LogCleared(); });
}

void Session::LogEdited(const classlib::TStrings& shown) {
  std::vector<bool> typed(shown.Lines().size());
  for (std::size_t i = 0; i < typed.size(); ++i) typed[i] = shown.Typed(static_cast<int>(i));
  log_.EditedInBox(shown.Lines(), std::move(typed));
}

bool Session::LevelAtLeast(unsigned level) const {
  return !options_.hasMessageLevels || MessageLevel >= level;
}

void Session::LogAtLeast(unsigned level, const std::string& line) {
  if (LevelAtLeast(level)) Log(line);
}

void Session::LogBelow(unsigned level, const std::string& line) {
  if (options_.hasMessageLevels && MessageLevel < level) Log(line);
}

// ---- Line-change reports ----

void Session::ReportLine(const LineReport& report, bool (serial::TComPort::*read)(),
                         const char* raised, const char* lowered) {
  // The gate is tested before the line is read: a closed gate reads nothing.
  if (report.gated) {
    if (!lineReports_ || !LevelAtLeast(report.minLevel) || host_.Terminated()) return;
  }
  Log(((*port_).*read)() ? raised : lowered);
}

void Session::ComPortCTS(classlib::TObject*) {
  ReportLine(options_.cts, &serial::TComPort::ReadCTS, "CTS line raised", "CTS line lowered");
}

void Session::ComPortDSR(classlib::TObject*) {
  ReportLine(options_.dsr, &serial::TComPort::ReadDSR, "DSR line raised", "DSR line lowered");
}

void Session::ComPortRLSD(classlib::TObject*) {
  ReportLine(options_.rlsd, &serial::TComPort::ReadRLSD, "CD line raised", "CD line lowered");
}

void Session::ComPortRing(classlib::TObject*) {
  ReportLine(options_.ring, &serial::TComPort::ReadRing, "Ring line raised", "Ring line lowered");
}

WaitResult Session::DetectModem() {
  if (options_.detect.viaFlowControl) {
    SetRts(true);
  } else {
    port_->SwitchRts(true);
    Notify([](SessionObserver& o) { o.LineChanged(ControlLine::RTS, true); });
  }
  SetDtr(true);
  if (options_.detect.pauseMs > 0) Pause(options_.detect.pauseMs);
  LogAtLeast(level::Normal, "Detecting modem");
  return SendCommand("AT V1", 1500);
}

void Session::FinishReport() {
  host_.CopyReport(log_);
  // After a stop the test did not get to its end: the log copied is the one
  // that ended where the stop took effect.
  if (StopCutsLines()) return;
  reportCopied_ = true;
  Log("Test Finished, results copied to clipboard");
}

}  // namespace modem

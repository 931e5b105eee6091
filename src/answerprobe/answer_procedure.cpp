#include "answerprobe/answer_procedure.h"

#include <iterator>
#include <string>

#include "modem/call_control.h"
#include "modem/strings.h"

namespace answerprobe {

namespace {

enum class Dtr { High, Low };

struct ModeRow {
  const char* banner;
  Dtr dtr;         // held from before answering on
  bool ignoreDtr;  // asks for "AT &D0"
  bool sendsData;  // data while ringing and answering
};

constexpr ModeRow kModes[] = {
    {"Normal Test", Dtr::High, false, false},
    {"Sending Data on ring Test", Dtr::High, false, true},
    {"Answering with DTR low test", Dtr::Low, false, false},
    {"DTR Ignored Test", Dtr::Low, true, false},
};

/// A command of the test and the line it logs either way.
struct CommandRow {
  const char* command;
  unsigned timeoutMs;
  const char* okLine;
  const char* failLine;
  bool appendsReply = false;  // the OK line is followed by the reply text
};

constexpr CommandRow kReset{"AT Z", 2000, "Modem Reset", "Error Reseting modem!!"};
constexpr CommandRow kEchoOff{"AT E0", 1500, "E0, No echo, responded OK",
                              "E0, No Echo, not supported"};
constexpr CommandRow kIdentify{"AT I3", 1500, "I3 , ID string responded with ",
                               "I3 , ID string not supported", true};
constexpr CommandRow kIgnoreDtr{"AT &D0", 1500, "Ignore DTR command supported.",
                                "Modem did not support Ignore DTR (&D0) command, aborting "};
constexpr CommandRow kAutoAnswer{"AT S0=3", 2000, "Auto answer setting accepted, expected",
                                 "Auto answer setting not accepted, not expected."};

/// One signal's two lines at one stage; null: the signal is not read then.
struct SignalLines {
  const char* high;
  const char* low;
};
struct StageRow {
  SignalLines cd, dsr, cts;
};

constexpr StageRow kStages[] = {
    {{"Carrier Detect high before answering, not expected.",
      "Carrier Detect low before answering, expected."},
     {"DSR high before answering, expected.", "DSR low before answering, not expected."},
     {"CTS high before answering", "CTS low before answering "}},
    {{"Carrier Detect high after ring, not expected.", "Carrier Detect low after ring, expected."},
     {"DSR high after ring, expected.", "DSR low after ring, not expected."},
     {"CTS high after ring", "CTS low after ring"}},
    {{"Carrier Detect high after answering, expected.",
      "Carrier Detect low after answering, not expected."},
     {"DSR high after answering, expected.", "DSR low after answering, not expected."},
     {nullptr, nullptr}},
    {{"Carrier Detect high after hang up, not expected. Waiting 5 seconds",
      "Carrier Detect low after hang up, expected."},
     {"DSR high after hang up, expected.", "DSR low after hang up, not expected."},
     {nullptr, nullptr}},
};

/// The answer delays of mode 1, in menu order; the first adds no pause.
struct DelayRow {
  const char* line;
  unsigned pauseMs;
};

constexpr DelayRow kDelays[] = {
    {nullptr, 0},
    {"Waiting 3.5 seconds for phone to pick up", 3500},
    {"Waiting 6.5 seconds for phone to pick up", 6500},
    {"Waiting 10.5 seconds for phone to pick up", 10500},
    {"Waiting 15.5 seconds for phone to pick up", 15500},
};

constexpr int kDataMessages = 30;

}  // namespace

void AnswerProcedure::LineCheck(Stage stage) {
  const StageRow& row = kStages[static_cast<int>(stage)];
  const bool cd = s_.ReadCD();
  s_.Log(cd ? row.cd.high : row.cd.low);
  s_.Log(s_.ReadDSR() ? row.dsr.high : row.dsr.low);
  if (row.cts.high != nullptr) s_.Log(s_.ReadCTS() ? row.cts.high : row.cts.low);
  if (stage == Stage::AfterHangUp && cd) {
    s_.Pause(5000);
    s_.Log(s_.ReadCD() ? "Carrier Detect high after wait, not expected."
                       : "Carrier Detect low after wait, expected.");
  }
}

void AnswerProcedure::CopyReport() {
  s_.Log(kAnswerTestVersion);
  s_.FinishReport();
}

bool AnswerProcedure::End(const char* headline, modem::OutcomeKind kind) {
  ended_ = {kind, headline};
  return false;
}

modem::Outcome AnswerProcedure::Run(std::uint8_t mode) {
  if (mode >= std::size(kModes)) throw classlib::ERangeError();
  const ModeRow& how = kModes[mode];
  auto send = [this](const CommandRow& row) {
    modem::WaitResult r = s_.SendCommand(row.command, row.timeoutMs);
    if (!r) {
      s_.Log(row.failLine);
    } else {
      s_.Log(row.appendsReply ? row.okLine + r.replyText : std::string(row.okLine));
    }
    return r;
  };

  s_.KeepReportWhenCutShort();
  s_.ClearLog();
  if (!modem::EnsureDetected(s_)) return modem::NoModemOutcome(s_);
  s_.Log("");
  s_.OpenPort();  // at the speed of the last detection made
  s_.Log(how.banner);

  s_.Step("Reset");
  s_.Pause(100);
  s_.Log("");
  s_.Log("Modem Reseting");
  send(kReset);
  s_.Log("");
  s_.Pause(100);
  s_.Log("");
  send(kEchoOff);
  if (const modem::WaitResult id = send(kIdentify)) s_.KeepIdentity(id.replyText);

  s_.SetDtr(how.dtr == Dtr::High);
  // The port stays open with DTR low: the outcome says so.
  if (how.ignoreDtr) {
    // A refusal is the modem's answer; silence may only be DTR low (most
    // modems with &D2 take no command then).
    if (const modem::WaitResult d0 = send(kIgnoreDtr); !d0) {
      return modem::Outcome::Failed(
          d0.Got(modem::kError)
              ? "Modem did not support Ignore DTR (&D0), DTR left low"
              : "No reply to AT &D0 with DTR low: the modem may ignore commands while DTR is low");
    }
  }

  s_.Pause(100);
  LineCheck(Stage::BeforeAnswering);
  s_.Log("");
  send(kAutoAnswer);
  s_.Log("Check modem screen/led's for indication of auto answer mode");
  s_.Log("Waiting for connection (10 minute time out)");
  s_.Log("");
  s_.Step("Waiting for a call");

  const modem::WaitResult ring = s_.SendAndWaitRing("");
  if (ring) {
    s_.Log("Got RING message");
    if (how.sendsData) {
      if (s_.ReadCTS()) {
        s_.Log("Sending data message while ringing, this may stop phone answering.");
        s_.Write(kDataMessage);
      } else {
        s_.Log("Not sending data message, as CTS is low");
      }
    }
  } else {
    s_.Log("Did not get RING message");
    if (how.sendsData) {
      s_.Log("Test can not be completed");
      return modem::Outcome::Failed("Did not get RING message");
    }
  }

  if (how.sendsData) {
    if (!AnswerWhileSendingData()) return ended_;
  } else if (ring.Got(modem::kConnect) || s_.SendAndWaitConnect("")) {
    // CONNECT may already have ended the ring wait.
    s_.Log("Got Connect message");
  } else {
    s_.Log("Did not get connect message, aborting test");
    return modem::Outcome::Failed("Did not get connect message");
  }

  s_.Step("Greeting the caller");
  s_.Pause(1000);
  LineCheck(Stage::AfterAnswering);
  s_.Log("Sending Welcome String.");
  s_.Write(kGreeting);
  s_.Log("Wating for other modem to hang up");
  s_.Step("Waiting for the caller to hang up");
  const bool hungUp = s_.WaitForNoCarrier().ok;
  s_.Log(hungUp ? "Modem Hung Up" : "Modem did not hang up, or did not return no carrier");

  s_.Pause(1000);
  LineCheck(Stage::AfterHangUp);

  s_.Pause(3000);
  CopyReport();
  s_.ClosePort();
  return hungUp ? modem::Outcome::Passed("Answered the call, greeted the caller, saw the hang-up")
                : modem::Outcome::Failed("Modem did not hang up, or did not return no carrier");
}

bool AnswerProcedure::AnswerWhileSendingData() {
  LineCheck(Stage::AfterRing);
  if (!s_.SendAndWaitRing("")) {
    s_.Log("Did not get ring RING message 2, aborting test");
    return End("Did not get RING message 2");
  }
  s_.Log("Got RING message 2");

  for (std::size_t i = 0; i < std::size(kDelays); ++i) {
    if (!choices_.answerDelays[i] || kDelays[i].line == nullptr) continue;
    s_.Log(kDelays[i].line);
    s_.Pause(kDelays[i].pauseMs);
  }

  modem::WaitResult last;
  for (int n = 1; n <= kDataMessages; ++n) {
    s_.Pause(500);
    if (s_.ReadCTS()) {
      s_.Log("Sending data message while answering, answering may stop. Message " +
             modem::IntToText(n));
      s_.Write(kDataMessage);
    } else {
      s_.Log("Not send data message, as CTS is low");
    }
    // Each wait clears every flag first: only what this one sees decides the outcome.
    last = s_.SendCommand("", 500);
    if (!last.replyText.empty()) s_.Log("Other info " + modem::TextToHex(last.replyText));
    if (last.Got(modem::kConnect) || last.Got(modem::kNoCarrier) || last.Got(modem::kOk) ||
        s_.Terminated())
      break;
  }
  s_.Log("");
  s_.Log(last.Got(modem::kConnect) ? "Got Connected while sending data"
                                   : "Did not get connected while sending data");

  if (last.Got(modem::kNoCarrier)) {
    s_.Log("Got No Carrier while sending data");
    s_.Log("Got NO CARRIER message, confirm that the normal answer works then try test again.");
    s_.Log("  It is common to fail this test.");
    s_.Log("  Is &S5 supported? If not a CD (modem) to RTS (receiver) cable cable is needed");
    CopyReport();
    // Most modems end this mode so (its log says as much): it informs, it
    // does not fail the modem.
    return End("Got NO CARRIER while sending data", modem::OutcomeKind::Informational);
  }
  if (last.Got(modem::kOk)) s_.Log("Got OK message, modem returned to command mode");
  if (last.Got(modem::kRing)) {
    s_.Log("Got a ring");
    choices_.answersOnRing3 = false;
    s_.Log("Have configured system so that modem is known to connect on 4th ring");
    s_.Log("Aborting test, please retry it");
    return End("Modem answers on the 4th ring, please retry the test");
  }
  return true;
}

}  // namespace answerprobe

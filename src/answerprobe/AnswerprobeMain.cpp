#include "answerprobe/AnswerprobeMain.h"

#include <string>

#include "modem/Strings.h"

namespace answerprobe {

using classlib::Application;
using classlib::TObject;

namespace {

struct ModeRow {
  const char* banner;
  serial::TDtrFlowControl dtr;  // held from before answering on
  bool ignoreDtr;               // asks for "AT &D0"
  bool sendsData;               // data while ringing and answering
};

constexpr ModeRow kModes[] = {
    {"Normal Test", serial::dtrEnable, false, false},
    {"Sending Data on ring Test", serial::dtrEnable, false, true},
    {"Answering with DTR low test", serial::dtrDisable, false, false},
    {"DTR Ignored Test", serial::dtrDisable, true, false},
};

/// A command of the test and the line it logs either way.
struct CommandRow {
  const char* command;
  unsigned timeoutMs;
  const char* okLine;
  const char* failLine;
  bool appendsReply = false;  // the OK line is followed by ReplyText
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
  const char* name;
  const char* caption;
  const char* line;
  unsigned pauseMs;
};

constexpr DelayRow kDelays[] = {
    {"ModemTakes05secondstoanswerafterring", "Modem Takes 0.5 seconds to answer after ring",
     nullptr, 0},
    {"ModemTakes35secondstoanswerafterring", "Modem Takes 3.5 seconds to answer after ring",
     "Waiting 3.5 seconds for phone to pick up", 3500},
    {"ModemTakes65secondstoanswerafterring", "Modem Takes 6.5 seconds to answer after ring",
     "Waiting 6.5 seconds for phone to pick up", 6500},
    {"ModemTakes105secondstoanswerafterring", "Modem Takes 10.5 seconds to answer after ring",
     "Waiting 10.5 seconds for phone to pick up", 10500},
    {"ModemTakes155secondstoanswerafterring", "Modem Takes 15.5 seconds to answer after ring",
     "Waiting 15.5 seconds for phone to pick up", 15500},
};

constexpr int kDataMessages = 30;

}  // namespace

TMain_Form::TMain_Form() : modem::TModemForm(modem::Program::Answerprobe) {
  BuildMenu();
  FormCreate(this);
}

void TMain_Form::BuildMenu() {
  Menu.Name = "MainMenu1";
  File1 = Menu.Add("File1", "File");
  // The answer options are hidden: in use their defaults apply.
  ModemanswersonRing3 = File1->Add("ModemanswersonRing3", "Modem answers on Ring 3",
                                   [this](TObject* sender) { ModemanswersonRing3Click(sender); });
  ModemanswersonRing3->Visible = false;
  N1 = File1->Add("N1", "-");
  N1->Visible = false;
  for (std::size_t i = 0; i < delayItems_.size(); ++i) {
    delayItems_[i] = File1->Add(kDelays[i].name, kDelays[i].caption,
                                [this, i](TObject*) { SelectAnswerDelay(i); });
    delayItems_[i]->Visible = false;
  }
  ModemTakes05secondstoanswerafterring = delayItems_[0];
  ModemTakes35secondstoanswerafterring = delayItems_[1];
  ModemTakes65secondstoanswerafterring = delayItems_[2];
  ModemTakes105secondstoanswerafterring = delayItems_[3];
  ModemTakes155secondstoanswerafterring = delayItems_[4];
  ModemTakes05secondstoanswerafterring->Checked = true;
  // Drawn as a bullet; the handlers, not a menu group, keep the marks exclusive.
  ModemTakes105secondstoanswerafterring->RadioItem = true;
  N2 = File1->Add("N2", "-");
  Exit1 = File1->Add("Exit1", "E&xit", [this](TObject* sender) { Exit1Click(sender); });
  Exit1->ShortCut = "Alt+X";

  AddPortMenu(Menu);
  AddDetectMenu(Menu);

  Test1 = Menu.Add("Test1", "&Wait For Connection");
  Test1->ShortCut = "Ctrl+I";
  Normal1 = AddTestCommand(*Test1, "Normal1", "Normaly", "Answer test, normal",
                           [this](TObject* sender) { Normal1Click(sender); });
  SendDataWhileAnswering1 =
      AddTestCommand(*Test1, "SendDataWhileAnswering1", "Send Data While Answering",
                     "Answer test, sending data while answering",
                     [this](TObject* sender) { SendDataWhileAnswering1Click(sender); });
  AnswerwithLowDTR1 =
      AddTestCommand(*Test1, "AnswerwithLowDTR1", "Answer with Low DTR", "Answer test, DTR low",
                     [this](TObject* sender) { AnswerwithLowDTR1Click(sender); });
  AnswerWithDTRignored1 = AddTestCommand(
      *Test1, "AnswerWithDTRignored1", "Answer With DTR ignored", "Answer test, DTR ignored",
      [this](TObject* sender) { AnswerWithDTRignored1Click(sender); });

  Help1 = Menu.Add("Help1", "Help");
  About1 = Help1->Add("About1", "About");
  About1->Enabled = false;
}

void TMain_Form::FormCreate(TObject*) {}

void TMain_Form::ModemanswersonRing3Click(TObject*) {
  ModemanswersonRing3->Checked = !ModemanswersonRing3->Checked;
}

void TMain_Form::SelectAnswerDelay(std::size_t index) {
  for (std::size_t i = 0; i < delayItems_.size(); ++i) delayItems_[i]->Checked = i == index;
}

void TMain_Form::ModemTakes05secondstoanswerafterringClick(TObject*) { SelectAnswerDelay(0); }
void TMain_Form::ModemTakes35secondstoanswerafterringClick(TObject*) { SelectAnswerDelay(1); }
void TMain_Form::ModemTakes65secondstoanswerafterringClick(TObject*) { SelectAnswerDelay(2); }
void TMain_Form::ModemTakes105secondstoanswerafterringClick(TObject*) { SelectAnswerDelay(3); }
void TMain_Form::ModemTakes155secondstoanswerafterringClick(TObject*) { SelectAnswerDelay(4); }

void TMain_Form::Exit1Click(TObject*) { Application->Terminate(); }

void TMain_Form::Normal1Click(TObject*) { RunAnswerTest(kNormal); }
void TMain_Form::SendDataWhileAnswering1Click(TObject*) { RunAnswerTest(kSendDataWhileAnswering); }
void TMain_Form::AnswerwithLowDTR1Click(TObject*) { RunAnswerTest(kAnswerWithLowDtr); }
void TMain_Form::AnswerWithDTRignored1Click(TObject*) { RunAnswerTest(kAnswerWithDtrIgnored); }

void TMain_Form::LineCheck(Stage stage) {
  const StageRow& row = kStages[static_cast<int>(stage)];
  const bool cd = ComPort->ReadRLSD();
  Log(cd ? row.cd.high : row.cd.low);
  Log(ComPort->ReadDSR() ? row.dsr.high : row.dsr.low);
  if (row.cts.high != nullptr) Log(ComPort->ReadCTS() ? row.cts.high : row.cts.low);
  if (stage == Stage::AfterHangUp && cd) {
    Pause(5000);
    Log(ComPort->ReadRLSD() ? "Carrier Detect high after wait, not expected."
                            : "Carrier Detect low after wait, expected.");
  }
}

void TMain_Form::CopyReport() {
  Log(kAnswerTestVersion);
  Output_Memo.SelectAll();
  Output_Memo.CopyToClipboard();
  Log("Test Finished, results copied to clipboard");
}

void TMain_Form::RunAnswerTest(std::uint8_t mode) {
  if (mode >= std::size(kModes)) throw classlib::ERangeError();
  const ModeRow& how = kModes[mode];
  auto send = [this](const CommandRow& row) {
    const bool ok = SendCommand(row.command, row.timeoutMs);
    if (!ok) {
      Log(row.failLine);
    } else {
      Log(row.appendsReply ? row.okLine + ReplyText : std::string(row.okLine));
    }
    return ok;
  };

  ClearLog();
  if (!ModemDetected()) {
    N192001Click(this);
    if (!ModemDetected()) {
      Log("No Modem detected stopping test");
      return;
    }
  }
  Log("");
  OpenPort();  // at the speed of the last detection made
  Log(how.banner);

  Step("Reset");
  Pause(100);
  Log("");
  Log("Modem Reseting");
  send(kReset);
  Log("");
  Pause(100);
  Log("");
  send(kEchoOff);
  send(kIdentify);

  SetDtr(how.dtr != serial::dtrDisable);
  if (how.ignoreDtr && !send(kIgnoreDtr)) return;

  Pause(100);
  LineCheck(Stage::BeforeAnswering);
  Log("");
  send(kAutoAnswer);
  Log("Check modem screen/led's for indication of auto answer mode");
  Log("Waiting for connection (10 minute time out)");
  Log("");
  Step("Waiting for a call");

  if (SendAndWaitRing("")) {
    Log("Got RING message");
    if (how.sendsData) {
      if (ComPort->ReadCTS()) {
        Log("Sending data message while ringing, this may stop phone answering.");
        ComPort->WriteText(kDataMessage, true);
      } else {
        Log("Not sending data message, as CTS is low");
      }
    }
  } else {
    Log("Did not get RING message");
    if (how.sendsData) {
      Log("Test can not be completed");
      return;
    }
  }

  if (how.sendsData) {
    if (!AnswerWhileSendingData()) return;
  } else if (GotConnect || SendAndWaitConnect("")) {
    // CONNECT may already have ended the ring wait.
    Log("Got Connect message");
  } else {
    Log("Did not get connect message, aborting test");
    return;
  }

  Step("Greeting the caller");
  Pause(1000);
  LineCheck(Stage::AfterAnswering);
  Log("Sending Welcome String.");
  ComPort->WriteText(kGreeting, true);
  Log("Wating for other modem to hang up");
  Step("Waiting for the caller to hang up");
  Log(WaitForNoCarrier() ? "Modem Hung Up" : "Modem did not hang up, or did not return no carrier");

  Pause(1000);
  LineCheck(Stage::AfterHangUp);

  Pause(3000);
  CopyReport();
  ClosePort();
}

bool TMain_Form::AnswerWhileSendingData() {
  LineCheck(Stage::AfterRing);
  if (!SendAndWaitRing("")) {
    Log("Did not get ring RING message 2, aborting test");
    return false;
  }
  Log("Got RING message 2");

  for (std::size_t i = 0; i < delayItems_.size(); ++i) {
    if (!delayItems_[i]->Checked || kDelays[i].line == nullptr) continue;
    Log(kDelays[i].line);
    Pause(kDelays[i].pauseMs);
  }

  for (int n = 1; n <= kDataMessages; ++n) {
    Pause(500);
    if (ComPort->ReadCTS()) {
      Log("Sending data message while answering, answering may stop. Message " +
          modem::IntToText(n));
      ComPort->WriteText(kDataMessage, true);
    } else {
      Log("Not send data message, as CTS is low");
    }
    // Clears every flag first: only what this wait sees decides the outcome.
    SendCommand("", 500);
    if (!ReplyText.empty()) Log("Other info " + modem::TextToHex(ReplyText));
    if (GotConnect || GotNoCarrier || GotOk || Application->Terminated()) break;
  }
  Log("");
  Log(GotConnect ? "Got Connected while sending data" : "Did not get connected while sending data");

  if (GotNoCarrier) {
    Log("Got No Carrier while sending data");
    Log("Got NO CARRIER message, confirm that the normal answer works then try test again.");
    Log("  It is common to fail this test.");
    Log("  Is &S5 supported? If not a CD (modem) to RTS (receiver) cable cable is needed");
    CopyReport();
    return false;
  }
  if (GotOk) Log("Got OK message, modem returned to command mode");
  if (GotRing) {
    Log("Got a ring");
    ModemanswersonRing3->Checked = false;
    Log("Have configured system so that modem is known to connect on 4th ring");
    Log("Aborting test, please retry it");
    return false;
  }
  return true;
}

}  // namespace answerprobe

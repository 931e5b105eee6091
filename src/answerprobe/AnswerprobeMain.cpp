#include "answerprobe/AnswerprobeMain.h"

#include <string>

#include "modem/MenuTable.h"
#include "modem/Strings.h"
#include "timeline/SaveTimelineMenu.h"

namespace answerprobe {

using classlib::Application;
using classlib::TMenuItem;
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

TMain_Form::TMain_Form() : modem::TModemForm(modem::Program::Answerprobe) {
  BuildMenu();
  FormCreate(this);
}

void TMain_Form::BuildMenu() {
  using Row = modem::MenuRow<TMain_Form>;
  using modem::MenuPart;
  // The answer options are hidden: in use their defaults apply. The delays'
  // marks are kept exclusive by their handlers, not by a menu group; one is
  // drawn as a bullet.
  auto delay = [](const char* name, const char* caption, TMenuItem* TMain_Form::*field,
                  void (TMain_Form::*onClick)(TObject*), bool checked, bool radio) {
    return Row{.depth = 1,
               .name = name,
               .caption = caption,
               .field = field,
               .onClick = onClick,
               .visible = false,
               .checked = checked,
               .radio = radio};
  };
  modem::BuildMenu<TMain_Form>(
      *this,
      {
          Row{.name = "File1", .caption = "File", .field = &TMain_Form::File1},
          Row{.depth = 1,
              .name = "ModemanswersonRing3",
              .caption = "Modem answers on Ring 3",
              .field = &TMain_Form::ModemanswersonRing3,
              .onClick = &TMain_Form::ModemanswersonRing3Click,
              .visible = false},
          Row{.depth = 1, .name = "N1", .caption = "-", .field = &TMain_Form::N1, .visible = false},
          delay("ModemTakes05secondstoanswerafterring",
                "Modem Takes 0.5 seconds to answer after ring",
                &TMain_Form::ModemTakes05secondstoanswerafterring,
                &TMain_Form::ModemTakes05secondstoanswerafterringClick, true, false),
          delay("ModemTakes35secondstoanswerafterring",
                "Modem Takes 3.5 seconds to answer after ring",
                &TMain_Form::ModemTakes35secondstoanswerafterring,
                &TMain_Form::ModemTakes35secondstoanswerafterringClick, false, false),
          delay("ModemTakes65secondstoanswerafterring",
                "Modem Takes 6.5 seconds to answer after ring",
                &TMain_Form::ModemTakes65secondstoanswerafterring,
                &TMain_Form::ModemTakes65secondstoanswerafterringClick, false, false),
          delay("ModemTakes105secondstoanswerafterring",
                "Modem Takes 10.5 seconds to answer after ring",
                &TMain_Form::ModemTakes105secondstoanswerafterring,
                &TMain_Form::ModemTakes105secondstoanswerafterringClick, false, true),
          delay("ModemTakes155secondstoanswerafterring",
                "Modem Takes 15.5 seconds to answer after ring",
                &TMain_Form::ModemTakes155secondstoanswerafterring,
                &TMain_Form::ModemTakes155secondstoanswerafterringClick, false, false),
          Row{.depth = 1, .name = "N2", .caption = "-", .field = &TMain_Form::N2},
          Row{.depth = 1,
              .part = MenuPart::Added,
              .add = &timeline::AddSaveTimelineItem<TMain_Form>},
          Row{.depth = 1,
              .name = "Exit1",
              .caption = "E&xit",
              .field = &TMain_Form::Exit1,
              .onClick = &TMain_Form::Exit1Click,
              .shortCut = "Alt+X"},
          Row{.part = MenuPart::PortMenu},
          Row{.part = MenuPart::DetectMenu},
          Row{.name = "Test1",
              .caption = "&Wait For Connection",
              .field = &TMain_Form::Test1,
              .shortCut = "Ctrl+I"},
          Row{.depth = 1,
              .name = "Normal1",
              .caption = "Normaly",
              .field = &TMain_Form::Normal1,
              .onClick = &TMain_Form::Normal1Click,
              .test = "Answer test, normal"},
          Row{.depth = 1,
              .name = "SendDataWhileAnswering1",
              .caption = "Send Data While Answering",
              .field = &TMain_Form::SendDataWhileAnswering1,
              .onClick = &TMain_Form::SendDataWhileAnswering1Click,
              .test = "Answer test, sending data while answering"},
          Row{.depth = 1,
              .name = "AnswerwithLowDTR1",
              .caption = "Answer with Low DTR",
              .field = &TMain_Form::AnswerwithLowDTR1,
              .onClick = &TMain_Form::AnswerwithLowDTR1Click,
              .test = "Answer test, DTR low"},
          Row{.depth = 1,
              .name = "AnswerWithDTRignored1",
              .caption = "Answer With DTR ignored",
              .field = &TMain_Form::AnswerWithDTRignored1,
              .onClick = &TMain_Form::AnswerWithDTRignored1Click,
              .test = "Answer test, DTR ignored"},
          Row{.name = "Help1", .caption = "Help", .field = &TMain_Form::Help1},
          Row{.depth = 1,
              .name = "About1",
              .caption = "About",
              .field = &TMain_Form::About1,
              .enabled = false},
      });
  delayItems_ = {ModemTakes05secondstoanswerafterring, ModemTakes35secondstoanswerafterring,
                 ModemTakes65secondstoanswerafterring, ModemTakes105secondstoanswerafterring,
                 ModemTakes155secondstoanswerafterring};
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
  FinishReport();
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
  if (!EnsureDetected()) return;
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

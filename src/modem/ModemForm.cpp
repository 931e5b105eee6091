#include "modem/ModemForm.h"

#include "platform/win32.h"

namespace modem {

using classlib::Application;

TModemForm::TModemForm(Program program)
    : ExchangeState(ProgramOptions::For(program).recognisesRing), options_(ProgramOptions::For(program)) {
  Output_Memo.Name = "Output_Memo";
  ComPort = std::make_unique<serial::TComPort>(this, options_.portMessages);
  // The settings every window stores for its port.
  ComPort->SetBaudRate(serial::br9600);
  ComPort->SetPort(serial::COM1);
  ComPort->SetStopBits(serial::sbOneStopBit);
  ComPort->SetDataBits(serial::dbEight);
  ComPort->SetEvents(serial::TEvents::All());
  ComPort->SetWriteBufSize(1024);
  ComPort->SetReadBufSize(1024);
  ComPort->FlowControl().SetControlDtr(serial::dtrEnable);
  ComPort->FlowControl().SetControlRts(serial::rtsEnable);
  ComPort->Timeouts().SetReadInterval(-1);
  ComPort->Timeouts().SetWriteTotalMultiplier(100);
  ComPort->Timeouts().SetWriteTotalConstant(1000);
  ComPort->SetSyncMethod(serial::smSynchronize);
  ComPort->OnRxChar = [this](classlib::TObject* sender, int inQue) { ComPortRxChar(sender, inQue); };

  Timer.SetEnabled(false);
  Timer.SetInterval(1500);
  Timer.OnTimer = [this](classlib::TObject* sender) { TimerTimer(sender); };
}

TModemForm::~TModemForm() = default;

void TModemForm::ComPortRxChar(classlib::TObject*, int InQue) {
  if (InQue == 0) return;
  std::string bytes;
  const int n = ComPort->ReadText(bytes, InQue, true);
  Receive(std::string_view(bytes).substr(0, n > 0 ? static_cast<std::size_t>(n) : 0));
}

void TModemForm::TimerTimer(classlib::TObject*) {
  Timer.SetEnabled(false);
  TimedOut = true;
}

void TModemForm::Pause(unsigned milliseconds) {
  Application->ProcessMessages();
  win::Sleep(milliseconds);
  Application->ProcessMessages();
}

bool TModemForm::RunWait(const WaitRule& rule, const std::string& command, unsigned timeoutMs) {
  if (!rule.available) return false;  // not an operation of this program
  ClearFlags();
  Timer.SetEnabled(false);
  Timer.SetInterval(timeoutMs);
  Timer.SetEnabled(true);
  ClearBuffer(options_.keepsReplyText);
  if (rule.write == WriteRule::Always || (rule.write == WriteRule::IfNotEmpty && !command.empty())) {
    ComPort->WriteText(command + "\r\n", true);
  }
  for (;;) {
    Pause(10);
    if ((Flags() & rule.endsOn) != 0 || Application->Terminated()) break;
  }
  const bool result = (Flags() & rule.result) != 0;
  if (rule.pauseAfterMs > 0) Pause(rule.pauseAfterMs);
  return result;
}

bool TModemForm::SendCommand(const std::string& command, unsigned timeoutMs) {
  return RunWait(options_.sendCommand, command, timeoutMs);
}

bool TModemForm::SendAndWaitConnect(const std::string& command) {
  return RunWait(options_.sendAndWaitConnect, command, options_.sendAndWaitConnect.timeoutMs);
}

bool TModemForm::SendAndWaitRing(const std::string& command) {
  return RunWait(options_.sendAndWaitRing, command, options_.sendAndWaitRing.timeoutMs);
}

bool TModemForm::WaitForNoCarrier() {
  return RunWait(options_.waitForNoCarrier, std::string(), options_.waitForNoCarrier.timeoutMs);
}

}  // namespace modem

// The main window's part that all three programs share: the port, the
// time-out timer, the log box and the command exchange.
//
// Every wait runs on the main thread and keeps the window alive: it polls
// with Pause (process messages, sleep 10 ms, process messages), and the port's
// receive events and the timer are handled inside those message steps. A menu
// command chosen during a wait runs nested in it. Exit (Terminated) ends every
// wait at its next poll.
#pragma once

#include <memory>
#include <string>

#include "classlib/classlib.h"
#include "modem/Exchange.h"
#include "modem/ProgramOptions.h"
#include "serial/Comms.h"

namespace modem {

class TModemForm : public classlib::TForm, public ExchangeState {
 public:
  explicit TModemForm(Program program);
  ~TModemForm() override;

  const ProgramOptions& Options() const { return options_; }

  std::unique_ptr<serial::TComPort> ComPort;
  classlib::TTimer Timer;
  classlib::TMemo Output_Memo;

  /// The port's receive event: reads InQue bytes and recognises results.
  void ComPortRxChar(classlib::TObject* Sender, int InQue);
  /// The time-out expired (once per arming).
  void TimerTimer(classlib::TObject* Sender);
  /// Handle pending messages, sleep, handle pending messages again.
  void Pause(unsigned milliseconds);

  /// Writes `command` (if not empty) and waits for "OK" or "ERROR".
  bool SendCommand(const std::string& command, unsigned timeoutMs);
  /// Writes a dial or answer command and waits for the connection.
  bool SendAndWaitConnect(const std::string& command);
  /// Writes `command` (if not empty) and waits for a ring (answering program).
  bool SendAndWaitRing(const std::string& command);
  /// Waits for the far end to hang up (answering program).
  bool WaitForNoCarrier();

 private:
  bool RunWait(const WaitRule& rule, const std::string& command, unsigned timeoutMs);

  const ProgramOptions& options_;
};

}  // namespace modem

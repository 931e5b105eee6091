// The three programs' differences in the command exchange, as one table.
// How each program's window looks is the window library's (forms/window_design.h).
#pragma once

#include <string>

#include "classlib/controls.h"
#include "modem/exchange.h"
#include "modem/log_level.h"
#include "serial/comms.h"

namespace modem {

enum class Program { Lineprobe, Answerprobe, Callprobe };

/// When a wait writes its command.
enum class WriteRule {
  Never,       // writes nothing
  IfNotEmpty,  // command + "\r\n" when the command is not empty
  Always,      // command + "\r\n" always ("\r\n" alone for an empty command)
};

/// One wait operation of one program.
struct WaitRule {
  bool available;      // the program has this operation
  unsigned timeoutMs;  // 0: the caller gives it
  WriteRule write;
  unsigned endsOn;        // ResponseFlag bits that end the wait
  ResponseFlag result;    // the flag returned
  unsigned pauseAfterMs;  // Pause after the polling ends
};

/// One line-change handler of one program.
struct LineReport {
  bool wired;         // the handler sits in the port's slot
  bool gated;         // reported only while TestRunning, at minLevel or above, not quitting
  unsigned minLevel;  // a level:: value
};

/// How DetectModem raises the lines.
struct DetectRule {
  bool viaFlowControl;  // RTS through FlowControl.ControlRts (else SwitchRts, setting untouched)
  unsigned pauseMs;     // Pause after raising the lines (0: none)
};

/// The differences of DialServer and HangUp.
struct CallRule {
  bool initsPhone;          // "Initing Phone", reset, "Dialing " + number before dialling
  bool reportsAllLines;     // CD, CTS, DSR and the settings before dialling (else CD only)
  const char* resetNextel;  // reset command with the Nextel Phone mark
  const char* resetPlain;   // and without
  unsigned initResetMs;     // time-out of the reset before dialling
  const char* noCarrierText;
  const char* errorText;
  const char* timedOutText;
  unsigned quietWaitMs;  // quiet wait before "AT H0" (0: none)
  bool dtrFallback;      // carrier still up after "AT H0": drop DTR for a second
};

struct ProgramOptions {
  Program program;
  const char* name;
  bool recognisesRing;                 // "RING\r\n" is a result text
  bool keepsReplyText;                 // waits empty ReplyText (nobody reads it otherwise)
  serial::TComPortTexts portMessages;  // the port's failure texts as this program words them
  WaitRule sendCommand, sendAndWaitConnect, sendAndWaitRing, waitForNoCarrier;
  bool hasMessageLevels;  // without levels every line is logged
  const char* defaultPhoneNumber;
  LineReport cts, dsr, rlsd, ring;
  DetectRule detect;
  CallRule call;

  static const ProgramOptions& For(Program program);
};

}  // namespace modem

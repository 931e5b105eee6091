// The three programs' differences in the command exchange, as one table.
#pragma once

#include <string>

#include "modem/Exchange.h"
#include "serial/Comms.h"

namespace modem {

enum class Program { Lineprobe, Answerprobe, Callprobe };

/// When a wait writes its command.
enum class WriteRule {
  Never,          // writes nothing
  IfNotEmpty,     // command + "\r\n" when the command is not empty
  Always,         // command + "\r\n" always ("\r\n" alone for an empty command)
};

/// One wait operation of one program.
struct WaitRule {
  bool available;             // the program has this operation
  unsigned timeoutMs;         // 0: the caller gives it
  WriteRule write;
  unsigned endsOn;            // ResponseFlag bits that end the wait
  ResponseFlag result;        // the flag returned
  unsigned pauseAfterMs;      // Pause after the polling ends
};

struct ProgramOptions {
  Program program;
  const char* name;
  bool recognisesRing;        // "RING\r\n" is a result text
  bool keepsReplyText;        // waits empty ReplyText (nobody reads it otherwise)
  serial::TComPortMessages portMessages;
  WaitRule sendCommand, sendAndWaitConnect, sendAndWaitRing, waitForNoCarrier;

  static const ProgramOptions& For(Program program);
};

}  // namespace modem

// Watching a test as it runs, without taking part in it.
//
// How this works: the modem operations tell every registered observer what
// they are doing: a test starting, finishing and how it came out, the named steps of a
// procedure, each wait for the modem (what it waits for, its time-out, how
// it ended), every byte written to the modem, each pause (and whether it handles messages
// meanwhile), every control-line change whichever side made it, and every log line. All calls come
// on the thread that runs the test (the main thread), in order, and an observer changes nothing: a
// status bar, a progress line, a timeline picture and the tests all read the same events.
#pragma once

#include <string>
#include <string_view>

#include "modem/outcome.h"

namespace modem {

struct DataFrameEvent;
struct DataLinkFindings;

/// How a test ended.
enum class TestEnd {
  Done,         // ran to its end, or stopped itself because it could not go on
  Stopped,      // Exit (or a stop signal) cut it short
  PortFailure,  // the port failed; its error is on its way to the person
};

/// How a wait for the modem ended.
enum class WaitEnd {
  Result,    // a result text that ends this wait arrived
  TimedOut,  // its time-out expired
  Exit,      // Exit ended it early
};

/// The control lines: the program sets DTR and RTS, the modem the others.
enum class ControlLine { DTR, RTS, CTS, DSR, CD, RI };

/// One wait for the modem.
struct WaitInfo {
  std::string command;  // the command written as the wait began ("" when none)
  std::string awaited;  // what it waits for, in the modem's words: "OK", "CONNECT", ...
  unsigned timeoutMs;
  /// The test expects this wait to fail (a dial with DTR low): a time-out
  /// is what it wants to see, not an alarm.
  bool failureExpected = false;
};

/// Every member has an empty default: an observer takes what it needs.
class SessionObserver {
 public:
  virtual ~SessionObserver() = default;
  virtual void TestStarted(const std::string& /*name*/) {}
  /// How the test came out, just before TestFinished (once per test).
  virtual void TestConcluded(const std::string& /*name*/, const Outcome& /*outcome*/) {}
  virtual void TestFinished(const std::string& /*name*/, TestEnd /*how*/) {}
  /// A named step of the running procedure begins ("Dial with RTS low").
  virtual void StepStarted(const std::string& /*name*/) {}
  /// `bytes` were written to the modem, as they went: a wait's command with
  /// its line end (before WaitStarted), "+++", the answering side's texts.
  virtual void BytesWritten(const std::string& /*bytes*/) {}
  /// Bytes the modem sent, as they came (the terminal shows them raw).
  virtual void BytesReceived(std::string_view /*bytes*/) {}
  virtual void WaitStarted(const WaitInfo& /*wait*/) {}
  /// `flags`: the ResponseFlag bits set when the wait ended.
  virtual void WaitEnded(WaitEnd /*how*/, unsigned /*flags*/) {}
  /// `handlesMessages`: false for the sleeps during which the window
  /// handles nothing (the guard time before "+++", the connect pause).
  virtual void PauseStarted(unsigned /*ms*/, bool /*handlesMessages*/) {}
  virtual void PauseEnded() {}
  virtual void LineChanged(ControlLine /*line*/, bool /*high*/) {}
  /// The port was closed: from now on nothing tells where the modem's lines
  /// stand (after DTR and RTS were reported low).
  virtual void PortClosed() {}
  virtual void LogLineAdded(const std::string& /*line*/) {}
  virtual void LogCleared() {}
  /// A data test's frame went out, or its echo was judged (modem/data_findings.h).
  virtual void DataFrameSeen(const DataFrameEvent& /*event*/) {}
  /// A data test's findings, once, before it concludes.
  virtual void DataTestMeasured(const DataLinkFindings& /*findings*/) {}
};

/// The names used in status texts: "DTR", "RTS", "CTS", "DSR", "CD", "RI".
const char* ControlLineName(ControlLine line);

}  // namespace modem

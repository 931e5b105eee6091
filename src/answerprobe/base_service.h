// The base service: Modem Answer as the test answering system that the
// tester's Rover test and the dialler call, for a technician who has a base
// modem but no answering number to dial.
//
// How this works: the modem is made ready (reset, echo off, answer on the
// third ring), then each call in turn is answered by the modem itself,
// greeted with "Welcome" a second after CONNECT and followed until the
// caller hangs up; then the modem is made ready again for the next call.
// Every call is a few log lines of its own and counts as served (answered,
// greeted, the caller hung up) or failed (no CONNECT, the line dropped, no
// hang-up seen). It runs until Exit or a port failure, or until the modem
// refuses to answer on ring 3; the report is copied as it ends.
//
// A carrier lost without "NO CARRIER" shows when the hang-up wait's time-out
// is up (a minute), as the waits end on the modem's results only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "modem/outcome.h"
#include "modem/session.h"

namespace answerprobe {

/// The name the service runs under (its status, its outcome line).
inline constexpr const char* kBaseServiceTest = "Base service";

/// The calls the service has had so far.
struct CallTally {
  unsigned served = 0;
  unsigned failed = 0;
};

/// "3 calls served, 0 failed" ("1 call served, ...").
std::string TallyText(const CallTally& tally);

/// "CONNECT 9600" from what followed "CONNECT" (" 9600\r\n..."): the result
/// line as the modem gave it, without the line end.
std::string ConnectLine(std::string_view afterConnect);

/// "10:04:05": the local time of day now.
std::string LocalTimeOfDay();

class BaseService {
 public:
  /// `timeOfDay` gives the time a call's first line shows; `tallied` hears
  /// the counts after every call (a window shows them).
  BaseService(modem::Session& session, std::function<std::string()> timeOfDay,
              std::function<void(const CallTally&)> tallied)
      : s_(session), timeOfDay_(std::move(timeOfDay)), tallied_(std::move(tallied)) {}

  /// Serves calls until Exit, a port failure (serial::EComPort, uncaught) or
  /// a modem that will not answer on ring 3. Passed when at least one call
  /// was served and none failed; the headline gives the counts.
  modem::Outcome Run();

 private:
  /// How a call that was answered ended.
  enum class CallEnd { HungUp, Dropped, NoHangUp, Stopped };

  /// How making the modem ready ended.
  enum class Readiness { Ready, Refused, Stopped, CallerConnected };
  /// Reset, echo off, answer on ring 3. A caller may ring or connect while
  /// these commands run: a RING is no refusal (the command's reply is still
  /// waited for), and a CONNECT is a call to serve at once.
  Readiness MakeReady();
  /// The call `n` has rung (or connected): answers, greets and follows it.
  /// `connected`: CONNECT already ended the wait for the ring.
  void ServeCall(unsigned n, bool connected);
  /// Waits for the caller to hang up; `connectedAtMs` on the platform clock.
  CallEnd FollowCall(unsigned n, std::uint64_t connectedAtMs);
  void Count(bool served);

  /// "CTS high, DSR high, CD high".
  std::string LinesText();

  modem::Session& s_;
  std::function<std::string()> timeOfDay_;
  std::function<void(const CallTally&)> tallied_;
  CallTally tally_;
};

}  // namespace answerprobe

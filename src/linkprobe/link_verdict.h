// The link verdict: for each dial of the rover, what the base made of it.
//
// How this works: the rover's dials are the waits whose command starts with
// "ATD", each with the step it belongs to and when it began; the base's
// events are when it heard a ring (RING, or RI raised), when it answered
// (CONNECT) and when it wrote its greeting. A base event belongs to the dial
// that began last before it: the greeting follows the rover's CONNECT by a
// second, so it falls after that dial's wait but before the next dial.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "modem/outcome.h"
#include "modem/session_observer.h"

namespace linkprobe {

struct RoverDial {
  std::string step;  // "Dial test", "Dial with DTR low", ...
  std::uint64_t startMs;
  bool stopped = false;  // a stop ended its wait: no evidence about the base
  /// The base's own counts of a data test over this call (its DONE line),
  /// when the rover ran one and the base answered it.
  std::optional<std::uint64_t> baseReceived = {}, baseEchoed = {};
};

struct BaseEvents {
  std::vector<std::uint64_t> rings, answers, greetings;
};

/// When the base's port failed, and its message: a dial after that says
/// nothing about the base's modem.
struct BasePortFailure {
  std::uint64_t atMs = 0;
  std::string message;
};

/// What the base did during one dial.
struct DialFinding {
  bool rang = false;
  bool answered = false;
  bool greeted = false;
  bool portFailed = false;  // the base's port failed before the next dial
};

/// The finding of each dial, in order.
std::vector<DialFinding> MatchDials(const std::vector<RoverDial>& dials, const BaseEvents& base,
                                    const std::optional<BasePortFailure>& portFailure = {});

/// "Dial 1 (Dial test): base rang, answered, greeted"; a dial the base
/// never heard reads "base never rang", one it did not pick up "base rang,
/// did not answer", one a stop cut "stopped". A data test over the call adds
/// the base's own counts: "; the base received 4200 bytes and echoed 4200".
std::string DialLine(unsigned n, const RoverDial& dial, const DialFinding& finding);

/// "Rover Test: Passed - Modem can be used with a 37779 cable and 5700": the
/// test's outcome as the report's verdict opens with it (plain text, as the
/// log's lines are).
std::string OutcomeLine(const std::string& test, const modem::Outcome& outcome);

/// The verdict's lines: how many dials the base answered ("The base
/// answered 7 of 9 dials", the dials a stop cut left out), then the
/// base's port failure if it failed, then one line per dial.
std::vector<std::string> LinkVerdict(const std::vector<RoverDial>& dials, const BaseEvents& base,
                                     const std::optional<BasePortFailure>& portFailure = {});

/// Hears the rover's dials (main thread).
class DialWatch : public modem::SessionObserver {
 public:
  DialWatch(std::uint64_t (*nowMs)()) : nowMs_(nowMs) {}
  void Clear() { dials_.clear(); }
  const std::vector<RoverDial>& Dials() const { return dials_; }

  void StepStarted(const std::string& name) override { step_ = name; }
  void WaitStarted(const modem::WaitInfo& wait) override;
  void WaitEnded(modem::WaitEnd how, unsigned flags) override;
  void DataTestMeasured(const modem::DataLinkFindings& findings) override;

 private:
  std::uint64_t (*nowMs_)();
  bool inDial_ = false;  // the wait under way is the last dial's
  std::string step_;
  std::vector<RoverDial> dials_;
};

/// Hears the base's rings, answers and greetings (on the base's thread; read
/// from any thread).
class BaseWatch : public modem::SessionObserver {
 public:
  BaseWatch(std::uint64_t (*nowMs)()) : nowMs_(nowMs) {}
  BaseEvents Events() const;
  void Clear();

  void WaitEnded(modem::WaitEnd how, unsigned flags) override;
  void LineChanged(modem::ControlLine line, bool high) override;
  void BytesWritten(const std::string& bytes) override;

 private:
  std::uint64_t (*nowMs_)();
  mutable std::mutex mu_;
  BaseEvents events_;
};

}  // namespace linkprobe

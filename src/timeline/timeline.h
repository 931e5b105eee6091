// One test run as a picture's raw material: the six control lines as
// changes over time, the commands and results of the command lane, the waits
// and the named steps. Times are milliseconds from the start of the run.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "modem/outcome.h"

namespace timeline {

/// The lanes in drawing order: DTR and RTS (set by the program), then CTS,
/// DSR, CD and RI (reported by the modem) — the order of modem::ControlLine.
inline constexpr std::size_t kLaneCount = 6;

struct Change {
  std::uint64_t ms = 0;
  bool high = false;
};

struct Lane {
  std::string name;
  std::optional<bool> initial;  // the level at time 0; unknown until the first change
  std::vector<Change> changes;  // in time order
};

/// Written: bytes written outside a wait's command ("+++", a greeting, the
/// line end of a wait without a command). ExpectedTimeOut: the time-out of a
/// wait the test expected to fail (a dial with DTR low), no alarm.
enum class LabelKind { Command, Result, TimedOut, Exit, Written, ExpectedTimeOut };

/// A text on the command lane: a command sent, how a wait ended, or other
/// bytes written.
struct Label {
  std::uint64_t ms = 0;
  std::string text;
  LabelKind kind = LabelKind::Command;
};

/// Bytes written to the modem at `ms`: a command with its line end, "+++",
/// the answering side's greeting and data.
struct Written {
  std::uint64_t ms = 0;
  std::string bytes;
};

/// A span of time with a name: a step of the test, or a wait for the modem.
struct Span {
  std::uint64_t startMs = 0;
  std::uint64_t endMs = 0;
  std::string name;
};

/// What became of a frame of a data test: its echo still to come (or the
/// test stopped before it knew), intact, damaged or lost.
enum class FrameFate { Open, Intact, Damaged, Lost };

/// A frame of a data test's correction stream, sent at `ms`.
struct DataFrame {
  std::uint64_t ms = 0;
  std::uint32_t seq = 0;
  FrameFate fate = FrameFate::Open;
};

/// The data lane of a data test: each frame of its stream as a tick, and
/// the gaps between intact echoes that were longer than a frame's interval
/// allows. Empty in a run without a data test, which then has no data lane.
struct DataLane {
  std::vector<DataFrame> frames;  // in the order sent
  std::vector<Span> gaps;         // in time order
  bool Empty() const { return frames.empty(); }
};

/// How the test ended, as drawn in the verdict band under the title: the
/// session's outcome. Set by whoever builds the timeline from a session; a
/// timeline without one (kind None) shows no verdict.
using Verdict = modem::Outcome;
using VerdictKind = modem::OutcomeKind;

/// Events a timeline holds only as counts, from `startMs` to `endMs`: those
/// of a port trace past what its reader keeps one by one. The picture draws
/// them, and everything from the busy stretch they begin in to the end, as
/// counts, as it does a stretch with too many events.
struct Counted {
  std::uint64_t startMs = 0, endMs = 0;
  std::size_t events = 0;                         // all of them
  std::size_t labels = 0;                         // commands and results
  std::array<std::size_t, kLaneCount> changes{};  // of each lane
  std::array<bool, kLaneCount> high{};            // each lane's level after its last counted change
  bool Empty() const { return events == 0; }
};

struct Timeline {
  std::string title;  // "Rover Test", "Trace of COM1", ...
  Verdict verdict;
  std::uint64_t endMs = 0;
  /// The recorder's clock at the test's start, so that timelines of two
  /// sessions recorded on one clock can share an axis.
  std::uint64_t clockStartMs = 0;
  std::array<Lane, kLaneCount> lanes;
  std::vector<Label> labels;     // in time order
  std::vector<Span> steps;       // in time order, not overlapping
  std::vector<Span> waits;       // in time order
  std::vector<Written> written;  // every write, in the order it went
  DataLane data;
  Counted counted;  // empty but for a trace too long to keep

  Timeline();
  /// The lane of `name` ("DTR" ... "RI"), or null.
  Lane* FindLane(const std::string& name);
};

}  // namespace timeline

// Where everything of a timeline picture goes: plain positions in pixels,
// the same for the SVG file and the PNG image.
//
// How this works: the time axis is linear except over quiet stretches (no
// line change, label or step boundary for a long time), which shrink to a
// fixed width and carry a break mark, so a whole test run fits one picture;
// and except in bursts (commands a few milliseconds apart), where each
// event gets a minimum width so that its label can stand near it.
// Texts that would collide go to the next free row; when every row is
// taken a text moves right of its time and a leader line shows where it
// belongs. Text widths are estimated for a monospaced font.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "timeline/Timeline.h"

namespace timeline {

struct LayoutOptions {
  double pxPerSecond = 14;
  std::uint64_t quietMs = 5000;  // a stretch longer than this without events is compressed
  std::uint64_t keepMs = 1000;   // left uncompressed at each end of such a stretch
  double breakPx = 44;           // the width a compressed stretch takes
  double minEventPx = 14;        // at least this far apart: dense bursts are drawn wider
  std::uint64_t tickMs = 5000;   // axis ticks
  double charPx = 6.6;           // advance of one character of the label font
  int labelRows = 6;             // rows of the command lane
  int stepRows = 3;              // rows of step names above the lanes
};

/// One piece of the time axis: [startMs, endMs] drawn from x0 to x1.
struct AxisPiece {
  std::uint64_t startMs = 0, endMs = 0;
  double x0 = 0, x1 = 0;
  bool compressed = false;
};

class TimeAxis {
 public:
  /// `events`: the times something happens (any order, repeats allowed);
  /// the axis runs from 0 to `endMs` starting at pixel `x0`.
  TimeAxis(std::vector<std::uint64_t> events, std::uint64_t endMs, double x0,
           const LayoutOptions& options);
  /// The pixel of time `ms` (clamped to the axis).
  double X(std::uint64_t ms) const;
  const std::vector<AxisPiece>& Pieces() const { return pieces_; }
  double Right() const { return pieces_.empty() ? 0 : pieces_.back().x1; }

 private:
  std::vector<AxisPiece> pieces_;
};

/// The pixel of time `ms` on an axis of `pieces` (clamped to it).
double AxisX(const std::vector<AxisPiece>& pieces, std::uint64_t ms);

struct Point {
  double x = 0, y = 0;
};

struct LaneShape {
  std::string name;
  double top = 0, highY = 0, lowY = 0, bottom = 0;
  std::vector<Point> trace;  // empty while the level was never known
  /// Before its first change a line's level may be unknown: drawn from the
  /// plot's left to here at mid height, and the trace starts there. Equal to
  /// the left edge when the level was known from the start.
  double unknownToX = 0, midY = 0;
};

/// A text at (x, y) (y: its baseline) for something that happened at
/// `anchorX`; `row` counts from 0.
struct PlacedText {
  std::string text;
  double x = 0, y = 0, anchorX = 0;
  int row = 0;
  std::uint64_t ms = 0;
  LabelKind kind = LabelKind::Command;
};

struct PlacedSpan {
  std::string name;
  double x0 = 0, x1 = 0;
  std::uint64_t startMs = 0, endMs = 0;
};

struct Tick {
  double x = 0;
  std::string text;
};

struct BreakMark {
  double x0 = 0, x1 = 0;
  std::uint64_t startMs = 0, endMs = 0;
  std::string text;  // how much time it hides: "42 s"
};

struct Layout {
  std::string title;
  double width = 0, height = 0;
  double left = 0, right = 0;          // the plot's horizontal extent
  double stepTop = 0;                  // step names start here
  double plotTop = 0, plotBottom = 0;  // lanes and command lane
  double commandTop = 0;               // the command lane
  double axisY = 0, legendY = 0;
  std::vector<LaneShape> lanes;
  std::vector<PlacedSpan> steps;
  std::vector<PlacedText> stepNames;  // one per step, same order
  std::vector<PlacedSpan> waits;
  double waitY = 0;
  std::vector<PlacedText> labels;
  std::vector<Tick> ticks;
  std::vector<BreakMark> breaks;
  std::vector<AxisPiece> axis;  // the time axis the positions come from
};

Layout MakeLayout(const Timeline& timeline, const LayoutOptions& options = {});

/// Places texts of the given start x and width in `rows` rows, in order:
/// each in the first row free at its x, else right after the row that frees
/// first. Returns each text's row and x.
struct Slot {
  int row = 0;
  double x = 0;
};
std::vector<Slot> PlaceInRows(const std::vector<std::pair<double, double>>& startAndWidth, int rows,
                              double gap);

/// "42 s", "1.5 s", "2 min 5 s".
std::string DurationText(std::uint64_t ms);

}  // namespace timeline

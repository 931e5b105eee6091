// Where everything of a timeline picture goes: plain positions in pixels,
// the same for the SVG file and the PNG image.
//
// How this works: the time axis is linear except over quiet stretches (no
// line change, label or step boundary for a long time), which shrink to a
// fixed width and carry a break mark, and except in bursts (commands a few
// milliseconds apart), where each event gets a minimum width so that its
// label can stand near it. A stretch between quiet ones with too many events
// to draw one by one (a line-toggle storm, line noise) shrinks to a fixed
// width too and shows counts instead ("1,200 changes of CTS"). The axis is
// then cut into rows that fit the picture's width, preferably where a step
// begins; each row has its own lanes, command lane and time axis, which
// continues from the row above. Texts are placed by their measured width
// (text.h): those that would collide go to the next free row. A picture
// taller than a screen is laid out again with a tighter axis: quiet
// stretches cut short sooner and to less, bursts and seconds drawn
// narrower. A picture of
// several tests (a link's two sides) has one group of lanes per test in
// every row, all on the one axis made from the events of all of them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "timeline/timeline.h"

namespace timeline {

struct LayoutOptions {
  double pxPerSecond = 14;
  std::uint64_t quietMs = 5000;      // a stretch longer than this without events is compressed
  std::uint64_t keepMs = 1000;       // left uncompressed at each end of such a stretch
  double breakPx = 44;               // the width a compressed stretch takes
  double minEventPx = 14;            // at least this far apart: dense bursts are drawn wider
  std::uint64_t tickMs = 5000;       // axis ticks
  double width = 1600;               // of the picture, cut into rows; 0: one row however long
  int labelRows = 10;                // most rows of the command lane
  int stepRows = 3;                  // most rows of step names above the lanes
  std::size_t summaryEvents = 1000;  // a stretch with more events is drawn as counts
  double summaryPx = 260;            // the width of such a stretch
  int maxRows = 20;                  // past these the rest of the run is drawn as counts
  /// A picture cut into rows that would be taller than this is laid out
  /// again with its quiet stretches and bursts summarised harder, step by
  /// step (kHarder in layout.cpp), until it fits or the last step is taken;
  /// 0: no bound.
  double maxHeight = 1400;
};

/// One piece of the time axis: [startMs, endMs] drawn from x0 to x1.
struct AxisPiece {
  std::uint64_t startMs = 0, endMs = 0;
  double x0 = 0, x1 = 0;
  bool compressed = false;  // a quiet stretch cut short
  bool summary = false;     // a stretch drawn as counts
};

/// A span of time [startMs, endMs].
struct Interval {
  std::uint64_t startMs = 0, endMs = 0;
};

class TimeAxis {
 public:
  /// `events`: the times something happens (any order, repeats allowed);
  /// the axis runs from 0 to `endMs` starting at pixel `x0`. `summaries`
  /// (in order, not overlapping, each bounded by events) take
  /// options.summaryPx each.
  TimeAxis(std::vector<std::uint64_t> events, std::uint64_t endMs, double x0,
           const LayoutOptions& options, const std::vector<Interval>& summaries = {});
  /// The pixel of time `ms` (clamped to the axis).
  double X(std::uint64_t ms) const;
  const std::vector<AxisPiece>& Pieces() const { return pieces_; }
  double Right() const { return pieces_.empty() ? 0 : pieces_.back().x1; }

 private:
  std::vector<AxisPiece> pieces_;
};

/// The pixel of time `ms` on an axis of `pieces` (in order; clamped to it).
double AxisX(const std::vector<AxisPiece>& pieces, std::uint64_t ms);

struct Point {
  double x = 0, y = 0;
};

/// A box with a count in it over a stretch drawn as counts.
struct SummaryBox {
  double x0 = 0, x1 = 0;
  std::string text;  // "1,200 changes of CTS"
  double textX = 0;
};

struct LaneShape {
  std::string name;
  double top = 0, highY = 0, lowY = 0, bottom = 0;
  std::vector<Point> trace;  // empty while the level was never known
  /// Before its first change a line's level may be unknown: drawn from the
  /// plot's left to here at mid height, and the trace starts there. Equal to
  /// the left edge when the level was known from the start.
  double unknownToX = 0, midY = 0;
  std::vector<SummaryBox> summaries;
  std::vector<Change> changes;  // those drawn one by one in this row, for tools reading the SVG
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

/// A frame on the data lane: its tick at `x`.
struct DataTick {
  double x = 0;
  std::uint64_t ms = 0;
  std::uint32_t seq = 0;
  FrameFate fate = FrameFate::Open;
};

/// The data lane of a data test's run, between the six lanes and the
/// command lane; not shown (and taking no room) in other runs.
struct DataLaneShape {
  bool shown = false;
  double top = 0, bottom = 0, tickTop = 0, tickBottom = 0;
  std::vector<DataTick> ticks;
  std::vector<PlacedSpan> gaps;
};

/// One test's part of a row: its step bands and names above its six lanes,
/// and its command lane below them. A picture of one test has one group; a
/// picture of a link, one for each side, each named at its left.
struct LaneGroup {
  std::string name;                    // "Rover", "Base"; empty in a picture of one test
  double nameY = 0;                    // the name's baseline
  double stepTop = 0;                  // step names start here
  double plotTop = 0, plotBottom = 0;  // lanes and command lane
  double commandTop = 0;               // the command lane
  std::vector<LaneShape> lanes;
  DataLaneShape data;
  std::vector<PlacedSpan> steps;
  /// Go with those `steps` that begin outside a summarized stretch.
  std::vector<PlacedText> stepNames;
  std::vector<PlacedSpan> waits;
  double waitY = 0;
  std::vector<PlacedText> labels;
};

/// One row of the picture: a part of the run with each group's lanes for
/// that time and one time axis under them.
struct Row {
  std::uint64_t startMs = 0, endMs = 0;
  double left = 0, right = 0;  // the plot's horizontal extent
  double top = 0;              // of the first group
  double axisY = 0, bottom = 0;
  std::vector<LaneGroup> groups;
  std::vector<Tick> ticks;
  std::vector<BreakMark> breaks;
  std::vector<PlacedSpan> summaries;  // stretches drawn as counts
  /// The global axis position of this row's left edge (X = axis x + shift).
  double shift = 0;
};

/// The font sizes of the picture's texts, in pixels.
struct FontPx {
  static constexpr double kTitle = 16, kVerdict = 13, kLaneName = 14, kLaneNote = 9, kLevel = 8,
                          kLabel = 11, kStep = 11, kTick = 10, kLegend = 11;
};

/// A piece of the legend under the picture: plain, or in a label's style.
struct LegendText {
  std::string text;
  double x = 0, y = 0;
  bool plain = true;
  LabelKind kind = LabelKind::Command;
};

struct Layout {
  std::string title;
  Verdict verdict;
  std::string verdictText;  // empty without a verdict
  double verdictY = 0;
  std::vector<PlacedText> verdictLines;  // notes under the verdict
  double width = 0, height = 0;
  std::vector<Row> rows;
  std::vector<LegendText> legend;
  std::vector<AxisPiece> axis;  // the time axis all rows are cut from
  /// The row that holds `ms` (the one that begins there, at a cut) and its
  /// pixel in that row.
  std::pair<std::size_t, double> Place(std::uint64_t ms) const;
};

Layout MakeLayout(const Timeline& timeline, const LayoutOptions& options = {});

/// One test of a picture of several: its timeline drawn `offsetMs` after the
/// axis's time 0, under `name`.
struct LaneGroupSource {
  std::string name;
  const Timeline* timeline = nullptr;
  std::uint64_t offsetMs = 0;
};

/// A picture of several tests on one time axis.
struct PictureSource {
  std::string title;
  Verdict verdict;
  std::vector<std::string> verdictLines;
  std::vector<LaneGroupSource> groups;
};

/// Each row holds every group's lanes for its stretch of time, in the order
/// of `picture.groups`.
Layout MakeLayout(const PictureSource& picture, const LayoutOptions& options = {});

/// The writes of `t` that are not the command of a wait starting at the
/// same time, as labels of kind Written, in time order.
std::vector<Label> WrittenLabels(const Timeline& t);
/// Written bytes as a short printable text: a line end as "⏎", another
/// control character as "^X", past 20 characters cut with "…".
std::string WrittenText(const std::string& bytes);

/// Places texts of the given start x and width in `rows` rows, in order:
/// each in the first row free at its x, else right after the row that frees
/// first. A text that would end past `limit` starts earlier to end there.
/// Returns each text's row and x.
struct Slot {
  int row = 0;
  double x = 0;
};
std::vector<Slot> PlaceInRows(const std::vector<std::pair<double, double>>& startAndWidth, int rows,
                              double gap, double limit = 1e300);

/// "Passed", "Failed: no CONNECT", ...; empty for no verdict.
std::string VerdictText(const Verdict& verdict);

/// "42 s", "1.5 s", "2 min 5 s".
std::string DurationText(std::uint64_t ms);
/// 1200 as "1,200".
std::string CountText(std::size_t n);

}  // namespace timeline

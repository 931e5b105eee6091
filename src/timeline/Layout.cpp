#include "timeline/Layout.h"

#include <algorithm>
#include <cstdio>

namespace timeline {

namespace {

constexpr double kMargin = 12;
constexpr double kLaneNamesPx = 118;  // lane names at the left
constexpr double kTitleY = 26;
constexpr double kRowPx = 15;  // one row of step names or labels
constexpr double kLanePx = 38;
constexpr double kLevelInset = 8;  // high and low levels inside a lane
constexpr double kTextGap = 6;

}  // namespace

std::string DurationText(std::uint64_t ms) {
  char text[48];
  if (ms >= 120000) {
    std::snprintf(text, sizeof text, "%llu min %llu s", static_cast<unsigned long long>(ms / 60000),
                  static_cast<unsigned long long>(ms % 60000 / 1000));
  } else if (ms >= 10000 || ms % 1000 == 0) {
    std::snprintf(text, sizeof text, "%llu s", static_cast<unsigned long long>((ms + 500) / 1000));
  } else {
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
  }
  return text;
}

TimeAxis::TimeAxis(std::vector<std::uint64_t> events, std::uint64_t endMs, double x0,
                   const LayoutOptions& options) {
  events.push_back(0);
  events.push_back(endMs);
  std::sort(events.begin(), events.end());
  events.erase(std::unique(events.begin(), events.end()), events.end());
  while (!events.empty() && events.back() > endMs) events.pop_back();
  const double perMs = options.pxPerSecond / 1000.0;
  double x = x0;
  auto piece = [&](std::uint64_t from, std::uint64_t to, double width, bool compressed) {
    if (to <= from) return;
    pieces_.push_back({from, to, x, x + width, compressed});
    x += width;
  };
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    const std::uint64_t a = events[i], b = events[i + 1];
    if (b - a > options.quietMs && b - a > 2 * options.keepMs) {
      piece(a, a + options.keepMs, static_cast<double>(options.keepMs) * perMs, false);
      piece(a + options.keepMs, b - options.keepMs, options.breakPx, true);
      piece(b - options.keepMs, b, static_cast<double>(options.keepMs) * perMs, false);
    } else {
      piece(a, b, std::max(static_cast<double>(b - a) * perMs, options.minEventPx), false);
    }
  }
  if (pieces_.empty()) pieces_.push_back({0, 0, x0, x0, false});
}

double AxisX(const std::vector<AxisPiece>& pieces, std::uint64_t ms) {
  for (const AxisPiece& p : pieces) {
    if (ms > p.endMs) continue;
    if (ms <= p.startMs || p.endMs == p.startMs) return p.x0;
    return p.x0 + (p.x1 - p.x0) * static_cast<double>(ms - p.startMs) /
                      static_cast<double>(p.endMs - p.startMs);
  }
  return pieces.empty() ? 0 : pieces.back().x1;
}

double TimeAxis::X(std::uint64_t ms) const { return AxisX(pieces_, ms); }

std::vector<Slot> PlaceInRows(const std::vector<std::pair<double, double>>& startAndWidth, int rows,
                              double gap) {
  std::vector<double> rowEnd(static_cast<std::size_t>(std::max(rows, 1)), -1e300);
  std::vector<Slot> slots;
  slots.reserve(startAndWidth.size());
  for (const auto& [x, w] : startAndWidth) {
    std::size_t row = rowEnd.size();
    for (std::size_t r = 0; r < rowEnd.size(); ++r) {
      if (rowEnd[r] + gap <= x) {
        row = r;
        break;
      }
    }
    double at = x;
    if (row == rowEnd.size()) {
      row =
          static_cast<std::size_t>(std::min_element(rowEnd.begin(), rowEnd.end()) - rowEnd.begin());
      at = rowEnd[row] + gap;
    }
    rowEnd[row] = at + w;
    slots.push_back({static_cast<int>(row), at});
  }
  return slots;
}

Layout MakeLayout(const Timeline& t, const LayoutOptions& options) {
  std::vector<std::uint64_t> events;
  for (const Lane& lane : t.lanes) {
    for (const Change& c : lane.changes) events.push_back(c.ms);
  }
  for (const Label& l : t.labels) events.push_back(l.ms);
  for (const Span& s : t.steps) {
    events.push_back(s.startMs);
    events.push_back(s.endMs);
  }
  for (const Span& s : t.waits) events.push_back(s.startMs);

  Layout out;
  out.title = t.title;
  out.left = kMargin + kLaneNamesPx;
  const TimeAxis axis(events, t.endMs, out.left, options);
  out.right = axis.Right();
  double widest = out.right;
  auto textWidth = [&](const std::string& text) {
    return static_cast<double>(text.size()) * options.charPx;
  };

  // Step names in rows above the lanes.
  out.stepTop = kTitleY + 10;
  std::vector<std::pair<double, double>> wanted;
  for (const Span& s : t.steps) {
    out.steps.push_back({s.name, axis.X(s.startMs), axis.X(s.endMs), s.startMs, s.endMs});
    wanted.emplace_back(out.steps.back().x0 + 2, textWidth(s.name));
  }
  int stepRowsUsed = 0;
  const std::vector<Slot> stepSlots = PlaceInRows(wanted, options.stepRows, kTextGap);
  for (std::size_t i = 0; i < stepSlots.size(); ++i) {
    stepRowsUsed = std::max(stepRowsUsed, stepSlots[i].row + 1);
    out.stepNames.push_back({t.steps[i].name, stepSlots[i].x,
                             out.stepTop + kRowPx * (stepSlots[i].row + 1) - 3, wanted[i].first,
                             stepSlots[i].row, t.steps[i].startMs, LabelKind::Command});
    widest = std::max(widest, stepSlots[i].x + wanted[i].second);
  }

  // The six lanes.
  out.plotTop = out.stepTop + kRowPx * stepRowsUsed + 6;
  double y = out.plotTop;
  for (const Lane& lane : t.lanes) {
    LaneShape shape;
    shape.name = lane.name;
    shape.top = y;
    shape.bottom = y + kLanePx;
    shape.highY = y + kLevelInset;
    shape.lowY = shape.bottom - kLevelInset;
    auto levelY = [&shape](bool high) { return high ? shape.highY : shape.lowY; };
    shape.midY = (shape.highY + shape.lowY) / 2;
    shape.unknownToX = axis.X(0);
    std::optional<bool> level = lane.initial;
    if (level) shape.trace.push_back({axis.X(0), levelY(*level)});
    for (const Change& c : lane.changes) {
      const double x = axis.X(c.ms);
      if (!level) shape.unknownToX = x;
      // From the middle where the level was unknown: the first report is a
      // change too.
      shape.trace.push_back({x, level ? levelY(*level) : shape.midY});
      shape.trace.push_back({x, levelY(c.high)});
      level = c.high;
    }
    if (!level) shape.unknownToX = axis.X(t.endMs);
    if (level) shape.trace.push_back({axis.X(t.endMs), levelY(*level)});
    out.lanes.push_back(std::move(shape));
    y += kLanePx;
  }

  // The command lane: the waits as bars, the labels in rows below them.
  out.commandTop = y;
  out.waitY = y + 8;
  for (const Span& s : t.waits) {
    out.waits.push_back({s.name, axis.X(s.startMs), axis.X(s.endMs), s.startMs, s.endMs});
  }
  wanted.clear();
  for (const Label& l : t.labels) wanted.emplace_back(axis.X(l.ms), textWidth(l.text));
  const std::vector<Slot> labelSlots = PlaceInRows(wanted, options.labelRows, kTextGap);
  int labelRowsUsed = 1;
  for (std::size_t i = 0; i < labelSlots.size(); ++i) {
    labelRowsUsed = std::max(labelRowsUsed, labelSlots[i].row + 1);
    out.labels.push_back({t.labels[i].text, labelSlots[i].x,
                          out.waitY + 6 + kRowPx * (labelSlots[i].row + 1) - 3, wanted[i].first,
                          labelSlots[i].row, t.labels[i].ms, t.labels[i].kind});
    widest = std::max(widest, labelSlots[i].x + wanted[i].second);
  }
  out.plotBottom = out.waitY + 6 + kRowPx * labelRowsUsed + 6;

  // The axis: ticks in the linear pieces, a break mark over each compressed one.
  out.axisY = out.plotBottom;
  for (const AxisPiece& p : axis.Pieces()) {
    if (p.compressed) {
      out.breaks.push_back({p.x0, p.x1, p.startMs, p.endMs, DurationText(p.endMs - p.startMs)});
      continue;
    }
    for (std::uint64_t ms = (p.startMs + options.tickMs - 1) / options.tickMs * options.tickMs;
         ms <= p.endMs; ms += options.tickMs) {
      out.ticks.push_back({axis.X(ms), std::to_string(ms / 1000) + " s"});
    }
  }
  // A tick next to a break would run into the break's text.
  std::erase_if(out.ticks, [&out](const Tick& tick) {
    return std::any_of(out.breaks.begin(), out.breaks.end(), [&tick](const BreakMark& b) {
      return tick.x > b.x0 - 24 && tick.x < b.x1 + 24;
    });
  });
  std::vector<Tick> unique;
  for (const Tick& tick : out.ticks) {
    if (unique.empty() || unique.back().text != tick.text) unique.push_back(tick);
  }
  out.ticks = std::move(unique);
  out.axis = axis.Pieces();
  out.legendY = out.axisY + 38;
  out.width = std::max(std::max(widest, out.right) + kMargin + 20, 720.0);
  out.height = out.legendY + 15 + kMargin;
  return out;
}

}  // namespace timeline

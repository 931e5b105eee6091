#include "timeline/layout.h"

#include <algorithm>
#include <cstdio>

#include "timeline/text.h"

namespace timeline {

namespace {

constexpr double kMargin = 12;
constexpr double kLaneNamesPx = 118;  // lane names at the left
constexpr double kTitleY = 26;
constexpr double kVerdictY = 46;
constexpr double kRowPx = 15;  // one row of step names or labels
constexpr double kLanePx = 38;
constexpr double kLevelInset = 8;  // high and low levels inside a lane
constexpr double kTextGap = 6;
constexpr double kRowGap = 16;  // between the rows of the picture
constexpr double kMinWidth = 720;
constexpr double kLegendLinePx = 15;

// The summary (if any) that holds `ms`: its index, or -1. `summaries` are in
// order and do not overlap.
long SummaryAt(const std::vector<Interval>& summaries, std::uint64_t ms) {
  const auto it = std::lower_bound(summaries.begin(), summaries.end(), ms,
                                   [](const Interval& s, std::uint64_t t) { return s.endMs < t; });
  if (it == summaries.end() || it->startMs > ms) return -1;
  return static_cast<long>(it - summaries.begin());
}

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

std::string CountText(std::size_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string VerdictText(const Verdict& v) {
  const std::string word = modem::OutcomeWord(v.kind);
  return v.headline.empty() || word.empty() ? word : word + ": " + v.headline;
}

TimeAxis::TimeAxis(std::vector<std::uint64_t> events, std::uint64_t endMs, double x0,
                   const LayoutOptions& options, const std::vector<Interval>& summaries) {
  events.push_back(0);
  events.push_back(endMs);
  for (const Interval& s : summaries) {
    events.push_back(s.startMs);
    events.push_back(s.endMs);
  }
  std::sort(events.begin(), events.end());
  events.erase(std::unique(events.begin(), events.end()), events.end());
  while (!events.empty() && events.back() > endMs) events.pop_back();
  // What a summary holds is drawn as counts, not on the axis.
  std::erase_if(events, [&summaries](std::uint64_t e) {
    const long k = SummaryAt(summaries, e);
    return k >= 0 && e != summaries[static_cast<std::size_t>(k)].startMs &&
           e != summaries[static_cast<std::size_t>(k)].endMs;
  });
  const double perMs = options.pxPerSecond / 1000.0;
  double x = x0;
  auto piece = [&](std::uint64_t from, std::uint64_t to, double width, bool compressed,
                   bool summary) {
    if (to <= from) return;
    pieces_.push_back({from, to, x, x + width, compressed, summary});
    x += width;
  };
  std::size_t next = 0;  // the first summary not yet passed
  for (std::size_t i = 0; i + 1 < events.size(); ++i) {
    const std::uint64_t a = events[i], b = events[i + 1];
    while (next < summaries.size() && summaries[next].endMs <= a) ++next;
    if (next < summaries.size() && summaries[next].startMs == a && summaries[next].endMs == b) {
      piece(a, b, options.summaryPx, false, true);
    } else if (b - a > options.quietMs && b - a > 2 * options.keepMs) {
      piece(a, a + options.keepMs, static_cast<double>(options.keepMs) * perMs, false, false);
      piece(a + options.keepMs, b - options.keepMs, options.breakPx, true, false);
      piece(b - options.keepMs, b, static_cast<double>(options.keepMs) * perMs, false, false);
    } else {
      piece(a, b, std::max(static_cast<double>(b - a) * perMs, options.minEventPx), false, false);
    }
  }
  if (pieces_.empty()) pieces_.push_back({0, 0, x0, x0, false, false});
}

double AxisX(const std::vector<AxisPiece>& pieces, std::uint64_t ms) {
  const auto p =
      std::lower_bound(pieces.begin(), pieces.end(), ms,
                       [](const AxisPiece& piece, std::uint64_t t) { return piece.endMs < t; });
  if (p == pieces.end()) return pieces.empty() ? 0 : pieces.back().x1;
  if (ms <= p->startMs || p->endMs == p->startMs) return p->x0;
  return p->x0 + (p->x1 - p->x0) * static_cast<double>(ms - p->startMs) /
                     static_cast<double>(p->endMs - p->startMs);
}

double TimeAxis::X(std::uint64_t ms) const { return AxisX(pieces_, ms); }

std::pair<std::size_t, double> Layout::Place(std::uint64_t ms) const {
  const auto it = std::lower_bound(rows.begin(), rows.end(), ms,
                                   [](const Row& r, std::uint64_t t) { return r.endMs <= t; });
  const std::size_t row = it == rows.end() ? (rows.empty() ? 0 : rows.size() - 1)
                                           : static_cast<std::size_t>(it - rows.begin());
  if (rows.empty()) return {0, 0};
  const Row& r = rows[row];
  return {row, AxisX(axis, std::clamp(ms, r.startMs, r.endMs)) + r.shift};
}

std::vector<Slot> PlaceInRows(const std::vector<std::pair<double, double>>& startAndWidth, int rows,
                              double gap, double limit) {
  std::vector<double> rowEnd(static_cast<std::size_t>(std::max(rows, 1)), -1e300);
  std::vector<Slot> slots;
  slots.reserve(startAndWidth.size());
  for (const auto& [wantX, w] : startAndWidth) {
    const double x = std::min(wantX, limit - w);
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
  Layout out;
  out.title = t.title;
  out.verdict = t.verdict;
  out.verdictText = VerdictText(t.verdict);
  const double left = kMargin + kLaneNamesPx;
  const bool wrap = options.width > 0;
  const double textRight = wrap ? options.width - kMargin - 8 : 1e300;  // texts end here
  const double plotWidth = wrap ? std::max(textRight - left, 200.0) : 1e300;

  // Every time something happens, in order.
  std::vector<std::uint64_t> times;
  for (const Lane& lane : t.lanes) {
    for (const Change& c : lane.changes) times.push_back(c.ms);
  }
  for (const Label& l : t.labels) times.push_back(l.ms);
  for (const Span& s : t.steps) {
    times.push_back(s.startMs);
    times.push_back(s.endMs);
  }
  for (const Span& s : t.waits) times.push_back(s.startMs);
  std::erase_if(times, [&t](std::uint64_t ms) { return ms > t.endMs; });
  std::sort(times.begin(), times.end());

  // Stretches between quiet ones that are too busy to draw event by event
  // become counts; and once the picture has all the rows it may have, the
  // rest of the run does.
  std::vector<Interval> summaries;
  const double perMs = options.pxPerSecond / 1000.0;
  const double budget = wrap ? options.maxRows * plotWidth : 1e300;
  const double quietPx = 2 * static_cast<double>(options.keepMs) * perMs + options.breakPx;
  double used = 0;
  for (std::size_t i = 0; i < times.size();) {
    std::size_t j = i;
    double width = 0;
    while (j + 1 < times.size() && times[j + 1] - times[j] <= options.quietMs) {
      const std::uint64_t gap = times[j + 1] - times[j];
      if (gap > 0) width += std::max(static_cast<double>(gap) * perMs, options.minEventPx);
      ++j;
    }
    const bool busy = j - i + 1 > options.summaryEvents;
    if (busy) width = options.summaryPx;
    if (used + width > budget) {
      summaries.push_back({times[i], times.back()});
      break;
    }
    if (busy) summaries.push_back({times[i], times[j]});
    used += width + quietPx;
    i = j + 1;
  }
  const TimeAxis axis(times, t.endMs, 0, options, summaries);
  out.axis = axis.Pieces();
  const std::vector<AxisPiece>& pieces = out.axis;

  // The labels to draw: those in a summary become one count each.
  std::vector<Label> labels;
  std::vector<std::size_t> summarized(summaries.size(), 0);
  for (const Label& l : t.labels) {
    if (l.ms > t.endMs) continue;
    if (const long k = SummaryAt(summaries, l.ms); k >= 0) {
      ++summarized[static_cast<std::size_t>(k)];
    } else {
      labels.push_back(l);
    }
  }
  for (std::size_t k = 0; k < summaries.size(); ++k) {
    if (summarized[k] == 0) continue;
    labels.push_back({summaries[k].startMs,
                      CountText(summarized[k]) +
                          (summarized[k] == 1 ? " command or result" : " commands and results"),
                      LabelKind::Result});
  }
  std::stable_sort(labels.begin(), labels.end(),
                   [](const Label& a, const Label& b) { return a.ms < b.ms; });
  // Each lane's changes in time order.
  std::array<std::vector<Change>, kLaneCount> changes;
  for (std::size_t i = 0; i < kLaneCount; ++i) {
    changes[i] = t.lanes[i].changes;
    std::stable_sort(changes[i].begin(), changes[i].end(),
                     [](const Change& a, const Change& b) { return a.ms < b.ms; });
  }
  std::vector<std::uint64_t> stepStarts;
  for (const Span& s : t.steps) {
    if (SummaryAt(summaries, s.startMs) < 0 && s.startMs < t.endMs) stepStarts.push_back(s.startMs);
  }
  std::sort(stepStarts.begin(), stepStarts.end());

  // Cut the axis into rows, where a step begins if one does in the second
  // half of the row, else between two pieces of the axis.
  std::vector<Interval> cuts;
  for (std::uint64_t from = 0;;) {
    const double x0 = axis.X(from);
    if (axis.Right() - x0 <= plotWidth) {
      cuts.push_back({from, t.endMs});
      break;
    }
    const double limit = x0 + plotWidth;
    std::uint64_t cut = 0;
    const auto s = std::partition_point(stepStarts.begin(), stepStarts.end(),
                                        [&](std::uint64_t ms) { return axis.X(ms) <= limit; });
    if (s != stepStarts.begin() && *(s - 1) > from && axis.X(*(s - 1)) >= x0 + plotWidth / 2) {
      cut = *(s - 1);
    } else {
      const auto p = std::partition_point(pieces.begin(), pieces.end(),
                                          [&](const AxisPiece& q) { return q.x1 <= limit; });
      if (p != pieces.begin() && (p - 1)->endMs > from) {
        cut = (p - 1)->endMs;
      } else {  // one piece wider than a row
        cut = std::upper_bound(pieces.begin(), pieces.end(), from,
                               [](std::uint64_t ms, const AxisPiece& q) { return ms < q.endMs; })
                  ->endMs;
      }
    }
    if (cut >= t.endMs) {
      cuts.push_back({from, t.endMs});
      break;
    }
    cuts.push_back({from, cut});
    from = cut;
  }

  auto laneY = [](const LaneShape& shape, bool high) { return high ? shape.highY : shape.lowY; };
  double widest = 0;
  double top = out.verdictText.empty() ? kTitleY + 10 : kVerdictY + 10;
  out.verdictY = kVerdictY;
  widest = std::max(widest, kMargin + TextWidth(out.title, FontPx::kTitle));
  widest = std::max(widest, kMargin + TextWidth(out.verdictText, FontPx::kVerdict));

  for (std::size_t r = 0; r < cuts.size(); ++r) {
    Row row;
    const bool last = r + 1 == cuts.size();
    row.startMs = cuts[r].startMs;
    row.endMs = cuts[r].endMs;
    row.left = left;
    row.shift = left - axis.X(row.startMs);
    auto X = [&](std::uint64_t ms) {
      return axis.X(std::clamp(ms, row.startMs, row.endMs)) + row.shift;
    };
    // The first row starts at time 0, each next one where the last ended;
    // the last also holds the end.
    auto before = [&](std::uint64_t ms) { return last ? ms <= row.endMs : ms < row.endMs; };
    row.right = X(row.endMs);

    // Step names in rows above the lanes; a step cut by the row's start
    // shows its name again.
    row.stepTop = top;
    std::vector<std::pair<double, double>> wanted;
    std::vector<std::size_t> named;  // the steps with a name shown
    // A span from an earlier row that goes on into this one, or one that
    // starts here.
    auto inThisRow = [&](const Span& s) {
      return s.startMs < row.startMs ? s.endMs > row.startMs
                                     : s.startMs <= t.endMs && before(s.startMs);
    };
    for (const Span& s : t.steps) {
      if (!inThisRow(s)) continue;
      row.steps.push_back({s.name, X(s.startMs), X(s.endMs), s.startMs, s.endMs});
      // A step that begins in a stretch drawn as counts is not named.
      const long k = SummaryAt(summaries, s.startMs);
      if (k >= 0 && summaries[static_cast<std::size_t>(k)].startMs != s.startMs) continue;
      named.push_back(row.steps.size() - 1);
      wanted.emplace_back(row.steps.back().x0 + 2, TextWidth(s.name, FontPx::kStep));
    }
    int stepRowsUsed = 0;
    const std::vector<Slot> stepSlots = PlaceInRows(wanted, options.stepRows, kTextGap, textRight);
    for (std::size_t i = 0; i < stepSlots.size(); ++i) {
      const PlacedSpan& step = row.steps[named[i]];
      stepRowsUsed = std::max(stepRowsUsed, stepSlots[i].row + 1);
      row.stepNames.push_back({step.name, stepSlots[i].x,
                               row.stepTop + kRowPx * (stepSlots[i].row + 1) - 3, wanted[i].first,
                               stepSlots[i].row, step.startMs, LabelKind::Command});
      widest = std::max(widest, stepSlots[i].x + wanted[i].second);
    }

    // The six lanes.
    row.plotTop = row.stepTop + kRowPx * stepRowsUsed + 6;
    double y = row.plotTop;
    for (std::size_t i = 0; i < kLaneCount; ++i) {
      const Lane& lane = t.lanes[i];
      LaneShape shape;
      shape.name = lane.name;
      shape.top = y;
      shape.bottom = y + kLanePx;
      shape.highY = y + kLevelInset;
      shape.lowY = shape.bottom - kLevelInset;
      shape.midY = (shape.highY + shape.lowY) / 2;
      shape.unknownToX = X(row.startMs);
      const std::vector<Change>& all = changes[i];
      auto c = std::lower_bound(all.begin(), all.end(), row.startMs,
                                [](const Change& ch, std::uint64_t ms) { return ch.ms < ms; });
      std::optional<bool> level =
          c == all.begin() ? lane.initial : std::optional<bool>((c - 1)->high);
      if (level) shape.trace.push_back({X(row.startMs), laneY(shape, *level)});
      auto change = [&](double x, bool high) {
        if (!level) shape.unknownToX = x;
        // From the middle where the level was unknown: the first report is
        // a change too.
        shape.trace.push_back({x, level ? laneY(shape, *level) : shape.midY});
        shape.trace.push_back({x, laneY(shape, high)});
        level = high;
      };
      for (; c != all.end() && before(c->ms) && c->ms <= t.endMs;) {
        const long k = SummaryAt(summaries, c->ms);
        if (k >= 0 && summaries[static_cast<std::size_t>(k)].startMs < row.startMs) {
          ++c;  // counted in the row above, where that stretch is
          continue;
        }
        if (k < 0) {
          change(X(c->ms), c->high);
          shape.changes.push_back(*c);
          ++c;
          continue;
        }
        // A summarized stretch: one change to where it ended, and a count.
        const Interval& s = summaries[static_cast<std::size_t>(k)];
        std::size_t n = 0;
        bool high = c->high;
        for (; c != all.end() && c->ms <= s.endMs; ++c, ++n) high = c->high;
        const double x0 = X(s.startMs), x1 = X(s.endMs);
        const std::string text =
            CountText(n) + (n == 1 ? " change of " : " changes of ") + lane.name;
        shape.summaries.push_back({x0, x1, text, x0 + 4});
        widest = std::max(widest, x0 + 4 + TextWidth(text, FontPx::kTick));
        change(x1, high);
      }
      if (!level) shape.unknownToX = X(row.endMs);
      if (level) shape.trace.push_back({X(row.endMs), laneY(shape, *level)});
      row.lanes.push_back(std::move(shape));
      y += kLanePx;
    }

    // The command lane: the waits as bars, the labels in rows below them.
    row.commandTop = y;
    row.waitY = y + 8;
    for (const Span& s : t.waits) {
      if (!inThisRow(s)) continue;
      row.waits.push_back({s.name, X(s.startMs), X(s.endMs), s.startMs, s.endMs});
    }
    wanted.clear();
    const auto firstLabel =
        std::lower_bound(labels.begin(), labels.end(), row.startMs,
                         [](const Label& l, std::uint64_t ms) { return l.ms < ms; });
    std::vector<const Label*> inRow;
    for (auto l = firstLabel; l != labels.end() && before(l->ms); ++l) {
      inRow.push_back(&*l);
      wanted.emplace_back(X(l->ms), TextWidth(l->text, FontPx::kLabel));
    }
    const std::vector<Slot> labelSlots =
        PlaceInRows(wanted, options.labelRows, kTextGap, textRight);
    int labelRowsUsed = 1;
    for (std::size_t i = 0; i < labelSlots.size(); ++i) {
      labelRowsUsed = std::max(labelRowsUsed, labelSlots[i].row + 1);
      row.labels.push_back({inRow[i]->text, labelSlots[i].x,
                            row.waitY + 6 + kRowPx * (labelSlots[i].row + 1) - 3, wanted[i].first,
                            labelSlots[i].row, inRow[i]->ms, inRow[i]->kind});
      widest = std::max(widest, labelSlots[i].x + wanted[i].second);
    }
    row.plotBottom = row.waitY + 6 + kRowPx * labelRowsUsed + 6;

    // The axis: ticks in the linear pieces, a break mark over each compressed
    // one, the length of each summarized stretch under it.
    row.axisY = row.plotBottom;
    auto p = std::lower_bound(pieces.begin(), pieces.end(), row.startMs,
                              [](const AxisPiece& q, std::uint64_t ms) { return q.endMs <= ms; });
    std::vector<std::pair<double, double>> taken;  // the axis texts' extents, left to right
    auto centred = [](double x, const std::string& text) {
      const double w = TextWidth(text, FontPx::kTick);
      return std::pair<double, double>(x - w / 2 - 3, x + w / 2 + 3);
    };
    std::vector<Tick> ticks;
    for (; p != pieces.end() && p->startMs < row.endMs; ++p) {
      if (p->compressed) {
        row.breaks.push_back({X(p->startMs), X(p->endMs), p->startMs, p->endMs,
                              DurationText(p->endMs - p->startMs)});
        taken.push_back(
            centred((row.breaks.back().x0 + row.breaks.back().x1) / 2, row.breaks.back().text));
        continue;
      }
      if (p->summary) {
        row.summaries.push_back({DurationText(p->endMs - p->startMs), X(p->startMs), X(p->endMs),
                                 p->startMs, p->endMs});
        taken.push_back(centred((row.summaries.back().x0 + row.summaries.back().x1) / 2,
                                row.summaries.back().name));
        continue;
      }
      const std::uint64_t from = std::max(p->startMs, row.startMs);
      const std::uint64_t to = std::min(p->endMs, row.endMs);
      for (std::uint64_t ms = (from + options.tickMs - 1) / options.tickMs * options.tickMs;
           ms <= to; ms += options.tickMs) {
        ticks.push_back({X(ms), std::to_string(ms / 1000) + " s"});
      }
    }
    // Ticks whose text would run into a break's, a summary's or the tick
    // before's are left out.
    std::sort(taken.begin(), taken.end());
    std::size_t k = 0;
    for (const Tick& tick : ticks) {
      const auto box = centred(tick.x, tick.text);
      while (k < taken.size() && taken[k].second <= box.first) ++k;
      if (k < taken.size() && taken[k].first < box.second) continue;
      if (!row.ticks.empty() &&
          (row.ticks.back().text == tick.text ||
           centred(row.ticks.back().x, row.ticks.back().text).second > box.first)) {
        continue;
      }
      row.ticks.push_back(tick);
    }
    row.bottom = row.axisY + 24;
    widest = std::max(widest, row.right + 20);
    top = row.bottom + kRowGap;
    out.rows.push_back(std::move(row));
  }

  // How to read it.
  const bool anySummary = !summaries.empty();
  std::vector<std::vector<LegendText>> lines = {
      {{"Seconds from the start of the test. // marks a quiet stretch cut short, its length "
        "below it."}},
      {{"A grey dotted line: level not yet known. Grey bars: waits for the modem."}},
      {{"Bold: command sent", 0, 0, false, LabelKind::Command},
       {"; "},
       {"italic: how the wait ended", 0, 0, false, LabelKind::Result},
       {" "},
       {"(time-out, Exit in red)", 0, 0, false, LabelKind::TimedOut},
       {"."}},
  };
  if (anySummary) {
    lines.push_back({{"A box with a count: a stretch with too many events to draw one by one."}});
  }
  double legendY = top + 4;
  for (const std::vector<LegendText>& line : lines) {
    double x = kMargin;
    for (LegendText piece : line) {
      piece.x = x;
      piece.y = legendY;
      x += TextWidth(piece.text, FontPx::kLegend);
      out.legend.push_back(std::move(piece));
    }
    widest = std::max(widest, x);
    legendY += kLegendLinePx;
  }
  out.width = std::max(widest + kMargin, kMinWidth);
  out.height = legendY - kLegendLinePx + 4 + kMargin;
  return out;
}

}  // namespace timeline

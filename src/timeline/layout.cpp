#include "timeline/layout.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>

#include "modem/data_frames.h"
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
constexpr double kVerdictLinePx = 15;  // a note under the verdict
constexpr double kGroupGap = 10;       // between the groups of lanes of one row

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

std::string WrittenText(const std::string& bytes) {
  constexpr std::size_t kMaxChars = 20;
  constexpr const char* kLineEnd = "\xE2\x8F\x8E";  // ⏎
  std::vector<std::string> chars;                   // as drawn, one by one
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      chars.emplace_back(kLineEnd);
    } else if (c < 0x20 || c == 0x7F) {
      chars.push_back({'^', static_cast<char>(c ^ 0x40)});
    } else {
      chars.emplace_back(1, static_cast<char>(c));
    }
  }
  if (chars.size() > kMaxChars) {
    // Cut in the middle; a line end at the end stays, it says how the write ended.
    const bool endsLine = chars.back() == kLineEnd;
    chars.resize(kMaxChars - (endsLine ? 2 : 1));
    chars.emplace_back("\xE2\x80\xA6");  // …
    if (endsLine) chars.emplace_back(kLineEnd);
  }
  std::string text;
  for (const std::string& c : chars) text += c;
  return text;
}

std::vector<Label> WrittenLabels(const Timeline& t) {
  std::vector<std::pair<std::uint64_t, const std::string*>> commands;
  for (const Label& l : t.labels) {
    if (l.kind == LabelKind::Command) commands.emplace_back(l.ms, &l.text);
  }
  std::sort(commands.begin(), commands.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Label> out;
  // A data test's frames are drawn on the data lane, not as texts.
  const std::uint64_t framesFrom =
      t.data.Empty() ? std::numeric_limits<std::uint64_t>::max() : t.data.frames.front().ms;
  for (const Written& w : t.written) {
    if (w.ms >= framesFrom && !w.bytes.empty() &&
        static_cast<unsigned char>(w.bytes[0]) == modem::kFramePreamble) {
      continue;
    }
    // A wait writes its command with a line end.
    const auto at =
        std::equal_range(commands.begin(), commands.end(), std::make_pair(w.ms, nullptr),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
    const bool isCommand = std::any_of(at.first, at.second, [&w](const auto& c) {
      return w.bytes == *c.second || w.bytes == *c.second + "\r\n";
    });
    if (!isCommand && !w.bytes.empty()) {
      out.push_back({w.ms, WrittenText(w.bytes), LabelKind::Written});
    }
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const Label& a, const Label& b) { return a.ms < b.ms; });
  return out;
}

namespace {

// One group's material on the common axis.
struct GroupData {
  std::string name;
  const Timeline* t = nullptr;
  std::optional<Timeline> shifted;  // holds *t when the group starts after 0
  std::uint64_t startMs = 0, endMs = 0;
  std::vector<Label> written;  // t's writes as labels (WrittenLabels)
  std::vector<Label> labels;   // commands, results and writes; those in a summary as counts
  std::array<std::vector<Change>, kLaneCount> changes;  // each lane's, in time order
  /// The summary that holds t's counted events (-1: none); each lane with
  /// counted changes has one change for them all among `changes`, at their end.
  long countedSummary = -1;
};

// `t` with every time `offset` later.
Timeline Shifted(const Timeline& t, std::uint64_t offset) {
  Timeline s = t;
  s.endMs += offset;
  for (Lane& lane : s.lanes) {
    for (Change& c : lane.changes) c.ms += offset;
  }
  for (Label& l : s.labels) l.ms += offset;
  for (std::vector<Span>* spans : {&s.steps, &s.waits}) {
    for (Span& span : *spans) {
      span.startMs += offset;
      span.endMs += offset;
    }
  }
  for (Written& w : s.written) w.ms += offset;
  for (DataFrame& f : s.data.frames) f.ms += offset;
  for (Span& gap : s.data.gaps) {
    gap.startMs += offset;
    gap.endMs += offset;
  }
  if (!s.counted.Empty()) {
    s.counted.startMs += offset;
    s.counted.endMs += offset;
  }
  return s;
}

// What every phase reads: the options, where texts may go, and (once made)
// the axis and its summarized stretches. `widest` grows with every text
// placed; it sets the picture's width.
struct Context {
  const LayoutOptions& options;
  bool wrap = false;
  double left = 0;       // the plot's left edge
  double textRight = 0;  // texts end here
  double plotWidth = 0;  // of one row
  double widest = 0;

  explicit Context(const LayoutOptions& o)
      : options(o),
        wrap(o.width > 0),
        left(kMargin + kLaneNamesPx),
        textRight(wrap ? o.width - kMargin - 8 : 1e300),
        plotWidth(wrap ? std::max(textRight - left, 200.0) : 1e300) {}
  void Extends(double x) { widest = std::max(widest, x); }
};

// The groups with their timelines on the common axis.
std::vector<GroupData> CollectGroups(const PictureSource& picture) {
  std::vector<GroupData> groups(picture.groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const LaneGroupSource& source = picture.groups[g];
    GroupData& group = groups[g];
    group.name = source.name;
    group.t = source.timeline;
    if (source.offsetMs > 0) {
      group.shifted = Shifted(*source.timeline, source.offsetMs);
      group.t = &*group.shifted;
    }
    group.startMs = source.offsetMs;
    group.endMs = group.t->endMs;
  }
  return groups;
}

// Every time something happens, in order; each group's writes become its
// `written` labels on the way.
std::vector<std::uint64_t> CollectTimes(std::vector<GroupData>& groups) {
  std::vector<std::uint64_t> times;
  for (GroupData& group : groups) {
    const Timeline& t = *group.t;
    const std::size_t from = times.size();
    if (group.startMs > 0) times.push_back(group.startMs);
    for (const Lane& lane : t.lanes) {
      for (const Change& c : lane.changes) times.push_back(c.ms);
    }
    for (const Label& l : t.labels) times.push_back(l.ms);
    group.written = WrittenLabels(t);
    for (const Label& l : group.written) times.push_back(l.ms);
    for (const Span& s : t.steps) {
      times.push_back(s.startMs);
      times.push_back(s.endMs);
    }
    for (const Span& s : t.waits) times.push_back(s.startMs);
    // A data test's stream sends a frame a second: its stretch is drawn at
    // its length, not cut short.
    for (const DataFrame& f : t.data.frames) times.push_back(f.ms);
    if (!t.counted.Empty()) {
      times.push_back(t.counted.startMs);
      times.push_back(t.counted.endMs);
    }
    const std::uint64_t groupEnd = group.endMs;
    times.erase(std::remove_if(times.begin() + static_cast<std::ptrdiff_t>(from), times.end(),
                               [groupEnd](std::uint64_t ms) { return ms > groupEnd; }),
                times.end());
  }
  std::sort(times.begin(), times.end());
  return times;
}

// The earliest time from which a group's timeline holds only counts, or
// the largest time when none does.
std::uint64_t CountedFrom(const std::vector<GroupData>& groups) {
  std::uint64_t from = std::numeric_limits<std::uint64_t>::max();
  for (const GroupData& group : groups) {
    if (!group.t->counted.Empty()) from = std::min(from, group.t->counted.startMs);
  }
  return from;
}

// Stretches between quiet ones that are too busy to draw event by event
// become counts; and once the picture has all the rows it may have, or
// where the timelines hold only counts (from `countedFrom` on), the rest of
// the run does.
std::vector<Interval> FindSummaries(const std::vector<std::uint64_t>& times,
                                    std::uint64_t countedFrom, const Context& c) {
  const LayoutOptions& options = c.options;
  std::vector<Interval> summaries;
  const double perMs = options.pxPerSecond / 1000.0;
  const double budget = c.wrap ? options.maxRows * c.plotWidth : 1e300;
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
    if (used + width > budget || times[j] >= countedFrom) {
      summaries.push_back({times[i], times.back()});
      break;
    }
    if (busy) summaries.push_back({times[i], times[j]});
    used += width + quietPx;
    i = j + 1;
  }
  return summaries;
}

// Each group's labels to draw (those in a summary become one count each)
// and its lanes' changes in time order.
void SortOutGroups(std::vector<GroupData>& groups, const std::vector<Interval>& summaries) {
  for (GroupData& group : groups) {
    std::vector<std::size_t> summarized(summaries.size(), 0);
    const std::vector<Label>* const sources[] = {&group.t->labels, &group.written};
    for (const std::vector<Label>* from : sources) {
      for (const Label& l : *from) {
        if (l.ms > group.endMs) continue;
        if (const long k = SummaryAt(summaries, l.ms); k >= 0) {
          ++summarized[static_cast<std::size_t>(k)];
        } else {
          group.labels.push_back(l);
        }
      }
    }
    const Counted& counted = group.t->counted;
    if (!counted.Empty()) {
      group.countedSummary = SummaryAt(summaries, counted.startMs);
      if (group.countedSummary >= 0)
        summarized[static_cast<std::size_t>(group.countedSummary)] += counted.labels;
    }
    for (std::size_t k = 0; k < summaries.size(); ++k) {
      if (summarized[k] == 0) continue;
      group.labels.push_back(
          {summaries[k].startMs,
           CountText(summarized[k]) +
               (summarized[k] == 1 ? " command or result" : " commands and results"),
           LabelKind::Result});
    }
    std::stable_sort(group.labels.begin(), group.labels.end(),
                     [](const Label& a, const Label& b) { return a.ms < b.ms; });
    for (std::size_t i = 0; i < kLaneCount; ++i) {
      group.changes[i] = group.t->lanes[i].changes;
      if (counted.changes[i] > 0) group.changes[i].push_back({counted.endMs, counted.high[i]});
      std::stable_sort(group.changes[i].begin(), group.changes[i].end(),
                       [](const Change& a, const Change& b) { return a.ms < b.ms; });
    }
  }
}

// The axis cut into rows, where a step begins if one does in the second
// half of the row, else between two pieces of the axis.
std::vector<Interval> CutRows(const std::vector<GroupData>& groups, const TimeAxis& axis,
                              const std::vector<Interval>& summaries, std::uint64_t endMs,
                              double plotWidth) {
  std::vector<std::uint64_t> stepStarts;
  for (const GroupData& group : groups) {
    for (const Span& s : group.t->steps) {
      if (SummaryAt(summaries, s.startMs) < 0 && s.startMs < group.endMs) {
        stepStarts.push_back(s.startMs);
      }
    }
  }
  std::sort(stepStarts.begin(), stepStarts.end());

  const std::vector<AxisPiece>& pieces = axis.Pieces();
  std::vector<Interval> cuts;
  for (std::uint64_t from = 0;;) {
    const double x0 = axis.X(from);
    if (axis.Right() - x0 <= plotWidth) {
      cuts.push_back({from, endMs});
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
    if (cut >= endMs) {
      cuts.push_back({from, endMs});
      break;
    }
    cuts.push_back({from, cut});
    from = cut;
  }
  return cuts;
}

// The title, the verdict and the notes under it. Returns where the rows
// begin.
double PlaceHeading(const PictureSource& picture, Layout& out, Context& c) {
  out.verdictY = kVerdictY;
  double top = out.verdictText.empty() ? kTitleY + 10 : kVerdictY + 10;
  c.Extends(kMargin + TextWidth(out.title, FontPx::kTitle));
  c.Extends(kMargin + TextWidth(out.verdictText, FontPx::kVerdict));
  for (const std::string& line : picture.verdictLines) {
    const double y = top + kVerdictLinePx - 4;
    out.verdictLines.push_back({line, kMargin, y, kMargin, 0, 0, LabelKind::Result});
    c.Extends(kMargin + TextWidth(line, FontPx::kLegend));
    top = y + 4;
  }
  if (!picture.verdictLines.empty()) top += 10;
  return top;
}

// One row's stretch of time and where its times are drawn.
struct RowTime {
  const TimeAxis& axis;
  const Row& row;
  bool last = false;

  double X(std::uint64_t ms) const {
    return axis.X(std::clamp(ms, row.startMs, row.endMs)) + row.shift;
  }
  // The first row starts at time 0, each next one where the last ended;
  // the last also holds the end.
  bool Before(std::uint64_t ms) const { return last ? ms <= row.endMs : ms < row.endMs; }
};

// The y of a level in `shape`.
double LaneY(const LaneShape& shape, bool high) { return high ? shape.highY : shape.lowY; }

// One lane of `group` in the row, its top at `y`: its trace, and a box with
// a count for each summarized stretch.
LaneShape LayOutLane(const GroupData& group, std::size_t i, double y, const RowTime& rt,
                     const std::vector<Interval>& summaries, Context& c) {
  const Row& row = rt.row;
  const Lane& lane = group.t->lanes[i];
  LaneShape shape;
  shape.name = lane.name;
  shape.top = y;
  shape.bottom = y + kLanePx;
  shape.highY = y + kLevelInset;
  shape.lowY = shape.bottom - kLevelInset;
  shape.midY = (shape.highY + shape.lowY) / 2;
  const bool started = group.startMs < row.endMs || (rt.last && group.startMs <= row.endMs);
  const bool ran = started && group.endMs >= row.startMs;
  if (!ran) {
    // Not known before the group's test began; nothing after it ended.
    shape.unknownToX = started ? rt.X(row.startMs) : rt.X(row.endMs);
    return shape;
  }
  const std::uint64_t from = std::max(row.startMs, group.startMs);
  const std::uint64_t to = std::min(row.endMs, group.endMs);
  shape.unknownToX = rt.X(from);
  const std::vector<Change>& all = group.changes[i];
  auto ch = std::lower_bound(all.begin(), all.end(), row.startMs,
                             [](const Change& a, std::uint64_t ms) { return a.ms < ms; });
  std::optional<bool> level =
      ch == all.begin() ? lane.initial : std::optional<bool>((ch - 1)->high);
  if (level) shape.trace.push_back({rt.X(from), LaneY(shape, *level)});
  auto change = [&](double x, bool high) {
    if (!level) shape.unknownToX = x;
    // From the middle where the level was unknown: the first report is
    // a change too.
    shape.trace.push_back({x, level ? LaneY(shape, *level) : shape.midY});
    shape.trace.push_back({x, LaneY(shape, high)});
    level = high;
  };
  for (; ch != all.end() && rt.Before(ch->ms) && ch->ms <= group.endMs;) {
    const long k = SummaryAt(summaries, ch->ms);
    if (k >= 0 && summaries[static_cast<std::size_t>(k)].startMs < row.startMs) {
      ++ch;  // counted in the row above, where that stretch is
      continue;
    }
    if (k < 0) {
      change(rt.X(ch->ms), ch->high);
      shape.changes.push_back(*ch);
      ++ch;
      continue;
    }
    // A summarized stretch: one change to where it ended, and a count.
    const Interval& s = summaries[static_cast<std::size_t>(k)];
    std::size_t n = 0;
    bool high = ch->high;
    for (; ch != all.end() && ch->ms <= s.endMs; ++ch, ++n) high = ch->high;
    // The one change that stands for the counted ones is counted here.
    const std::size_t counted = group.t->counted.changes[i];
    if (k == group.countedSummary && counted > 0) n += counted - 1;
    const double x0 = rt.X(s.startMs), x1 = rt.X(s.endMs);
    const std::string text = CountText(n) + (n == 1 ? " change of " : " changes of ") + lane.name;
    shape.summaries.push_back({x0, x1, text, x0 + 4});
    c.Extends(x0 + 4 + TextWidth(text, FontPx::kTick));
    change(x1, high);
  }
  if (!level) shape.unknownToX = rt.X(to);
  if (level) shape.trace.push_back({rt.X(to), LaneY(shape, *level)});
  return shape;
}

// The data lane of a data test in the row, its top at `y`: a tick for each
// frame sent in the row's stretch, the gaps that reach into it.
DataLaneShape LayOutDataLane(const DataLane& data, double y, const RowTime& rt) {
  const Row& row = rt.row;
  DataLaneShape shape;
  shape.shown = true;
  shape.top = y;
  shape.bottom = y + kLanePx;
  shape.tickTop = y + kLevelInset;
  shape.tickBottom = shape.bottom - kLevelInset;
  for (const DataFrame& f : data.frames) {
    if (f.ms >= row.startMs && rt.Before(f.ms))
      shape.ticks.push_back({rt.X(f.ms), f.ms, f.seq, f.fate});
  }
  for (const Span& gap : data.gaps) {
    if (gap.endMs <= row.startMs || !rt.Before(gap.startMs)) continue;
    shape.gaps.push_back({gap.name, rt.X(gap.startMs), rt.X(gap.endMs), gap.startMs, gap.endMs});
  }
  return shape;
}

// One group's part of the row, its top at `y`: step names in rows above
// the six lanes, then the command lane with the waits as bars and the
// labels in rows below them. Returns the group; `y` moves under it.
LaneGroup LayOutGroup(const GroupData& group, double& y, const RowTime& rt,
                      const std::vector<Interval>& summaries, Context& c) {
  const Row& row = rt.row;
  const Timeline& t = *group.t;
  LaneGroup shown;
  shown.name = group.name;
  // Step names in rows above the lanes; a step cut by the row's start
  // shows its name again.
  shown.stepTop = y;
  shown.nameY = y + kRowPx - 3;
  std::vector<std::pair<double, double>> wanted;
  std::vector<std::size_t> named;  // the steps with a name shown
  // A span from an earlier row that goes on into this one, or one that
  // starts here.
  auto inThisRow = [&](const Span& s) {
    return s.startMs < row.startMs ? s.endMs > row.startMs
                                   : s.startMs <= group.endMs && rt.Before(s.startMs);
  };
  for (const Span& s : t.steps) {
    if (!inThisRow(s)) continue;
    shown.steps.push_back({s.name, rt.X(s.startMs), rt.X(s.endMs), s.startMs, s.endMs});
    // A step that begins in a stretch drawn as counts is not named.
    const long k = SummaryAt(summaries, s.startMs);
    if (k >= 0 && summaries[static_cast<std::size_t>(k)].startMs != s.startMs) continue;
    named.push_back(shown.steps.size() - 1);
    wanted.emplace_back(shown.steps.back().x0 + 2, TextWidth(s.name, FontPx::kStep));
  }
  // A group's name stands in its first row of step names.
  int stepRowsUsed = group.name.empty() ? 0 : 1;
  if (!group.name.empty()) c.Extends(kMargin + TextWidth(group.name, FontPx::kLaneName));
  const std::vector<Slot> stepSlots =
      PlaceInRows(wanted, c.options.stepRows, kTextGap, c.textRight);
  for (std::size_t i = 0; i < stepSlots.size(); ++i) {
    const PlacedSpan& step = shown.steps[named[i]];
    stepRowsUsed = std::max(stepRowsUsed, stepSlots[i].row + 1);
    shown.stepNames.push_back({step.name, stepSlots[i].x,
                               shown.stepTop + kRowPx * (stepSlots[i].row + 1) - 3, wanted[i].first,
                               stepSlots[i].row, step.startMs, LabelKind::Command});
    c.Extends(stepSlots[i].x + wanted[i].second);
  }

  // The six lanes, traced while the group's test ran.
  shown.plotTop = shown.stepTop + kRowPx * stepRowsUsed + 6;
  y = shown.plotTop;
  for (std::size_t i = 0; i < kLaneCount; ++i) {
    shown.lanes.push_back(LayOutLane(group, i, y, rt, summaries, c));
    y += kLanePx;
  }

  if (!t.data.Empty()) {
    shown.data = LayOutDataLane(t.data, y, rt);
    y = shown.data.bottom;
  }

  // The command lane: the waits as bars, the labels in rows below them.
  shown.commandTop = y;
  shown.waitY = y + 8;
  for (const Span& s : t.waits) {
    if (!inThisRow(s)) continue;
    shown.waits.push_back({s.name, rt.X(s.startMs), rt.X(s.endMs), s.startMs, s.endMs});
  }
  wanted.clear();
  const auto firstLabel =
      std::lower_bound(group.labels.begin(), group.labels.end(), row.startMs,
                       [](const Label& l, std::uint64_t ms) { return l.ms < ms; });
  std::vector<const Label*> inRow;
  for (auto l = firstLabel; l != group.labels.end() && rt.Before(l->ms); ++l) {
    inRow.push_back(&*l);
    wanted.emplace_back(rt.X(l->ms), TextWidth(l->text, FontPx::kLabel));
  }
  const std::vector<Slot> labelSlots =
      PlaceInRows(wanted, c.options.labelRows, kTextGap, c.textRight);
  int labelRowsUsed = 1;
  for (std::size_t i = 0; i < labelSlots.size(); ++i) {
    labelRowsUsed = std::max(labelRowsUsed, labelSlots[i].row + 1);
    shown.labels.push_back({inRow[i]->text, labelSlots[i].x,
                            shown.waitY + 6 + kRowPx * (labelSlots[i].row + 1) - 3, wanted[i].first,
                            labelSlots[i].row, inRow[i]->ms, inRow[i]->kind});
    c.Extends(labelSlots[i].x + wanted[i].second);
  }
  shown.plotBottom = shown.waitY + 6 + kRowPx * labelRowsUsed + 6;
  y = shown.plotBottom + kGroupGap;
  return shown;
}

// The row's axis: ticks in the linear pieces, a break mark over each
// compressed one, the length of each summarized stretch under it.
void LayOutAxis(Row& row, const RowTime& rt, const Context& c) {
  const std::vector<AxisPiece>& pieces = rt.axis.Pieces();
  const std::uint64_t tickMs = c.options.tickMs;
  row.axisY = row.groups.empty() ? row.top : row.groups.back().plotBottom;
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
      row.breaks.push_back({rt.X(p->startMs), rt.X(p->endMs), p->startMs, p->endMs,
                            DurationText(p->endMs - p->startMs)});
      taken.push_back(
          centred((row.breaks.back().x0 + row.breaks.back().x1) / 2, row.breaks.back().text));
      continue;
    }
    if (p->summary) {
      row.summaries.push_back({DurationText(p->endMs - p->startMs), rt.X(p->startMs),
                               rt.X(p->endMs), p->startMs, p->endMs});
      taken.push_back(centred((row.summaries.back().x0 + row.summaries.back().x1) / 2,
                              row.summaries.back().name));
      continue;
    }
    const std::uint64_t tickFrom = std::max(p->startMs, row.startMs);
    const std::uint64_t tickTo = std::min(p->endMs, row.endMs);
    for (std::uint64_t ms = (tickFrom + tickMs - 1) / tickMs * tickMs; ms <= tickTo; ms += tickMs) {
      ticks.push_back({rt.X(ms), std::to_string(ms / 1000) + " s"});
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
}

// One row of the picture, its top at `top`: every group's part, then the
// axis under them.
Row LayOutRow(const Interval& cut, bool last, double top, const std::vector<GroupData>& groups,
              const TimeAxis& axis, const std::vector<Interval>& summaries, Context& c) {
  Row row;
  row.startMs = cut.startMs;
  row.endMs = cut.endMs;
  row.left = c.left;
  row.top = top;
  row.shift = c.left - axis.X(row.startMs);
  const RowTime rt{axis, row, last};
  row.right = rt.X(row.endMs);
  double y = top;
  for (const GroupData& group : groups)
    row.groups.push_back(LayOutGroup(group, y, rt, summaries, c));
  LayOutAxis(row, rt, c);
  c.Extends(row.right + 20);
  return row;
}

// How to read it, from `top` on. Returns the legend's last baseline.
double PlaceLegend(Layout& out, bool groups, bool anySummary, bool anyExpected, bool anyData,
                   double top, Context& c) {
  std::vector<std::vector<LegendText>> lines = {
      {{groups ? "Seconds from the start of the first test, each side's lanes under "
                 "its name. // marks a quiet stretch cut short, its length below it."
               : "Seconds from the start of the test. // marks a quiet stretch cut "
                 "short, its length below it."}},
      {{"A grey dotted line: level not yet known. Grey bars: waits for the modem."}},
      {{"Bold: command sent", 0, 0, false, LabelKind::Command},
       {"; "},
       {"italic: how the wait ended", 0, 0, false, LabelKind::Result},
       {" "},
       {"(time-out, Exit in red)", 0, 0, false, LabelKind::TimedOut},
       {"; "},
       {"plain: other bytes written", 0, 0, false, LabelKind::Written},
       {" "},
       {"(\xE2\x8F\x8E a line end)."}},
  };
  if (anyExpected) {
    lines.push_back({{"Grey: "},
                     {"time-out (expected)", 0, 0, false, LabelKind::ExpectedTimeOut},
                     {", a wait the test expected to fail (a dial with DTR low)."}});
  }
  if (anyData) {
    lines.push_back(
        {{"Data: a tick for each frame sent; a triangle marks a damaged one, a cross a lost "
          "one; shaded: a gap between intact frames."}});
  }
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
    c.Extends(x);
    legendY += kLegendLinePx;
  }
  return legendY;
}

}  // namespace

Layout MakeLayout(const Timeline& t, const LayoutOptions& options) {
  return MakeLayout(PictureSource{t.title, t.verdict, {}, {{"", &t, 0}}}, options);
}

namespace {

// A tighter time axis, for a picture that would not fit on a screen: each
// step draws a second and a burst's events narrower and cuts the quiet
// stretches shorter. A stretch is cut short only where its break mark
// (wide enough for its text) is narrower than the stretch drawn as it is.
struct Harder {
  double pxPerSecond, minEventPx, breakPx;
  std::uint64_t keepMs;
};
constexpr Harder kHarder[] = {
    {10, 10, 32, 400}, {7, 7, 30, 250}, {5, 5, 28, 150},
    {4, 4, 28, 100},   {3, 3, 26, 100}, {2.5, 2.5, 26, 100},
};

Layout LayOut(const PictureSource& picture, const LayoutOptions& options);

}  // namespace

Layout MakeLayout(const PictureSource& picture, const LayoutOptions& options) {
  Layout out = LayOut(picture, options);
  if (options.width <= 0 || options.maxHeight <= 0) return out;
  for (const Harder& h : kHarder) {
    if (out.height <= options.maxHeight) break;
    LayoutOptions harder = options;
    harder.pxPerSecond = std::min(options.pxPerSecond, h.pxPerSecond);
    harder.minEventPx = std::min(options.minEventPx, h.minEventPx);
    harder.breakPx = std::min(options.breakPx, h.breakPx);
    harder.keepMs = std::min(options.keepMs, h.keepMs);
    harder.quietMs =
        static_cast<std::uint64_t>(harder.breakPx / harder.pxPerSecond * 1000) + 2 * harder.keepMs;
    out = LayOut(picture, harder);
  }
  return out;
}

namespace {

Layout LayOut(const PictureSource& picture, const LayoutOptions& options) {
  Context c(options);
  std::vector<GroupData> groups = CollectGroups(picture);
  std::uint64_t endMs = 0;
  for (const GroupData& group : groups) endMs = std::max(endMs, group.endMs);
  const std::vector<std::uint64_t> times = CollectTimes(groups);
  const std::vector<Interval> summaries = FindSummaries(times, CountedFrom(groups), c);
  const TimeAxis axis(times, endMs, 0, options, summaries);
  SortOutGroups(groups, summaries);
  const std::vector<Interval> cuts = CutRows(groups, axis, summaries, endMs, c.plotWidth);

  Layout out;
  out.title = picture.title;
  out.verdict = picture.verdict;
  out.verdictText = VerdictText(picture.verdict);
  out.axis = axis.Pieces();
  double top = PlaceHeading(picture, out, c);
  for (std::size_t r = 0; r < cuts.size(); ++r) {
    out.rows.push_back(LayOutRow(cuts[r], r + 1 == cuts.size(), top, groups, axis, summaries, c));
    top = out.rows.back().bottom + kRowGap;
  }
  const bool anyExpected = std::any_of(groups.begin(), groups.end(), [](const GroupData& g) {
    return std::any_of(g.labels.begin(), g.labels.end(),
                       [](const Label& l) { return l.kind == LabelKind::ExpectedTimeOut; });
  });
  const bool anyData = std::any_of(groups.begin(), groups.end(),
                                   [](const GroupData& g) { return !g.t->data.Empty(); });
  const double legendY =
      PlaceLegend(out, groups.size() > 1, !summaries.empty(), anyExpected, anyData, top, c);
  out.width = std::max(c.widest + kMargin, kMinWidth);
  out.height = legendY - kLegendLinePx + 4 + kMargin;
  return out;
}

}  // namespace

}  // namespace timeline

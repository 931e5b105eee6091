#include "timeline/svg.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "timeline/text.h"

namespace timeline {

namespace {

// Colours from a palette that colour-blind readers tell apart; each lane has
// its own dash pattern and width as well, so a greyscale print still shows
// which trace is which.
struct LaneStyle {
  const char* colour;
  const char* dashes;  // "" for a solid line
  double width;
};
constexpr LaneStyle kLaneStyles[kLaneCount] = {
    {"#0072B2", "", 2.5},          // DTR
    {"#E69F00", "9 4", 2.5},       // RTS
    {"#009E73", "2 3", 2.5},       // CTS
    {"#56B4E9", "10 3 2 3", 2.5},  // DSR
    {"#D55E00", "", 4},            // CD
    {"#CC79A7", "5 5", 2.5},       // RI
};
constexpr const char* kLaneTitles[kLaneCount] = {"set by program", "set by program", "from modem",
                                                 "from modem",     "from modem",     "from modem"};

std::string Num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  std::string s = text;
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s;
}

const char* KindClass(LabelKind kind) {
  switch (kind) {
    case LabelKind::Command:
      return "command";
    case LabelKind::Result:
      return "result";
    case LabelKind::TimedOut:
      return "timeout";
    case LabelKind::Exit:
      return "exit";
    case LabelKind::Written:
      return "written";
    case LabelKind::ExpectedTimeOut:
      return "expected";
  }
  return "command";
}

}  // namespace

std::string XmlEscape(const std::string& text) {
  const std::string valid = ValidText(text);
  std::string out;
  out.reserve(valid.size());
  for (const char c : valid) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string ExternalReference(const std::string& svg) {
  // Any href (plain or xlink:) that does not point into the document itself.
  for (std::size_t at = svg.find("href"); at != std::string::npos; at = svg.find("href", at + 4)) {
    std::size_t i = at + 4;
    while (i < svg.size() &&
           (svg[i] == ' ' || svg[i] == '\t' || svg[i] == '\n' || svg[i] == '\r')) {
      ++i;
    }
    if (i >= svg.size() || svg[i] != '=') continue;
    ++i;
    while (i < svg.size() &&
           (svg[i] == ' ' || svg[i] == '\t' || svg[i] == '\n' || svg[i] == '\r')) {
      ++i;
    }
    if (i >= svg.size() || (svg[i] != '"' && svg[i] != '\'')) continue;
    const std::size_t end = svg.find(svg[i], i + 1);
    const std::string value = svg.substr(i + 1, end == std::string::npos ? 80 : end - i - 1);
    if (value.empty() || value[0] != '#') return value.substr(0, 80);
  }
  return {};
}

namespace {

void Text(std::ostringstream& s, const char* cls, double x, double y, double size,
          const std::string& text, const std::string& extra = {}) {
  s << "<text";
  if (cls != nullptr) s << " class=\"" << cls << "\"";
  s << " x=\"" << Num(x) << "\" y=\"" << Num(y) << "\" font-size=\"" << Num(size) << "\"" << extra
    << ">" << XmlEscape(text) << "</text>";
}

const char* LabelColour(LabelKind kind) {
  switch (kind) {
    case LabelKind::Command:
      return "#0B3C8C";
    case LabelKind::Result:
      return "#1B5E20";
    case LabelKind::Written:
      return "#4A2C6F";
    case LabelKind::ExpectedTimeOut:
      return "#6E6E6E";
    case LabelKind::TimedOut:
    case LabelKind::Exit:
      break;
  }
  return "#B00020";
}

// Commands bold, how a wait ended italic, other writes plain.
std::string LabelStyle(LabelKind kind) {
  return std::string(" fill=\"") + LabelColour(kind) + "\"" +
         (kind == LabelKind::Command   ? " font-weight=\"bold\""
          : kind == LabelKind::Written ? ""
                                       : " font-style=\"italic\"");
}

const char* VerdictColour(VerdictKind kind) {
  // Informational reads neutral: it judges nothing.
  return kind == VerdictKind::Passed          ? "#1B5E20"
         : kind == VerdictKind::Stopped       ? "#7A4F00"
         : kind == VerdictKind::Informational ? "#37474F"
                                              : "#B00020";
}

std::string VerdictClass(VerdictKind kind) {
  std::string name = modem::OutcomeKindName(kind);
  for (char& c : name)
    if (c == ' ') c = '-';
  return name.empty() ? "verdict" : "verdict " + name;
}

const char* FateClass(FrameFate fate) {
  switch (fate) {
    case FrameFate::Open:
      return "open";
    case FrameFate::Intact:
      return "intact";
    case FrameFate::Damaged:
      return "damaged";
    case FrameFate::Lost:
      return "lost";
  }
  return "open";
}

// The data lane: the gaps shaded behind, a tick for each frame, a triangle
// over a damaged one and a cross over a lost one (shapes as well as
// colours, for a greyscale print).
void WriteDataLane(std::ostringstream& s, const Row& row, const DataLaneShape& lane) {
  s << "<g class=\"data-lane\">";
  Text(s, "lane-name", 12, lane.tickTop + 9, FontPx::kLaneName, "Data",
       " font-weight=\"bold\" fill=\"#000000\"");
  Text(s, nullptr, 12, lane.tickBottom + 4, FontPx::kLaneNote, "frames, gaps", " fill=\"#555555\"");
  for (const PlacedSpan& gap : lane.gaps) {
    s << "<rect class=\"data-gap\" data-start-ms=\"" << gap.startMs << "\" data-end-ms=\""
      << gap.endMs << "\" x=\"" << Num(gap.x0) << "\" y=\"" << Num(lane.top + 2) << "\" width=\""
      << Num(std::max(gap.x1 - gap.x0, 1.0)) << "\" height=\"" << Num(lane.bottom - lane.top - 4)
      << "\" fill=\"#F4C7C3\"/>";
  }
  s << "\n";
  for (const DataTick& t : lane.ticks) {
    const bool bad = t.fate == FrameFate::Damaged || t.fate == FrameFate::Lost;
    s << "<line class=\"frame " << FateClass(t.fate) << "\" data-ms=\"" << t.ms << "\" data-seq=\""
      << t.seq << "\" x1=\"" << Num(t.x) << "\" y1=\"" << Num(bad ? lane.tickTop + 8 : lane.tickTop)
      << "\" x2=\"" << Num(t.x) << "\" y2=\"" << Num(lane.tickBottom) << "\" stroke=\""
      << (t.fate == FrameFate::Intact ? "#1B5E20"
          : bad                       ? "#B00020"
                                      : "#777777")
      << "\" stroke-width=\"1\"/>";
    if (t.fate == FrameFate::Damaged) {
      s << "<path class=\"mark damaged\" d=\"M" << Num(t.x - 4) << ' ' << Num(lane.tickTop + 7)
        << " L" << Num(t.x + 4) << ' ' << Num(lane.tickTop + 7) << " L" << Num(t.x) << ' '
        << Num(lane.tickTop) << " Z\" fill=\"#E69F00\" stroke=\"#B00020\" stroke-width=\"0.8\"/>";
    } else if (t.fate == FrameFate::Lost) {
      s << "<g class=\"mark lost\">";
      for (const double d : {-3.5, 3.5}) {
        s << "<line x1=\"" << Num(t.x - d) << "\" y1=\"" << Num(lane.tickTop) << "\" x2=\""
          << Num(t.x + d) << "\" y2=\"" << Num(lane.tickTop + 7)
          << "\" stroke=\"#B00020\" stroke-width=\"1.5\"/>";
      }
      s << "</g>";
    }
    s << "\n";
  }
  s << "<line x1=\"" << Num(row.left) << "\" y1=\"" << Num(lane.bottom) << "\" x2=\""
    << Num(row.right) << "\" y2=\"" << Num(lane.bottom)
    << "\" stroke=\"#B0B0B0\" stroke-width=\"0.5\"/></g>\n";
}

// One group's part of a row: its steps, lanes and command lane.
void WriteGroup(std::ostringstream& s, const Row& row, const LaneGroup& group) {
  if (!group.name.empty()) {
    s << "<g class=\"side\" data-side=\"" << XmlEscape(group.name) << "\">\n";
    Text(s, "side-name", 12, group.nameY, FontPx::kLaneName, group.name,
         " font-weight=\"bold\" fill=\"#000000\"");
    s << "\n";
  }
  // Steps: shaded bands behind everything, their start a line over the
  // lanes only (in the command lane it would cross the labels).
  s << "<g class=\"steps\">\n";
  for (std::size_t i = 0; i < group.steps.size(); ++i) {
    const PlacedSpan& b = group.steps[i];
    s << "<g class=\"step\" data-name=\"" << XmlEscape(b.name) << "\" data-start-ms=\"" << b.startMs
      << "\" data-end-ms=\"" << b.endMs << "\"><rect x=\"" << Num(b.x0) << "\" y=\""
      << Num(group.stepTop) << "\" width=\"" << Num(b.x1 - b.x0) << "\" height=\""
      << Num(group.plotBottom - group.stepTop) << "\" fill=\""
      << (i % 2 == 0 ? "#E8EEF5" : "#F7F7F7") << "\"/>";
    if (b.startMs >= row.startMs) {
      s << "<line x1=\"" << Num(b.x0) << "\" y1=\"" << Num(group.plotTop) << "\" x2=\"" << Num(b.x0)
        << "\" y2=\"" << Num(group.commandTop) << "\" stroke=\"#9AA5B1\" stroke-width=\"1\"/>";
    }
    s << "</g>\n";
  }
  // The names after all bands, so that no later band covers a long name.
  for (const PlacedText& t : group.stepNames) {
    Text(s, "step", t.x, t.y, FontPx::kStep, t.text, " fill=\"#1F2D3D\"");
    s << "\n";
  }
  s << "</g>\n";
  // Lanes: name at the left, a faint guide at each level, the trace.
  s << "<g class=\"lanes\">\n";
  for (std::size_t i = 0; i < group.lanes.size(); ++i) {
    const LaneShape& lane = group.lanes[i];
    const LaneStyle& style = kLaneStyles[i % kLaneCount];
    // Each change as its time and + or -, for tools that read the picture.
    s << "<g class=\"lane\" data-lane=\"" << XmlEscape(lane.name) << "\" data-changes=\"";
    for (std::size_t k = 0; k < lane.changes.size(); ++k) {
      s << (k ? " " : "") << lane.changes[k].ms << (lane.changes[k].high ? '+' : '-');
    }
    s << "\">";
    Text(s, "lane-name", 12, lane.highY + 9, FontPx::kLaneName, lane.name,
         std::string(" font-weight=\"bold\" fill=\"") + style.colour + "\"");
    Text(s, nullptr, 12, lane.lowY + 4, FontPx::kLaneNote, kLaneTitles[i % kLaneCount],
         " fill=\"#555555\"");
    // A sample of the line style next to the name, as a legend.
    s << "<line x1=\"58\" y1=\"" << Num(lane.highY + 5) << "\" x2=\"" << Num(row.left - 22)
      << "\" y2=\"" << Num(lane.highY + 5) << "\" stroke=\"" << style.colour << "\" stroke-width=\""
      << Num(style.width) << "\"" << (*style.dashes ? " stroke-dasharray=\"" : "") << style.dashes
      << (*style.dashes ? "\"" : "") << "/>";
    for (const double gy : {lane.highY, lane.lowY}) {
      s << "<line x1=\"" << Num(row.left) << "\" y1=\"" << Num(gy) << "\" x2=\"" << Num(row.right)
        << "\" y2=\"" << Num(gy) << "\" stroke=\"#D0D0D0\" stroke-width=\"0.5\"/>";
    }
    Text(s, nullptr, row.left - 4, lane.highY + 3, FontPx::kLevel, "on",
         " text-anchor=\"end\" fill=\"#777777\"");
    Text(s, nullptr, row.left - 4, lane.lowY + 3, FontPx::kLevel, "off",
         " text-anchor=\"end\" fill=\"#777777\"");
    if (lane.unknownToX > row.left) {
      s << "<line class=\"unknown\" x1=\"" << Num(row.left) << "\" y1=\"" << Num(lane.midY)
        << "\" x2=\"" << Num(lane.unknownToX) << "\" y2=\"" << Num(lane.midY)
        << "\" stroke=\"#999999\" stroke-width=\"1\" stroke-dasharray=\"1 3\"/>";
    }
    if (!lane.trace.empty()) {
      s << "<polyline class=\"trace\" fill=\"none\" stroke=\"" << style.colour
        << "\" stroke-width=\"" << Num(style.width) << "\" stroke-linejoin=\"miter\"";
      if (*style.dashes) s << " stroke-dasharray=\"" << style.dashes << "\"";
      s << " points=\"";
      for (std::size_t k = 0; k < lane.trace.size(); ++k) {
        s << (k ? " " : "") << Num(lane.trace[k].x) << ',' << Num(lane.trace[k].y);
      }
      s << "\"/>";
    }
    for (const SummaryBox& box : lane.summaries) {
      s << "<g class=\"summary\"><rect x=\"" << Num(box.x0) << "\" y=\"" << Num(lane.top + 2)
        << "\" width=\"" << Num(std::max(box.x1 - box.x0, 1.0)) << "\" height=\""
        << Num(lane.bottom - lane.top - 4)
        << "\" fill=\"#FFFFFF\" stroke=\"#555555\" stroke-width=\"0.8\"/>";
      Text(s, nullptr, box.textX, lane.midY + 3, FontPx::kTick, box.text, " fill=\"#000000\"");
      s << "</g>";
    }
    s << "<line x1=\"" << Num(row.left) << "\" y1=\"" << Num(lane.bottom) << "\" x2=\""
      << Num(row.right) << "\" y2=\"" << Num(lane.bottom) << "\" stroke=\"#B0B0B0\" "
      << "stroke-width=\"0.5\"/></g>\n";
  }
  s << "</g>\n";

  if (group.data.shown) WriteDataLane(s, row, group.data);

  // The command lane. Each label's time is a mark on the wait bars' line;
  // the text starts there, or right of it when the rows are full there.
  s << "<g class=\"commands\">";
  Text(s, "lane-name", 12, group.waitY + 4, FontPx::kLaneName, "Modem",
       " font-weight=\"bold\" fill=\"#000000\"");
  Text(s, nullptr, 12, group.waitY + 18, FontPx::kLaneNote, "commands, results",
       " fill=\"#555555\"");
  s << "\n";
  for (const PlacedSpan& wbar : group.waits) {
    s << "<rect class=\"wait\" data-awaited=\"" << XmlEscape(wbar.name) << "\" x=\"" << Num(wbar.x0)
      << "\" y=\"" << Num(group.waitY - 3) << "\" width=\"" << Num(std::max(wbar.x1 - wbar.x0, 1.0))
      << "\" height=\"6\" fill=\"#BBBBBB\"/>\n";
  }
  for (const PlacedText& t : group.labels) {
    s << "<g class=\"label " << KindClass(t.kind) << "\" data-ms=\"" << t.ms << "\">";
    s << "<line x1=\"" << Num(t.anchorX) << "\" y1=\"" << Num(group.waitY - 6) << "\" x2=\""
      << Num(t.anchorX) << "\" y2=\"" << Num(group.waitY + 5) << "\" stroke=\""
      << LabelColour(t.kind) << "\" stroke-width=\"0.8\"/>";
    Text(s, nullptr, t.x, t.y, FontPx::kLabel, t.text, LabelStyle(t.kind));
    s << "</g>\n";
  }
  s << "</g>\n";

  if (!group.name.empty()) s << "</g>\n";
}

void WriteRow(std::ostringstream& s, const Row& row, std::size_t index) {
  s << "<g class=\"row\" data-row=\"" << index << "\" data-start-ms=\"" << row.startMs
    << "\" data-end-ms=\"" << row.endMs << "\">\n";
  for (const LaneGroup& group : row.groups) WriteGroup(s, row, group);
  // Break marks over each group's lanes and on the axis, not through the
  // labels.
  s << "<g class=\"breaks\">\n";
  for (const BreakMark& b : row.breaks) {
    s << "<g class=\"break\" data-start-ms=\"" << b.startMs << "\" data-end-ms=\"" << b.endMs
      << "\">";
    for (const LaneGroup& group : row.groups) {
      const double top = group.plotTop, bottom = group.commandTop;
      s << "<rect x=\"" << Num(b.x0) << "\" y=\"" << Num(top) << "\" width=\"" << Num(b.x1 - b.x0)
        << "\" height=\"" << Num(bottom - top) << "\" fill=\"#FFFFFF\" fill-opacity=\"0.85\"/>";
      for (const double x : {b.x0 + 3, b.x1 - 9}) {
        s << "<line x1=\"" << Num(x) << "\" y1=\"" << Num(bottom) << "\" x2=\"" << Num(x + 6)
          << "\" y2=\"" << Num(top) << "\" stroke=\"#000000\" stroke-width=\"1.2\"/>";
      }
    }
    for (const double x : {b.x0 + 3, b.x1 - 9}) {
      s << "<line x1=\"" << Num(x) << "\" y1=\"" << Num(row.axisY + 4) << "\" x2=\"" << Num(x + 6)
        << "\" y2=\"" << Num(row.axisY - 4) << "\" stroke=\"#000000\" stroke-width=\"1.2\"/>";
    }
    Text(s, nullptr, (b.x0 + b.x1) / 2, row.axisY + 17, FontPx::kTick, b.text,
         " font-style=\"italic\" text-anchor=\"middle\" fill=\"#000000\"");
    s << "</g>\n";
  }
  for (const PlacedSpan& b : row.summaries) {
    s << "<g class=\"summary-span\" data-start-ms=\"" << b.startMs << "\" data-end-ms=\"" << b.endMs
      << "\">";
    Text(s, nullptr, (b.x0 + b.x1) / 2, row.axisY + 17, FontPx::kTick, b.name,
         " font-style=\"italic\" text-anchor=\"middle\" fill=\"#000000\"");
    s << "</g>\n";
  }
  s << "</g>\n";

  // The time axis.
  s << "<g class=\"axis\"><line x1=\"" << Num(row.left) << "\" y1=\"" << Num(row.axisY)
    << "\" x2=\"" << Num(row.right) << "\" y2=\"" << Num(row.axisY)
    << "\" stroke=\"#000000\" stroke-width=\"1\"/>\n";
  for (const Tick& t : row.ticks) {
    s << "<g class=\"tick\"><line x1=\"" << Num(t.x) << "\" y1=\"" << Num(row.axisY) << "\" x2=\""
      << Num(t.x) << "\" y2=\"" << Num(row.axisY + 5) << "\" stroke=\"#000000\"/>";
    Text(s, nullptr, t.x, row.axisY + 17, FontPx::kTick, t.text,
         " text-anchor=\"middle\" fill=\"#000000\"");
    s << "</g>\n";
  }
  s << "</g>\n</g>\n";
}

}  // namespace

std::string ToSvg(const Layout& l) {
  std::ostringstream s;
  const std::string w = Num(l.width), h = Num(l.height);
  // One monospaced font for every text: the layout measured them in it.
  s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << w << "\" height=\""
    << h << "\" viewBox=\"0 0 " << w << ' ' << h << "\" font-family=\"" << kFontFamily << "\">\n"
    << "<title>" << XmlEscape(l.title) << "</title>\n"
    << "<rect x=\"0\" y=\"0\" width=\"" << w << "\" height=\"" << h << "\" fill=\"#FFFFFF\"/>\n";
  Text(s, "title", 12, 26, FontPx::kTitle, l.title, " font-weight=\"bold\" fill=\"#000000\"");
  s << "\n";
  if (!l.verdictText.empty()) {
    Text(s, VerdictClass(l.verdict.kind).c_str(), 12, l.verdictY, FontPx::kVerdict, l.verdictText,
         std::string(" font-weight=\"bold\" fill=\"") + VerdictColour(l.verdict.kind) + "\"");
    s << "\n";
  }
  for (const PlacedText& line : l.verdictLines) {
    Text(s, "verdict-line", line.x, line.y, FontPx::kLegend, line.text, " fill=\"#000000\"");
    s << "\n";
  }
  for (std::size_t i = 0; i < l.rows.size(); ++i) WriteRow(s, l.rows[i], i);
  // How to read it.
  s << "<g id=\"legend\" fill=\"#000000\">";
  for (const LegendText& piece : l.legend) {
    Text(s, nullptr, piece.x, piece.y, FontPx::kLegend, piece.text,
         piece.plain ? std::string() : LabelStyle(piece.kind));
  }
  s << "</g>\n</svg>\n";
  return s.str();
}

}  // namespace timeline

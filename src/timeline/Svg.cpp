#include "timeline/Svg.h"

#include <cstdio>
#include <sstream>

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
  }
  return "command";
}

}  // namespace

std::string XmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '"':
        out += "&quot;";
        continue;
      case '\'':
        out += "&apos;";
        continue;
      default:
        break;
    }
    if (c < 0x20) {
      out += c == '\t' ? ' ' : '?';
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // A well-formed UTF-8 sequence is kept; any other byte (Latin-1 text
      // from a modem) is taken as Latin-1.
      std::size_t n = c >= 0xF0 && c < 0xF5 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c < 0xE0 ? 1 : 0;
      bool valid = n > 0;
      for (std::size_t k = 1; valid && k <= n; ++k) {
        valid = i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
      }
      if (valid) {
        out.append(text, i, n + 1);
        i += n;
      } else {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
  }
  return out;
}

std::string ToSvg(const Layout& l) {
  std::ostringstream s;
  const std::string w = Num(l.width), h = Num(l.height);
  s << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    << "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" << w << "\" height=\""
    << h << "\" viewBox=\"0 0 " << w << ' ' << h << "\" font-family=\"DejaVu Sans, sans-serif\">\n"
    << "<title>" << XmlEscape(l.title) << "</title>\n"
    << "<rect x=\"0\" y=\"0\" width=\"" << w << "\" height=\"" << h << "\" fill=\"#FFFFFF\"/>\n"
    << "<text class=\"title\" x=\"12\" y=\"26\" font-size=\"16\" font-weight=\"bold\" "
       "fill=\"#000000\">"
    << XmlEscape(l.title) << "</text>\n";

  // Steps: shaded bands behind everything, their names above the lanes.
  s << "<g id=\"steps\">\n";
  for (std::size_t i = 0; i < l.steps.size(); ++i) {
    const PlacedSpan& b = l.steps[i];
    s << "<g class=\"step\" data-start-ms=\"" << b.startMs << "\" data-end-ms=\"" << b.endMs
      << "\"><rect x=\"" << Num(b.x0) << "\" y=\"" << Num(l.stepTop) << "\" width=\""
      << Num(b.x1 - b.x0) << "\" height=\"" << Num(l.plotBottom - l.stepTop) << "\" fill=\""
      << (i % 2 == 0 ? "#E8EEF5" : "#F7F7F7") << "\"/><line x1=\"" << Num(b.x0) << "\" y1=\""
      << Num(l.stepTop) << "\" x2=\"" << Num(b.x0) << "\" y2=\"" << Num(l.plotBottom)
      << "\" stroke=\"#9AA5B1\" stroke-width=\"1\"/>";
    s << "</g>\n";
  }
  // The names after all bands, so that no later band covers a long name.
  for (const PlacedText& t : l.stepNames) {
    s << "<text class=\"step\" x=\"" << Num(t.x) << "\" y=\"" << Num(t.y)
      << "\" font-family=\"DejaVu Sans Mono, monospace\" font-size=\"11\" fill=\"#1F2D3D\">"
      << XmlEscape(t.text) << "</text>\n";
  }
  s << "</g>\n";

  // Lanes: name at the left, a faint guide at each level, the trace.
  s << "<g id=\"lanes\">\n";
  for (std::size_t i = 0; i < l.lanes.size(); ++i) {
    const LaneShape& lane = l.lanes[i];
    const LaneStyle& style = kLaneStyles[i % kLaneCount];
    s << "<g class=\"lane\" id=\"lane-" << XmlEscape(lane.name) << "\">"
      << "<text class=\"lane-name\" x=\"12\" y=\"" << Num(lane.highY + 9)
      << "\" font-size=\"14\" font-weight=\"bold\" fill=\"" << style.colour << "\">"
      << XmlEscape(lane.name) << "</text>"
      << "<text x=\"12\" y=\"" << Num(lane.lowY + 4) << "\" font-size=\"9\" fill=\"#555555\">"
      << kLaneTitles[i % kLaneCount] << "</text>";
    // A sample of the line style next to the name, as a legend.
    s << "<line x1=\"58\" y1=\"" << Num(lane.highY + 5) << "\" x2=\"" << Num(l.left - 8)
      << "\" y2=\"" << Num(lane.highY + 5) << "\" stroke=\"" << style.colour << "\" stroke-width=\""
      << Num(style.width) << "\"" << (*style.dashes ? " stroke-dasharray=\"" : "") << style.dashes
      << (*style.dashes ? "\"" : "") << "/>";
    for (const double gy : {lane.highY, lane.lowY}) {
      s << "<line x1=\"" << Num(l.left) << "\" y1=\"" << Num(gy) << "\" x2=\"" << Num(l.right)
        << "\" y2=\"" << Num(gy) << "\" stroke=\"#D0D0D0\" stroke-width=\"0.5\"/>";
    }
    s << "<text x=\"" << Num(l.left - 4) << "\" y=\"" << Num(lane.highY + 3)
      << "\" font-size=\"8\" text-anchor=\"end\" fill=\"#777777\">on</text>"
      << "<text x=\"" << Num(l.left - 4) << "\" y=\"" << Num(lane.lowY + 3)
      << "\" font-size=\"8\" text-anchor=\"end\" fill=\"#777777\">off</text>";
    if (lane.unknownToX > l.left) {
      s << "<line class=\"unknown\" x1=\"" << Num(l.left) << "\" y1=\"" << Num(lane.midY)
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
    s << "<line x1=\"" << Num(l.left) << "\" y1=\"" << Num(lane.bottom) << "\" x2=\""
      << Num(l.right) << "\" y2=\"" << Num(lane.bottom) << "\" stroke=\"#B0B0B0\" "
      << "stroke-width=\"0.5\"/></g>\n";
  }
  s << "</g>\n";

  // Break marks over the lanes, under the labels.
  s << "<g id=\"breaks\">\n";
  for (const BreakMark& b : l.breaks) {
    const double top = l.plotTop, bottom = l.axisY + 6, mid = (b.x0 + b.x1) / 2;
    s << "<g class=\"break\" data-start-ms=\"" << b.startMs << "\" data-end-ms=\"" << b.endMs
      << "\"><rect x=\"" << Num(b.x0) << "\" y=\"" << Num(top) << "\" width=\"" << Num(b.x1 - b.x0)
      << "\" height=\"" << Num(bottom - top) << "\" fill=\"#FFFFFF\" fill-opacity=\"0.85\"/>";
    for (const double x : {b.x0 + 3, b.x1 - 9}) {
      s << "<line x1=\"" << Num(x) << "\" y1=\"" << Num(bottom) << "\" x2=\"" << Num(x + 6)
        << "\" y2=\"" << Num(top) << "\" stroke=\"#000000\" stroke-width=\"1.2\"/>";
    }
    s << "<text x=\"" << Num(mid) << "\" y=\"" << Num(l.axisY + 17)
      << "\" font-size=\"10\" font-style=\"italic\" text-anchor=\"middle\" fill=\"#000000\">"
      << XmlEscape(b.text) << "</text></g>\n";
  }
  s << "</g>\n";

  // The command lane.
  s << "<g id=\"commands\"><text class=\"lane-name\" x=\"12\" y=\"" << Num(l.waitY + 4)
    << "\" font-size=\"14\" font-weight=\"bold\" fill=\"#000000\">Modem</text>"
    << "<text x=\"12\" y=\"" << Num(l.waitY + 18)
    << "\" font-size=\"9\" fill=\"#555555\">commands, results</text>\n";
  for (const PlacedSpan& wbar : l.waits) {
    s << "<rect class=\"wait\" data-awaited=\"" << XmlEscape(wbar.name) << "\" x=\"" << Num(wbar.x0)
      << "\" y=\"" << Num(l.waitY - 3) << "\" width=\"" << Num(std::max(wbar.x1 - wbar.x0, 1.0))
      << "\" height=\"6\" fill=\"#BBBBBB\"/>\n";
  }
  for (const PlacedText& t : l.labels) {
    const bool command = t.kind == LabelKind::Command;
    const char* colour = command ? "#0B3C8C" : t.kind == LabelKind::Result ? "#1B5E20" : "#B00020";
    s << "<g class=\"label " << KindClass(t.kind) << "\" data-ms=\"" << t.ms << "\">";
    s << "<line x1=\"" << Num(t.anchorX) << "\" y1=\"" << Num(l.waitY - 5) << "\" x2=\""
      << Num(t.anchorX) << "\" y2=\"" << Num(t.y - 9) << "\" stroke=\"" << colour
      << "\" stroke-width=\"0.6\"/>";
    if (t.x > t.anchorX + 0.5) {  // moved right: a leader to where it belongs
      s << "<line x1=\"" << Num(t.anchorX) << "\" y1=\"" << Num(t.y - 9) << "\" x2=\"" << Num(t.x)
        << "\" y2=\"" << Num(t.y - 9) << "\" stroke=\"" << colour
        << "\" stroke-width=\"0.6\" stroke-dasharray=\"1 2\"/>";
    }
    s << "<text x=\"" << Num(t.x) << "\" y=\"" << Num(t.y)
      << "\" font-family=\"DejaVu Sans Mono, monospace\" font-size=\"11\" fill=\"" << colour << "\""
      << (command ? " font-weight=\"bold\"" : " font-style=\"italic\"") << ">" << XmlEscape(t.text)
      << "</text></g>\n";
  }
  s << "</g>\n";

  // Time axis and break marks.
  s << "<g id=\"axis\"><line x1=\"" << Num(l.left) << "\" y1=\"" << Num(l.axisY) << "\" x2=\""
    << Num(l.right) << "\" y2=\"" << Num(l.axisY) << "\" stroke=\"#000000\" stroke-width=\"1\"/>\n";
  for (const Tick& t : l.ticks) {
    s << "<g class=\"tick\"><line x1=\"" << Num(t.x) << "\" y1=\"" << Num(l.axisY) << "\" x2=\""
      << Num(t.x) << "\" y2=\"" << Num(l.axisY + 5) << "\" stroke=\"#000000\"/><text x=\""
      << Num(t.x) << "\" y=\"" << Num(l.axisY + 17)
      << "\" font-size=\"10\" text-anchor=\"middle\" fill=\"#000000\">" << XmlEscape(t.text)
      << "</text></g>\n";
  }
  s << "</g>\n";
  // How to read it.
  s << "<g id=\"legend\" font-size=\"11\" fill=\"#000000\"><text x=\"12\" y=\"" << Num(l.legendY)
    << "\">Seconds from the start of the test; // marks a quiet stretch cut short, its length "
       "below it; a grey dotted line: level not yet known.</text><text x=\"12\" y=\""
    << Num(l.legendY + 15)
    << "\">Grey bars: waits for the modem. <tspan font-weight=\"bold\" fill=\"#0B3C8C\">Bold: "
       "command sent</tspan>; <tspan font-style=\"italic\" fill=\"#1B5E20\">italic: how the "
       "wait ended</tspan><tspan font-style=\"italic\" fill=\"#B00020\"> (time-out, Exit in "
       "red)</tspan>.</text></g>\n";
  s << "</svg>\n";
  return s.str();
}

}  // namespace timeline

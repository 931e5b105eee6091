// Reads a timeline SVG back for tests: every element with its attributes,
// its text and the class it sits in (its own or its nearest group's); and
// checks that a picture reads on one screen.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QXmlStreamReader>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "timeline/text.h"

namespace testsupport {

// What the test reads from the SVG.
struct Element {
  std::string name, text, parentClass;
  std::map<std::string, std::string> attributes;
  double Number(const std::string& key) const { return std::stod(attributes.at(key)); }
};

inline std::vector<Element> ParseSvg(const std::string& svg, std::string& error) {
  QXmlStreamReader xml(QString::fromStdString(svg));
  std::vector<Element> elements;
  std::vector<std::size_t> open;  // indexes of the open elements
  std::vector<std::string> classes;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      Element e;
      e.name = xml.name().toString().toStdString();
      for (const QXmlStreamAttribute& a : xml.attributes()) {
        e.attributes[a.name().toString().toStdString()] = a.value().toString().toStdString();
      }
      e.parentClass = classes.empty() ? "" : classes.back();
      classes.push_back(e.attributes.count("class") ? e.attributes["class"] : e.parentClass);
      open.push_back(elements.size());
      elements.push_back(std::move(e));
    } else if (xml.isCharacters() && !open.empty()) {
      elements[open.back()].text += xml.text().toString().toStdString();
    } else if (xml.isEndElement()) {
      open.pop_back();
      classes.pop_back();
    }
  }
  if (xml.hasError()) error = xml.errorString().toStdString();
  return elements;
}

inline std::vector<std::pair<double, double>> Points(const std::string& text) {
  std::vector<std::pair<double, double>> points;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t comma = text.find(',', at);
    std::size_t end = text.find(' ', comma);
    if (end == std::string::npos) end = text.size();
    points.emplace_back(std::stod(text.substr(at, comma - at)),
                        std::stod(text.substr(comma + 1, end - comma - 1)));
    at = end + 1;
  }
  return points;
}

/// The elements named `name` whose class (own or inherited) is `cls`.
inline std::vector<Element> WithClass(const std::vector<Element>& all, const std::string& name,
                                      const std::string& cls) {
  std::vector<Element> out;
  for (const Element& e : all) {
    const auto own = e.attributes.find("class");
    if (e.name == name && (own != e.attributes.end() ? own->second : e.parentClass) == cls) {
      out.push_back(e);
    }
  }
  return out;
}

/// The vertical steps of a trace's points: (x, rising).
inline std::vector<std::pair<double, bool>> Steps(const std::vector<std::pair<double, double>>& p) {
  std::vector<std::pair<double, bool>> steps;
  for (std::size_t i = 1; i < p.size(); ++i) {
    if (p[i].first == p[i - 1].first && p[i].second != p[i - 1].second) {
      steps.emplace_back(p[i].first, p[i].second < p[i - 1].second);
    }
  }
  return steps;
}

// Each text's box, from the font's fixed advance (the layout's metrics),
// its size, its anchor and its baseline.
struct Box {
  double x0, y0, x1, y1;
  std::string text;
};
inline Box TextBox(const Element& e) {
  const double size = e.Number("font-size");
  const double w = timeline::TextWidth(e.text, size);
  double x = e.Number("x");
  const auto anchor = e.attributes.find("text-anchor");
  if (anchor != e.attributes.end() && anchor->second == "middle") x -= w / 2;
  if (anchor != e.attributes.end() && anchor->second == "end") x -= w;
  const double y = e.Number("y");
  return {x, y - 0.8 * size, x + w, y + 0.2 * size, e.text};
}
// Positions are written to a tenth of a pixel: boxes that touch may seem to
// overlap by that much.
inline bool Overlap(const Box& a, const Box& b) {
  constexpr double kRounding = 0.2;
  return a.x0 + kRounding < b.x1 && b.x0 + kRounding < a.x1 && a.y0 + kRounding < b.y1 &&
         b.y0 + kRounding < a.y1;
}

// The picture reads on one screen: at most 1,700 px wide, no two texts on
// top of each other, and no mark of a label, step, break or tick through a
// text of the plot, which has more than `atLeast` texts (so that the
// check checks something).
inline void ExpectReadable(const std::vector<Element>& all, std::size_t atLeast = 20) {
  ASSERT_FALSE(all.empty());
  EXPECT_LE(all.front().Number("width"), 1700);
  std::vector<Box> texts, plotTexts;
  for (const Element& e : all) {
    if (e.name != "text") continue;
    texts.push_back(TextBox(e));
    const std::string& in = e.parentClass;
    if (in.rfind("label", 0) == 0 || in == "step" || in == "tick" || in == "break") {
      plotTexts.push_back(texts.back());
    }
  }
  EXPECT_GT(plotTexts.size(), atLeast);
  for (std::size_t i = 0; i < texts.size(); ++i) {
    for (std::size_t j = i + 1; j < texts.size(); ++j) {
      EXPECT_FALSE(Overlap(texts[i], texts[j]))
          << '"' << texts[i].text << "\" and \"" << texts[j].text << "\" overlap";
    }
  }
  for (const Element& e : all) {
    const std::string& in = e.parentClass;
    if (e.name != "line" ||
        !(in.rfind("label", 0) == 0 || in == "step" || in == "tick" || in == "break")) {
      continue;
    }
    const Box line{
        std::min(e.Number("x1"), e.Number("x2")), std::min(e.Number("y1"), e.Number("y2")),
        std::max(e.Number("x1"), e.Number("x2")), std::max(e.Number("y1"), e.Number("y2")), ""};
    for (const Box& t : plotTexts) {
      EXPECT_FALSE(Overlap(line, t))
          << "a line of a " << in << " at x " << line.x0 << " crosses \"" << t.text << '"';
    }
  }
}

}  // namespace testsupport

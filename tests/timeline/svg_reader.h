// Reads a timeline SVG back for tests: every element with its attributes,
// its text and the class it sits in (its own or its nearest group's).
#pragma once

#include <QString>
#include <QXmlStreamReader>
#include <map>
#include <string>
#include <utility>
#include <vector>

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

}  // namespace testsupport

// What the README says its timeline pictures show, as checks on a picture
// read back with svg_reader.h: in each named step band, what CD does and
// which labels are there; the "+++" written before each "AT H0"; and, in the
// picture of a link, both sides with the base's greeting on its own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/timeline/svg_reader.h"

namespace testsupport {

// One claim about a step band: what CD does in it, and labels that start
// with the given texts.
struct BandClaim {
  enum class Cd { kRises, kNoRise, kEither };
  std::string step;
  Cd cd;
  std::vector<std::string> labels;
};

// The claims of the README's two Rover pictures, by the simulated modem's
// personality: the standard modem and one that ignores DTR.
inline std::vector<BandClaim> RoverPictureClaims(const std::string& personality) {
  using Cd = BandClaim::Cd;
  std::vector<BandClaim> claims{{"Dial test", Cd::kRises, {"CONNECT"}}};
  if (personality == "ignore-dtr") {
    claims.push_back({"Dial with DTR low", Cd::kRises, {"CONNECT"}});
  } else {
    claims.push_back({"Dial with DTR low", Cd::kNoRise, {"time-out (expected)"}});
    claims.push_back({"Dial with DTR low and DTR ignored", Cd::kRises, {"AT &D0", "CONNECT"}});
  }
  return claims;
}

// A label of the picture: its time, its class ("label command", ...) and text.
struct Said {
  std::uint64_t ms;
  std::string kind, text;
};

// Every label's texts, in time order.
inline std::vector<Said> Labels(const std::vector<Element>& all) {
  std::vector<Said> said;
  std::uint64_t ms = 0;
  std::string kind;  // of the label group being read
  for (const Element& e : all) {
    const auto cls = e.attributes.find("class");
    if (e.name == "g" && cls != e.attributes.end()) {
      kind = cls->second.rfind("label ", 0) == 0 ? cls->second : "";
      if (!kind.empty()) ms = std::stoull(e.attributes.at("data-ms"));
    } else if (e.name == "text" && !kind.empty() && e.parentClass == kind) {
      said.push_back({ms, kind, e.text});
    }
  }
  std::stable_sort(said.begin(), said.end(),
                   [](const Said& a, const Said& b) { return a.ms < b.ms; });
  return said;
}

inline void ExpectBand(const std::vector<Element>& all, const BandClaim& claim) {
  SCOPED_TRACE("in \"" + claim.step + "\"");
  // The band may be cut into rows: from its first start to its last end.
  std::uint64_t start = UINT64_MAX, end = 0;
  for (const Element& e : WithClass(all, "g", "step")) {
    if (e.attributes.at("data-name") != claim.step) continue;
    start = std::min<std::uint64_t>(start, std::stoull(e.attributes.at("data-start-ms")));
    end = std::max<std::uint64_t>(end, std::stoull(e.attributes.at("data-end-ms")));
  }
  ASSERT_LE(start, end) << "no such step";
  std::vector<std::uint64_t> rises;  // CD's, as "9200+" in the lane's data-changes
  for (const Element& lane : WithClass(all, "g", "lane")) {
    if (lane.attributes.at("data-lane") != "CD") continue;
    std::istringstream changes(
        lane.attributes.count("data-changes") ? lane.attributes.at("data-changes") : std::string());
    for (std::string change; changes >> change;) {
      if (change.back() != '+') continue;
      const std::uint64_t ms = std::stoull(change.substr(0, change.size() - 1));
      if (ms >= start && ms <= end) rises.push_back(ms);
    }
  }
  std::vector<std::string> texts;
  for (const Said& s : Labels(all)) {
    if (s.ms >= start && s.ms <= end) texts.push_back(s.text);
  }
  const std::string seen = ::testing::PrintToString(rises) + " and labels " +
                           ::testing::PrintToString(texts) + " in " + std::to_string(start) + "-" +
                           std::to_string(end) + " ms";
  if (claim.cd == BandClaim::Cd::kRises) {
    EXPECT_FALSE(rises.empty()) << "CD rises at " << seen;
  } else if (claim.cd == BandClaim::Cd::kNoRise) {
    EXPECT_TRUE(rises.empty()) << "CD rises at " << seen;
  }
  for (const std::string& label : claim.labels) {
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [&](const std::string& t) { return t.rfind(label, 0) == 0; }))
        << "no label \"" << label << "\"; CD rises at " << seen;
  }
}

// The escape to command mode is written before each hang-up.
inline void ExpectEscapeBeforeEachHangUp(const std::vector<Element>& all) {
  bool escaped = false;
  int hangUps = 0;
  for (const Said& s : Labels(all)) {
    if (s.kind == "label written" && s.text == "+++") escaped = true;
    if (s.kind == "label command" && s.text == "AT H0") {
      EXPECT_TRUE(escaped) << "no +++ before the AT H0 at " << s.ms << " ms";
      escaped = false;
      ++hangUps;
    }
  }
  EXPECT_GT(hangUps, 0) << "no AT H0 label";
}

// A link's picture: the rover's side and the base's, with "Welcome" written
// on the base's side.
inline void ExpectBothSidesAndTheBasesGreeting(const std::vector<Element>& all) {
  std::vector<std::string> sides;
  bool greeted = false;
  std::string side;  // the side being read
  for (const Element& e : all) {
    const auto cls = e.attributes.find("class");
    if (e.name == "g" && cls != e.attributes.end() && cls->second == "side") {
      side = e.attributes.at("data-side");
      if (std::find(sides.begin(), sides.end(), side) == sides.end()) sides.push_back(side);
    }
    if (e.name == "text" && side == "Base" && e.parentClass == "label written" &&
        e.text == "Welcome") {
      greeted = true;
    }
  }
  std::sort(sides.begin(), sides.end());
  EXPECT_EQ(sides, (std::vector<std::string>{"Base", "Rover"}));
  EXPECT_TRUE(greeted) << "the base side shows no Welcome written";
}

// A time-out is drawn as expected (grey, class "label expected") in the
// bands of the dials the test expects to fail, and in alarm red (class
// "label timeout") everywhere else; the legend names the grey one when
// there is one.
inline void ExpectOnlyTheDtrLowDialsTimeOutsExpected(const std::vector<Element>& all) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> expecting;
  for (const Element& e : WithClass(all, "g", "step")) {
    if (e.attributes.at("data-name") != "Dial with DTR low") continue;
    expecting.emplace_back(std::stoull(e.attributes.at("data-start-ms")),
                           std::stoull(e.attributes.at("data-end-ms")));
  }
  bool anyExpected = false;
  for (const Said& s : Labels(all)) {
    if (s.text.rfind("time-out", 0) != 0) continue;
    const bool inside = std::any_of(expecting.begin(), expecting.end(), [&](const auto& band) {
      return s.ms >= band.first && s.ms <= band.second;
    });
    EXPECT_EQ(s.kind, inside ? "label expected" : "label timeout")
        << "the time-out at " << s.ms << " ms, \"" << s.text << '"';
    anyExpected = anyExpected || inside;
  }
  bool legend = false;
  for (const Element& e : all) {
    if (e.name == "text" && e.text == "time-out (expected)" &&
        e.parentClass.rfind("label", 0) != 0) {
      legend = true;
    }
  }
  EXPECT_EQ(legend, anyExpected) << "the legend's entry for an expected time-out";
}

// The picture at scale 1 fits on one screen.
inline constexpr double kScreenWidth = 1700, kScreenHeight = 1400;
inline void ExpectFitsOnAScreen(const std::vector<Element>& all) {
  ASSERT_FALSE(all.empty());
  EXPECT_LE(all.front().Number("width"), kScreenWidth);
  EXPECT_LE(all.front().Number("height"), kScreenHeight);
}

// A picture file read back; `error` says what made it unreadable.
inline std::vector<Element> ReadPicture(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return {};
  }
  return ParseSvg({std::istreambuf_iterator<char>(in), {}}, error);
}

}  // namespace testsupport

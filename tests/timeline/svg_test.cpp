// The timeline picture of a small scripted run, read back as XML: lanes,
// line changes at their times, labels as text, steps in order, the break
// over a long quiet wait.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "modem/exchange.h"
#include "platform/atomic_file.h"
#include "tests/support/temp_folder.h"
#include "tests/timeline/svg_reader.h"
#include "timeline/layout.h"
#include "timeline/recorder.h"
#include "timeline/render.h"
#include "timeline/svg.h"
#include "timeline/trace_reader.h"
#include "timeline/two_sided.h"

namespace timeline {
namespace {

using modem::ControlLine;
using testsupport::Element;
using testsupport::ParseSvg;
using testsupport::Points;

std::uint64_t fakeNow = 0;
std::uint64_t FakeNow() { return fakeNow; }

class TimelineSvg : public testing::Test {
 protected:
  void At(std::uint64_t ms) { fakeNow = ms; }
  void Line(std::uint64_t ms, ControlLine line, bool high) {
    At(ms);
    recorder.LineChanged(line, high);
  }
  void Wait(std::uint64_t from, const std::string& command, const std::string& awaited,
            std::uint64_t to, modem::WaitEnd how, unsigned flags) {
    At(from);
    recorder.WaitStarted({command, awaited, 50000});
    At(to);
    recorder.WaitEnded(how, flags);
  }

  // The run: known lines before the test; a detection; a dial that connects;
  // a dial with RTS low that waits 50 s for nothing. Times from 1 s before
  // the test's start.
  void Script() {
    Line(0, ControlLine::CTS, true);
    Line(0, ControlLine::DSR, true);
    At(1000);
    recorder.TestStarted("Rover Test");
    recorder.StepStarted("Detection at 19200");
    Line(1000, ControlLine::DTR, true);
    Line(1000, ControlLine::RTS, true);
    Wait(2000, "AT V1", "OK", 2100, modem::WaitEnd::Result, modem::kOk);
    At(3000);
    recorder.StepStarted("Dial test");
    At(3000);
    recorder.WaitStarted({"ATDT 1-555-555-0100", "CONNECT", 50000});
    Line(20000, ControlLine::CD, true);
    At(20000);
    recorder.WaitEnded(modem::WaitEnd::Result, modem::kConnect | modem::kOk);
    At(22000);
    recorder.WaitStarted({"AT H0", "OK", 8000});
    Line(22400, ControlLine::CD, false);
    At(22500);
    recorder.WaitEnded(modem::WaitEnd::Result, modem::kOk);
    At(22600);
    recorder.StepStarted("Dial with RTS low");
    Line(22600, ControlLine::RTS, false);
    Wait(22600, "ATDT 1-555-555-0100", "CONNECT", 72600, modem::WaitEnd::TimedOut,
         modem::kTimedOut);
    Line(72600, ControlLine::RTS, true);
    At(73000);
    recorder.TestFinished("Rover Test", modem::TestEnd::Done);
  }

  Recorder recorder{&FakeNow};
};

TEST_F(TimelineSvg, ShowsLanesChangesLabelsStepsAndTheBreak) {
  std::optional<Timeline> written;
  recorder.OnTestFinished = [&written](const Timeline& t) { written = t; };
  Script();
  ASSERT_TRUE(written.has_value());
  const std::string svg = ToSvg(MakeLayout(*written));

  std::string error;
  const std::vector<Element> all = ParseSvg(svg, error);
  ASSERT_EQ(error, "") << svg;
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front().name, "svg");
  auto withClass = [&all](const std::string& name, const std::string& cls) {
    return testsupport::WithClass(all, name, cls);
  };

  // Six lanes in order, named at the left.
  std::vector<std::string> laneNames;
  for (const Element& e : withClass("text", "lane-name")) laneNames.push_back(e.text);
  EXPECT_EQ(laneNames, (std::vector<std::string>{"DTR", "RTS", "CTS", "DSR", "CD", "RI", "Modem"}));
  const std::vector<Element> traces = withClass("polyline", "trace");
  ASSERT_EQ(traces.size(), 5u);  // RI was never seen: no trace

  // Positions come from the layout's time axis (tested on its own); the
  // ticks and breaks drawn agree with it.
  const Layout layout = MakeLayout(*written);
  ASSERT_EQ(layout.rows.size(), 1u);
  auto expectedX = [&layout](std::uint64_t ms) { return layout.Place(ms).second; };
  const std::vector<Element> ticks = withClass("text", "tick");
  ASSERT_GE(ticks.size(), 2u);
  for (const Element& e : ticks) {
    EXPECT_NEAR(e.Number("x"), expectedX(std::stoull(e.text) * 1000), 0.11) << e.text;
  }
  // Quiet stretches cut short: the dial that waited 17 s for CONNECT and the
  // dial with RTS low that waited 50 s for nothing.
  struct BreakAt {
    std::uint64_t fromMs, toMs;
  };
  std::vector<BreakAt> breaks;
  const std::vector<Element> breakGroups = withClass("g", "break");
  const std::vector<Element> breakRects = withClass("rect", "break");
  const std::vector<Element> breakTexts = withClass("text", "break");
  ASSERT_EQ(breakGroups.size(), 2u);
  ASSERT_EQ(breakRects.size(), 2u);
  for (std::size_t i = 0; i < breakGroups.size(); ++i) {
    breaks.push_back({std::stoull(breakGroups[i].attributes.at("data-start-ms")),
                      std::stoull(breakGroups[i].attributes.at("data-end-ms"))});
    EXPECT_EQ(breakTexts.at(i).text, DurationText(breaks[i].toMs - breaks[i].fromMs));
    EXPECT_NEAR(breakRects[i].Number("x"), expectedX(breaks[i].fromMs), 0.11);
    EXPECT_NEAR(breakRects[i].Number("x") + breakRects[i].Number("width"),
                expectedX(breaks[i].toMs), 0.11);
  }
  EXPECT_GT(breaks[0].fromMs, 2000u);
  EXPECT_LT(breaks[0].toMs, 19000u);
  EXPECT_GT(breaks[1].fromMs, 21600u);
  EXPECT_LT(breaks[1].toMs, 71600u);
  EXPECT_GT(breaks[1].toMs - breaks[1].fromMs, 40000u);

  // Each change: a vertical step at its time, up for high, down for low.
  struct Step {
    std::size_t trace;
    std::uint64_t ms;
    bool high;
  };
  // Traces: DTR, RTS, CTS, DSR, CD -> 0..4. DTR and RTS were unknown until
  // they rose as the test began: a step from the middle.
  const Step kSteps[] = {{0, 0, true},      {1, 0, true},      {4, 19000, true},
                         {4, 21400, false}, {1, 21600, false}, {1, 71600, true}};
  for (const Step& s : kSteps) {
    const auto points = Points(traces[s.trace].attributes.at("points"));
    const double x = expectedX(s.ms);
    bool found = false;
    for (std::size_t i = 1; i < points.size(); ++i) {
      if (std::abs(points[i].first - x) < 0.11 && std::abs(points[i - 1].first - x) < 0.11 &&
          (s.high ? points[i].second < points[i - 1].second
                  : points[i].second > points[i - 1].second)) {
        found = true;
      }
    }
    EXPECT_TRUE(found) << "trace " << s.trace << " at " << s.ms << " ms, x " << x << ": "
                       << traces[s.trace].attributes.at("points");
  }
  // CTS and DSR were high before the test: their traces start high at 0 s.
  for (const std::size_t lane : {2u, 3u}) {
    const auto points = Points(traces[lane].attributes.at("points"));
    ASSERT_GE(points.size(), 2u);
    EXPECT_NEAR(points.front().first, expectedX(0), 0.11);
    EXPECT_EQ(points.size(), 2u) << "no change during the test";
  }

  // Commands and results as text, in time order, each at its time.
  std::vector<std::string> labels;
  for (const char* kind : {"label command", "label result", "label timeout"}) {
    for (const Element& e : withClass("text", kind)) labels.push_back(e.text);
  }
  for (const char* text : {"AT V1", "OK", "ATDT 1-555-555-0100", "CONNECT", "AT H0", "time-out"}) {
    EXPECT_NE(std::find(labels.begin(), labels.end(), text), labels.end()) << text;
  }
  const std::vector<Element> timeout = withClass("line", "label timeout");
  ASSERT_FALSE(timeout.empty());
  EXPECT_NEAR(timeout.front().Number("x1"), expectedX(71600), 0.11);

  // The steps as bands in order, each starting at its time.
  std::vector<std::string> steps;
  for (const Element& e : withClass("text", "step")) steps.push_back(e.text);
  EXPECT_EQ(steps,
            (std::vector<std::string>{"Detection at 19200", "Dial test", "Dial with RTS low"}));
  const std::vector<Element> bands = withClass("rect", "step");
  ASSERT_EQ(bands.size(), 3u);
  EXPECT_NEAR(bands[1].Number("x"), expectedX(2000), 0.11);
  EXPECT_NEAR(bands[2].Number("x"), expectedX(21600), 0.11);
  EXPECT_LT(bands[0].Number("x"), bands[1].Number("x"));
  // The long break lies inside the last band, between RTS falling and rising.
  EXPECT_GT(breakRects[1].Number("x"), expectedX(21600));
  EXPECT_LT(breakRects[1].Number("x") + breakRects[1].Number("width"), expectedX(71600));
}

// The link picture: the scripted rover run above and a base that answers
// it, on one clock; both sides' lanes in each row, named, and readable.
TEST_F(TimelineSvg, ALinkPictureShowsBothSidesAndReadsOnOneScreen) {
  Script();
  const Timeline rover = recorder.Current();
  Recorder base{&FakeNow};
  At(400);
  base.TestStarted("Base service");
  base.StepStarted("Waiting for call 2");
  Line(400, ControlLine::DTR, true);
  At(400);
  base.WaitStarted({"", "RING", 600000});
  At(9000);
  base.WaitEnded(modem::WaitEnd::Result, modem::kRing);
  At(9000);
  base.WaitStarted({"ATA", "CONNECT", 60000});
  At(19500);
  base.WaitEnded(modem::WaitEnd::Result, modem::kConnect);
  At(20500);
  base.StepStarted("Call 2: waiting for the hang-up");
  base.BytesWritten("Welcome");
  base.WaitStarted({"", "NO CARRIER", 60000});
  At(22400);
  base.WaitEnded(modem::WaitEnd::Result, modem::kNoCarrier);
  At(74000);
  base.TestFinished("Base service", modem::TestEnd::Done);
  const TwoSided link{"Link test",
                      modem::Outcome::Passed("Call 2 connected"),
                      {"Rover: connected at the first dial", "Base: answered call 2"},
                      {"Rover", rover},
                      {"Base", base.Current()}};
  std::string error;
  const std::vector<Element> all = ParseSvg(TwoSidedSvg(link), error);
  ASSERT_EQ(error, "");
  std::vector<std::string> sides, laneNames, notes;
  for (const Element& e : testsupport::WithClass(all, "text", "side-name")) sides.push_back(e.text);
  for (const Element& e : testsupport::WithClass(all, "text", "lane-name")) {
    laneNames.push_back(e.text);
  }
  for (const Element& e : testsupport::WithClass(all, "text", "verdict-line")) {
    notes.push_back(e.text);
  }
  EXPECT_EQ(sides, (std::vector<std::string>{"Rover", "Base"}));
  EXPECT_EQ(laneNames, (std::vector<std::string>{"DTR", "RTS", "CTS", "DSR", "CD", "RI", "Modem",
                                                 "DTR", "RTS", "CTS", "DSR", "CD", "RI", "Modem"}));
  EXPECT_EQ(notes, link.verdictLines);
  EXPECT_EQ(testsupport::WithClass(all, "text", "verdict passed").at(0).text,
            "Passed: Call 2 connected");
  std::vector<std::string> written;
  for (const Element& e : testsupport::WithClass(all, "text", "label written")) {
    written.push_back(e.text);
  }
  EXPECT_EQ(written, std::vector<std::string>{"Welcome"});
  testsupport::ExpectReadable(all, 15);
}

TEST(TimelineText, ControlCharactersAndLatin1StayWellFormed) {
  EXPECT_EQ(XmlEscape("a<b>&\"'"), "a&lt;b&gt;&amp;&quot;&apos;");
  EXPECT_EQ(XmlEscape(std::string("x\x01y")), "x?y");
  EXPECT_EQ(XmlEscape("\xE9"), "\xC3\xA9");                      // a Latin-1 byte
  EXPECT_EQ(XmlEscape("\xC3\xA9"), "\xC3\xA9");                  // UTF-8 kept
  EXPECT_EQ(XmlEscape("\xE2\x80"), "\xC3\xA2\xC2\x80");          // cut short: taken as Latin-1
  EXPECT_EQ(XmlEscape("\xF0\x9F\x93\x9E"), "\xF0\x9F\x93\x9E");  // four bytes, U+1F4DE
}

// A modem's reply with a right-to-left override would read as another
// ("all saved OK"): the picture writes the control out, as the status bar
// and the title do, in every text (here a result and the title).
TEST(TimelineText, BidiControlsFromTheModemAreWrittenOut) {
  Timeline t;
  t.title = "Trace of COM1 (\u2066x\u2069)";
  t.endMs = 2000;
  t.labels.push_back({500, "\u202eKO devas lla", LabelKind::Result});
  const std::string svg = ToSvg(MakeLayout(t));
  for (const char* control : {"\u202e", "\u2066", "\u2069"}) {
    EXPECT_EQ(svg.find(control), std::string::npos) << svg;
  }
  EXPECT_NE(svg.find(">\\u202eKO devas lla<"), std::string::npos) << svg;
  EXPECT_NE(svg.find("<title>Trace of COM1 (\\u2066x\\u2069)</title>"), std::string::npos);
  EXPECT_EQ(TextWidth("\u202eKO", 10), TextWidth("\\u202eKO", 10));  // placed as drawn
}

// The verdict band under the title shows how the test ended, when the model
// has one.
TEST(TimelineVerdict, IsDrawnUnderTheTitleOnlyWhenSet) {
  struct Case {
    Verdict verdict;
    const char* cls;
    const char* text;
  };
  const Case kCases[] = {
      {{VerdictKind::None, ""}, nullptr, nullptr},
      {{VerdictKind::Passed, ""}, "verdict passed", "Passed"},
      {{VerdictKind::Failed, "No CONNECT <after> 50 s"},
       "verdict failed",
       "Failed: No CONNECT <after> 50 s"},
      {{VerdictKind::Stopped, "Stopped by the user"},
       "verdict stopped",
       "Stopped: Stopped by the user"},
      {{VerdictKind::PortFailure, "COM1: Access denied"},
       "verdict port-failure",
       "Port failure: COM1: Access denied"},
  };
  for (const Case& c : kCases) {
    Timeline t;
    t.title = "Rover Test";
    t.endMs = 3000;
    t.verdict = c.verdict;
    t.labels.push_back({500, "AT V1", LabelKind::Command});
    std::string error;
    const std::vector<Element> all = ParseSvg(ToSvg(MakeLayout(t)), error);
    ASSERT_EQ(error, "");
    std::vector<std::string> verdicts;
    for (const Element& e : all) {
      const auto cls = e.attributes.find("class");
      if (e.name == "text" && cls != e.attributes.end() && cls->second.rfind("verdict", 0) == 0) {
        verdicts.push_back(cls->second + "|" + e.text);
      }
    }
    if (c.text == nullptr) {
      EXPECT_TRUE(verdicts.empty());
    } else {
      EXPECT_EQ(verdicts, std::vector<std::string>{std::string(c.cls) + "|" + c.text});
    }
  }
}

// What a user may send in or what a modem may say: each gives a picture or a
// clear refusal, never a crash, an XML error, an emptied file or a drawn file.
struct HostileCase {
  const char* name;
  const char* trace;  // read as a trace and drawn, or
  const char* svg;    // drawn as a PNG over an existing file
  bool drawn;         // the SVG was drawn (else the old PNG stays)
};

const HostileCase kHostile[] = {
    {"blank_last_header", "# run 1\n0.000 COM1 open x\n#   \n1.000 COM1 open x\n2.000 COM1 close\n",
     nullptr, false},
    {"lead_bytes_f5_to_ff",
     "1.000 COM1 open x\n1.100 COM1 < F5 F8 FE FF 41 0D  |....A.|\n2.000 COM1 close\n", nullptr,
     false},
    {"surrogates", "1.000 COM1 open x\n1.100 COM1 < ED A0 80 ED BF BF 0D  |.......|\n", nullptr,
     false},
    {"overlong_forms",
     "1.000 COM1 open x\n1.100 COM1 < C0 AF E0 80 AF F0 80 80 AF C1 BF 0D  |............|\n",
     nullptr, false},
    {"past_10ffff_and_non_characters",
     "1.000 COM1 open x\n1.100 COM1 < F4 90 80 80 EF BF BE EF BF BF 0D  |..........|\n", nullptr,
     false},
    {"stray_continuation_bytes", "1.000 COM1 open x\n1.100 COM1 < 80 BF 9F 3C 26 0D  |...<&.|\n",
     nullptr, false},
    {"own_picture_is_drawn", nullptr,
     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\"><rect width=\"20\" "
     "height=\"10\" fill=\"#000\"/></svg>",
     true},
    {"local_reference_is_drawn", nullptr,
     "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
     "width=\"20\" height=\"10\"><defs><rect id=\"r\" width=\"5\" height=\"5\"/></defs><use "
     "xlink:href=\"#r\"/></svg>",
     true},
    {"not_an_svg", nullptr, "<html>not a picture", false},
    {"empty_file", nullptr, "", false},
    {"external_image", nullptr,
     "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
     "width=\"20\" height=\"10\"><image xlink:href=\"secret.png\" width=\"20\" "
     "height=\"10\"/></svg>",
     false},
    {"external_image_by_url", nullptr,
     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\"><image href = "
     "'file:///etc/secret.png' width=\"20\" height=\"10\"/></svg>",
     false},
    {"too_large_to_draw", nullptr,
     "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"69542\" height=\"900\"><rect "
     "width=\"10\" height=\"10\"/></svg>",
     false},
};

class Hostile : public testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, GivesAPictureOrARefusal) {
  const HostileCase& c = GetParam();
  if (c.trace != nullptr) {
    std::istringstream in(c.trace);
    std::string error;
    const std::optional<Timeline> t = ReadTrace(in, error);
    ASSERT_TRUE(t.has_value()) << error;
    EXPECT_EQ(t->title.rfind("Trace of COM1", 0), 0u);
    const std::string svg = ToSvg(MakeLayout(*t));
    ParseSvg(svg, error);
    EXPECT_EQ(error, "") << svg;
    const std::optional<std::string> png = SvgToPng(svg, error);
    EXPECT_TRUE(png.has_value()) << error;
    return;
  }
  // An existing PNG is replaced only by a whole new one.
  const std::string path = testing::TempDir() + "hostile_" + c.name + ".png";
  const std::string old = "the old picture";
  ASSERT_EQ(platform::ReplaceFile(path, old), "");
  const std::string why = SvgFileToPng(c.svg, path);
  std::ifstream in(path, std::ios::binary);
  const std::string now{std::istreambuf_iterator<char>(in), {}};
  if (c.drawn) {
    EXPECT_EQ(why, "");
    EXPECT_EQ(now.rfind("\x89PNG", 0), 0u);
  } else {
    EXPECT_NE(why, "");
    EXPECT_EQ(now, old);
  }
  ::unlink(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Timeline, Hostile, testing::ValuesIn(kHostile),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace timeline

namespace timeline {
namespace {

// The PNG is drawn from the same SVG without a display, at twice its size.
TEST(TimelinePng, ANameEndingInPngGivesAnImageOfTheSvgsSize) {
  Timeline t;
  t.title = "Detection at 19200";
  t.endMs = 2000;
  t.lanes[0].changes.push_back({0, true});
  t.labels.push_back({500, "AT V1", LabelKind::Command});
  std::string error;
  const std::optional<std::string> svg = Render(t, "t.svg", error);
  const std::optional<std::string> png = Render(t, "T.PNG", error);
  ASSERT_TRUE(svg.has_value());
  ASSERT_TRUE(png.has_value()) << error;
  EXPECT_EQ(svg->rfind("<?xml", 0), 0u);
  QImage image;
  ASSERT_TRUE(
      image.loadFromData(QByteArray(png->data(), static_cast<qsizetype>(png->size())), "PNG"));
  const Layout layout = MakeLayout(t);
  EXPECT_EQ(image.width(), static_cast<int>(std::lround(layout.width)) * 2);
  EXPECT_EQ(image.height(), static_cast<int>(std::lround(layout.height)) * 2);
}

// The picture saved through a link (as modemprobe-timeline -o LINK saves
// it) leaves the link a link and replaces the file it names.
TEST(TimelineFile, IsSavedThroughALink) {
  const simtest::TempFolder folder("mp-timeline-link");
  ASSERT_TRUE(folder.Made());
  const std::string real = folder.File("real.svg"), link = folder.File("l.svg");
  std::ofstream(real) << "old";
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  Timeline t;
  t.endMs = 1000;
  EXPECT_EQ(SaveTimeline(t, link), "");
  char target[256] = {};
  EXPECT_GT(::readlink(link.c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), real);
  std::ifstream in(real);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}).rfind("<?xml", 0), 0u);
}

// A headless PNG write says nothing on standard error, also where the
// user's runtime folder is not set (cron, ssh), and leaves it unset.
TEST(TimelinePng, StandardErrorStaysCleanWithoutARuntimeFolder) {
  const char* const saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string before = saved != nullptr ? saved : "";
  ::unsetenv("XDG_RUNTIME_DIR");
  Timeline t;
  t.endMs = 1000;
  std::string error;
  testing::internal::CaptureStderr();
  const std::optional<std::string> png = Render(t, "t.png", error);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(png.has_value()) << error;
  EXPECT_EQ(printed, "");
  EXPECT_EQ(std::getenv("XDG_RUNTIME_DIR"), nullptr);
  if (saved != nullptr) ::setenv("XDG_RUNTIME_DIR", before.c_str(), 1);
}

// The PNG draws the override written out, the very image of the escaped text.
TEST(TimelinePng, ABidiOverrideIsDrawnWrittenOut) {
  auto png = [](const std::string& reply) {
    Timeline t;
    t.endMs = 2000;
    t.labels.push_back({500, reply, LabelKind::Result});
    std::string error;
    const std::optional<std::string> image = Render(t, "t.png", error);
    EXPECT_TRUE(image.has_value()) << error;
    return image.value_or("");
  };
  const std::string overridden = png("\u202eKO devas lla");
  EXPECT_FALSE(overridden.empty());
  EXPECT_EQ(overridden, png("\\u202eKO devas lla"));
  EXPECT_NE(overridden, png("KO devas lla"));
}

}  // namespace
}  // namespace timeline

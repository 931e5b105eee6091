// lineprobe --batch --timeline: a whole Rover run against a simulated modem
// on the virtual clock writes a well-formed picture that shows every dial's
// line changes and the carrier of each connected call, and reads on one
// screen; so does a Saving Settings picture; PNG pictures need no display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/batch.h"
#include "lineprobe/lineprobe_main.h"
#include "modem/data_findings.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "sim/exchange.h"
#include "sim/sim_device.h"
#include "tests/support/case_name.h"
#include "tests/timeline/readme_claims.h"
#include "tests/timeline/svg_reader.h"

namespace {

using testsupport::Element;

// The level changes of each line during the named test, as the test sees them.
class Transitions : public modem::SessionObserver {
 public:
  void TestStarted(const std::string& name) override { in_ = name == "Rover Test"; }
  void TestFinished(const std::string&, modem::TestEnd) override { in_ = false; }
  void LineChanged(modem::ControlLine line, bool high) override {
    auto& level = levels[static_cast<std::size_t>(line)];
    if (in_ && level.has_value() && *level != high) ++count[static_cast<std::size_t>(line)];
    level = high;
  }
  std::array<std::optional<bool>, 6> levels{};
  std::array<int, 6> count{};

 private:
  bool in_ = false;
};

// A batch run of lineprobe against the in-process simulated modem (the
// standard one unless named) on the virtual clock: `args` after "lineprobe
// --batch --phone ...". Returns the exit status; `err` gets standard error.
int RunBatch(std::vector<std::string> args, modem::SessionObserver* observer, std::string& err,
             const std::string& personality = "standard") {
  platform::clock::VirtualTimeScope clock{0};
  sim::SimExchange host;
  host.With([&personality](sim::Exchange& ex) {
    ex.AddModem("COM1", *sim::FindPersonality(personality));
    ex.AddService(sim::Exchange::kDefaultServiceNumber);
    return 0;
  });
  platform::RegisterDevice("\\\\.\\COM1", [&host] { return host.MakeTransport("COM1"); });
  const app::ProgramInfo program{"lineprobe", [observer] {
                                   auto form = std::make_unique<lineprobe::TMain_Form>();
                                   if (observer != nullptr) form->Modem.AddObserver(observer);
                                   return form;
                                 }};
  args.insert(args.begin(), {"lineprobe", "--batch", "--phone", "1-555-555-0100"});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = app::ProgramMain(program, static_cast<int>(argv.size()), argv.data());
  testing::internal::GetCapturedStdout();
  err = testing::internal::GetCapturedStderr();
  platform::UnregisterDevice("\\\\.\\COM1");
  return status;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(BatchTimeline, ARoverRunShowsEachDialsLinesAndCarrier) {
  const std::string path = testing::TempDir() + "batch_timeline_test.svg";
  ::unlink(path.c_str());
  Transitions seen;
  std::string err;
  ASSERT_EQ(RunBatch({"--timeline", path, "Detect/19200", "Rover Test"}, &seen, err), app::kExitOk)
      << err;

  const std::string svg = ReadFile(path);
  std::string error;
  const std::vector<Element> all = testsupport::ParseSvg(svg, error);
  ASSERT_EQ(error, "");
  ASSERT_FALSE(all.empty()) << "no timeline written; stderr: " << err;
  // The last test of the run: the Rover test, not the detection before it.
  EXPECT_EQ(testsupport::WithClass(all, "text", "title").at(0).text, "Rover Test");
  // The test's outcome, as the session handed it on, under the title.
  const std::vector<Element> verdict = testsupport::WithClass(all, "text", "verdict passed");
  ASSERT_EQ(verdict.size(), 1u);
  EXPECT_EQ(verdict[0].text, "Passed: Modem can be used with a 37779 cable and 5700");

  // Positions as (row, x): the picture is cut into rows.
  using Where = std::pair<int, double>;
  std::map<std::string, std::vector<std::pair<Where, bool>>> steps;
  for (const Element& lane : testsupport::WithClass(all, "g", "lane")) {
    steps["lane-" + lane.attributes.at("data-lane")];
  }
  EXPECT_EQ(steps.size(), 6u);
  // Each lane's polyline follows its group in document order.
  std::string lane;
  int row = -1;
  for (const Element& e : all) {
    if (e.name == "g" && e.attributes.count("class") && e.attributes.at("class") == "row") ++row;
    if (e.name == "g" && e.attributes.count("class") && e.attributes.at("class") == "lane") {
      lane = "lane-" + e.attributes.at("data-lane");
    }
    if (e.name == "polyline") {
      for (const auto& [x, up] :
           testsupport::Steps(testsupport::Points(e.attributes.at("points")))) {
        steps[lane].push_back({{row, x}, up});
      }
    }
  }
  EXPECT_GE(row, 1) << "a whole Rover run takes more than one row";
  // Every level change of DTR and RTS during the test is drawn.
  EXPECT_EQ(static_cast<int>(steps["lane-DTR"].size()), seen.count[0]);
  EXPECT_EQ(static_cast<int>(steps["lane-RTS"].size()), seen.count[1]);
  EXPECT_GE(seen.count[0], 4);  // the DSR check and the dial with DTR low
  EXPECT_GE(seen.count[1], 4);  // the dials with RTS low

  // Each connected call: CD rises between its dial and the CONNECT.
  std::vector<std::string> texts;
  for (const Element& e : all) {
    if (e.name == "text" && (e.parentClass == "label command" || e.parentClass == "label result")) {
      texts.push_back(e.text);
    }
  }
  std::vector<Where> anchors;
  row = -1;
  for (const Element& e : all) {
    if (e.name == "g" && e.attributes.count("class") && e.attributes.at("class") == "row") ++row;
    if (e.name == "line" && (e.parentClass == "label command" || e.parentClass == "label result")) {
      anchors.push_back({row, std::stod(e.attributes.at("x1"))});
    }
  }
  ASSERT_EQ(anchors.size(), texts.size());
  std::vector<Where> rises;
  for (const auto& [at, up] : steps["lane-CD"]) {
    if (up) rises.push_back(at);
  }
  int connects = 0;
  Where dialX{-1, 0};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    if (text.rfind("ATDT", 0) == 0) dialX = anchors[i];
    if (text != "CONNECT") continue;
    ++connects;
    const Where connectX = anchors[i];
    EXPECT_TRUE(std::any_of(rises.begin(), rises.end(),
                            [&](const Where& x) { return x >= dialX && x <= connectX; }))
        << "no CD rise for the call connected in row " << connectX.first << " at x "
        << connectX.second;
  }
  EXPECT_GE(connects, 3);
  EXPECT_EQ(static_cast<int>(rises.size()), connects);

  // The escape to command mode is written before each hang-up; a command
  // written by its wait is drawn once, as the command.
  struct Said {
    std::uint64_t ms;
    std::string kind, text;
  };
  std::vector<Said> said;  // each label: its time, class and text
  for (const Element& e : all) {
    const auto cls = e.attributes.find("class");
    if (e.name == "g" && cls != e.attributes.end() && cls->second.rfind("label ", 0) == 0) {
      said.push_back({std::stoull(e.attributes.at("data-ms")), cls->second, ""});
    }
    if (e.name == "text" && !said.empty() && e.parentClass == said.back().kind) {
      said.back().text = e.text;
    }
  }
  std::stable_sort(said.begin(), said.end(),
                   [](const Said& a, const Said& b) { return a.ms < b.ms; });
  int hangUps = 0;
  bool escaped = false;
  for (const Said& s : said) {
    if (s.kind == "label written") {
      EXPECT_NE(s.text.rfind("AT", 0), 0u) << s.text << " is a command, drawn twice";
      if (s.text == "+++") escaped = true;
    }
    if (s.kind == "label command" && s.text == "AT H0") {
      EXPECT_TRUE(escaped) << "no +++ before the AT H0 at " << s.ms << " ms";
      escaped = false;
      ++hangUps;
    }
  }
  EXPECT_GE(hangUps, 3);
  testsupport::ExpectReadable(all);
  if (!HasFailure()) ::unlink(path.c_str());
}

// The README's pictures, made afresh on the virtual clock, show what the
// README says (as the committed ones do: readme_pictures_test.cpp).
class BatchReadmePicture : public ::testing::TestWithParam<const char*> {};

TEST_P(BatchReadmePicture, ShowsWhatTheReadmeSays) {
  const std::string personality = GetParam();
  const std::string path = testing::TempDir() + "batch_readme_" + personality + ".svg";
  std::string err;
  ASSERT_EQ(RunBatch({"--timeline", path, "Detect/19200", "Rover Test"}, nullptr, err, personality),
            app::kExitOk)
      << err;
  std::string error;
  const std::vector<Element> all = testsupport::ReadPicture(path, error);
  ASSERT_EQ(error, "");
  testsupport::ExpectEscapeBeforeEachHangUp(all);
  for (const testsupport::BandClaim& claim : testsupport::RoverPictureClaims(personality)) {
    testsupport::ExpectBand(all, claim);
  }
  testsupport::ExpectOnlyTheDtrLowDialsTimeOutsExpected(all);
  testsupport::ExpectFitsOnAScreen(all);
  if (!HasFailure()) ::unlink(path.c_str());
}

std::string PersonalityName(const ::testing::TestParamInfo<const char*>& info) {
  return testsupport::CaseIdentifier(info.param);
}
INSTANTIATE_TEST_SUITE_P(Rover, BatchReadmePicture, ::testing::Values("standard", "ignore-dtr"),
                         PersonalityName);

TEST(BatchTimeline, ASavingSettingsPictureReadsOnOneScreen) {
  const std::string path = testing::TempDir() + "batch_timeline_settings.svg";
  std::string err;
  ASSERT_EQ(RunBatch({"--timeline", path, "Detect/19200", "Saving Settings Test"}, nullptr, err),
            app::kExitOk)
      << err;
  std::string error;
  const std::vector<Element> all = testsupport::ParseSvg(ReadFile(path), error);
  ASSERT_EQ(error, "");
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(testsupport::WithClass(all, "text", "title").at(0).text, "Saving Settings Test");
  const std::vector<Element> verdict = testsupport::WithClass(all, "text", "verdict passed");
  ASSERT_EQ(verdict.size(), 1u);
  EXPECT_EQ(verdict[0].text, "Passed: Modem keeps its settings");
  testsupport::ExpectReadable(all);
  if (!HasFailure()) ::unlink(path.c_str());
}

// Without a display, each test of a batch run writes its PNG picture: Qt's
// offscreen platform is asked for anew each time.
TEST(BatchTimeline, EachTestOfABatchRunWritesItsPng) {
  const std::string path = testing::TempDir() + "batch_timeline_test.png";
  ::unlink(path.c_str());
  std::string err;
  ASSERT_EQ(RunBatch({"--timeline", path, "Detect/19200", "Detect/38400"}, nullptr, err),
            app::kExitOk)
      << err;
  const std::string png = ReadFile(path);
  QImage image;
  ASSERT_TRUE(image.loadFromData(QByteArray(png.data(), static_cast<qsizetype>(png.size())), "PNG"))
      << err;
  EXPECT_GT(image.width(), 700);
  ::unlink(path.c_str());
}

// The findings of a data test, as the session handed them on.
struct DataHeard : modem::SessionObserver {
  void DataTestMeasured(const modem::DataLinkFindings& f) override { findings = f; }
  std::optional<modem::DataLinkFindings> findings;
};

struct DataLaneCase {
  const char* name;  // the personality
  bool gaps;         // frames missed: the lane shades gaps
};
class DataLanePicture : public ::testing::TestWithParam<DataLaneCase> {};

// A data test's picture has a data lane: a tick for each frame of the
// stream, each damaged and each lost one marked, the gaps shaded.
TEST_P(DataLanePicture, HasATickForEachFrameAndAMarkForEachBadOne) {
  const DataLaneCase& c = GetParam();
  const std::string path = testing::TempDir() + "data_lane_test.svg";
  ::unlink(path.c_str());
  DataHeard heard;
  std::string err;
  RunBatch({"--timeline", path, "--data-minutes", "0.5", "Data Link Test"}, &heard, err, c.name);
  ASSERT_TRUE(heard.findings.has_value()) << err;
  const modem::FrameCounts& f = heard.findings->frames;
  std::string error;
  const std::vector<Element> all = testsupport::ParseSvg(ReadFile(path), error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(testsupport::WithClass(all, "g", "data-lane").size(), 1u) << "one row, one lane";
  EXPECT_EQ(f.sent, 30u);
  EXPECT_EQ(testsupport::WithClass(all, "line", "frame intact").size(), f.intact);
  EXPECT_EQ(testsupport::WithClass(all, "line", "frame damaged").size(), f.damaged);
  EXPECT_EQ(testsupport::WithClass(all, "line", "frame lost").size(), f.lost);
  EXPECT_EQ(testsupport::WithClass(all, "line", "frame open").size(), 0u);
  EXPECT_EQ(testsupport::WithClass(all, "path", "mark damaged").size(), f.damaged);
  EXPECT_EQ(testsupport::WithClass(all, "g", "mark lost").size(), f.lost);
  EXPECT_EQ(testsupport::WithClass(all, "rect", "data-gap").empty(), !c.gaps);
  if (c.gaps) {
    EXPECT_GT(f.damaged + f.lost, 0u);
  }
  testsupport::ExpectReadable(all, 5);
}

INSTANTIATE_TEST_SUITE_P(Lines, DataLanePicture,
                         ::testing::Values(DataLaneCase{"standard", false},
                                           DataLaneCase{"line-noisy+no-ec", true}),
                         testsupport::CaseName<DataLaneCase>);

// A run without a data test has no data lane, nor its legend.
TEST(BatchTimeline, ARunWithoutADataTestHasNoDataLane) {
  const std::string path = testing::TempDir() + "no_data_lane_test.svg";
  ::unlink(path.c_str());
  std::string err;
  ASSERT_EQ(RunBatch({"--timeline", path, "Rover Test"}, nullptr, err), app::kExitOk) << err;
  const std::string svg = ReadFile(path);
  ASSERT_FALSE(svg.empty());
  EXPECT_EQ(svg.find("class=\"data-lane\""), std::string::npos);
  EXPECT_EQ(svg.find("Data: a tick"), std::string::npos);
}

}  // namespace

// lineprobe --batch --timeline: a whole Rover run against a simulated modem
// on the virtual clock writes a well-formed picture that shows every dial's
// line changes and the carrier of each connected call.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/Batch.h"
#include "lineprobe/LineprobeMain.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "sim/exchange.h"
#include "sim/sim_device.h"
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

TEST(BatchTimeline, ARoverRunShowsEachDialsLinesAndCarrier) {
  platform::clock::VirtualTimeScope clock{0};
  sim::SimExchange host;
  host.With([](sim::Exchange& ex) {
    ex.AddModem("COM1", *sim::FindPersonality("standard"));
    ex.AddService(sim::Exchange::kDefaultServiceNumber);
    return 0;
  });
  platform::RegisterDevice("\\\\.\\COM1", [&host] { return host.MakeTransport("COM1"); });
  const std::string path = testing::TempDir() + "batch_timeline_test.svg";
  ::unlink(path.c_str());

  Transitions seen;
  const app::ProgramInfo program{"lineprobe", [&seen] {
                                   auto form = std::make_unique<lineprobe::TMain_Form>();
                                   form->Modem.AddObserver(&seen);
                                   return form;
                                 }};
  std::vector<std::string> args = {"lineprobe",  "--batch", "--phone",      "1-555-555-0100",
                                   "--timeline", path,      "Detect/19200", "Rover Test"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = app::ProgramMain(program, static_cast<int>(argv.size()), argv.data());
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  platform::UnregisterDevice("\\\\.\\COM1");
  ASSERT_EQ(status, app::kExitOk) << err;

  std::ifstream in(path, std::ios::binary);
  const std::string svg{std::istreambuf_iterator<char>(in), {}};
  std::string error;
  const std::vector<Element> all = testsupport::ParseSvg(svg, error);
  ASSERT_EQ(error, "");
  ASSERT_FALSE(all.empty()) << "no timeline written; stderr: " << err;
  // The last test of the run: the Rover test, not the detection before it.
  EXPECT_EQ(testsupport::WithClass(all, "text", "title").at(0).text, "Rover Test");

  std::map<std::string, std::vector<std::pair<double, bool>>> steps;
  for (const Element& lane : testsupport::WithClass(all, "g", "lane")) {
    steps[lane.attributes.at("id")];
  }
  EXPECT_EQ(steps.size(), 6u);
  // Each lane's polyline follows its group in document order.
  std::string lane;
  for (const Element& e : all) {
    if (e.name == "g" && e.attributes.count("class") && e.attributes.at("class") == "lane") {
      lane = e.attributes.at("id");
    }
    if (e.name == "polyline")
      steps[lane] = testsupport::Steps(testsupport::Points(e.attributes.at("points")));
  }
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
  std::vector<double> anchors;
  for (const Element& e : all) {
    if (e.name == "line" && (e.parentClass == "label command" || e.parentClass == "label result") &&
        e.attributes.at("y1") != e.attributes.at("y2")) {
      anchors.push_back(std::stod(e.attributes.at("x1")));
    }
  }
  ASSERT_EQ(anchors.size(), texts.size());
  std::vector<double> rises;
  for (const auto& [x, up] : steps["lane-CD"]) {
    if (up) rises.push_back(x);
  }
  int connects = 0;
  double dialX = -1;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    if (text.rfind("ATDT", 0) == 0) dialX = anchors[i];
    if (text != "CONNECT") continue;
    ++connects;
    const double connectX = anchors[i];
    EXPECT_TRUE(std::any_of(rises.begin(), rises.end(),
                            [&](double x) { return x >= dialX && x <= connectX; }))
        << "no CD rise for the call connected at x " << connectX << " (dial at x " << dialX << ")";
  }
  EXPECT_GE(connects, 3);
  EXPECT_EQ(static_cast<int>(rises.size()), connects);
  if (HasFailure()) std::cerr << out;
  ::unlink(path.c_str());
}

}  // namespace

// The end that Send Data While Answering's log calls common ("It is common
// to fail this test") reads as informational wherever an outcome is read in
// a batch run: the outcome line, --result, the exit status with
// --fail-on-outcome, the timeline's verdict and the kept past report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "answerprobe/answerprobe_main.h"
#include "app/batch.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "sim/exchange.h"
#include "sim/modem.h"
#include "sim/sim_device.h"
#include "tests/support/temp_folder.h"

namespace app {
namespace {

// The caller dials the answering modem once the test waits for a call.
class DialsWhenWaiting : public modem::SessionObserver {
 public:
  explicit DialsWhenWaiting(sim::SimExchange& host) : host_(host) {}
  void StepStarted(const std::string& name) override {
    if (name != "Waiting for a call") return;
    host_.With([](sim::Exchange& ex) {
      sim::Modem& caller = *ex.FindModem("CALLER");
      caller.SetDtr(true);
      caller.SetRts(true);
      caller.FromComputer("ATDT200\r");
      return 0;
    });
  }

 private:
  sim::SimExchange& host_;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(InformationalOutcome, IsNoFailureInEveryReaderOfABatchRun) {
  platform::clock::VirtualTimeScope clock{0};
  const simtest::TempFolder made("informational_run");
  ASSERT_TRUE(made.Made());
  const std::string& folder = made.Path();
  const char* before = std::getenv("XDG_DATA_HOME");
  const std::string dataHomeBefore = before != nullptr ? before : "";
  ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
  sim::SimExchange host;
  host.With([](sim::Exchange& ex) {
    ex.AddModem("COM1", *sim::FindPersonality("standard"), "200");
    ex.AddModem("CALLER", *sim::FindPersonality("standard"), "100");
    return 0;
  });
  platform::RegisterDevice("\\\\.\\COM1", [&host] { return host.MakeTransport("COM1"); });
  DialsWhenWaiting dials(host);
  const ProgramInfo program{"answerprobe", [&dials] {
                              auto form = std::make_unique<answerprobe::TMain_Form>();
                              form->Modem.AddObserver(&dials);
                              return form;
                            }};
  const std::string result = folder + "/result.json";
  const std::string timeline = folder + "/timeline.svg";
  auto run = [&program](std::vector<std::string> args, std::string& err) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = ProgramMain(program, static_cast<int>(argv.size()), argv.data());
    testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    return status;
  };
  const std::string outcome =
      "\u2139 Informational \u2013 Got NO CARRIER while sending data \u2013 port still open";
  std::string err;
  EXPECT_EQ(run({"answerprobe", "--batch", "--no-progress", "--fail-on-outcome", "--result", result,
                 "--timeline", timeline, "Wait For Connection/Send Data While Answering"},
                err),
            kExitOk)
      << err;
  EXPECT_TRUE(err.ends_with(": " + outcome + "\n")) << err;
  const std::string json = ReadFile(result);
  EXPECT_NE(json.find("\"outcome\": \"informational\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"headline\": \"Got NO CARRIER while sending data\""), std::string::npos)
      << json;
  const std::string svg = ReadFile(timeline);
  EXPECT_NE(svg.find("class=\"verdict informational\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("Informational: Got NO CARRIER while sending data"), std::string::npos);
  EXPECT_EQ(svg.find("fill=\"#B00020\">Informational"), std::string::npos);

  EXPECT_EQ(run({"answerprobe", "--batch", "--no-progress", "File/Past Reports..."}, err), kExitOk);
  EXPECT_NE(err.find("  answerprobe  Answer test, sending data while answering  COM1  " + outcome),
            std::string::npos)
      << err;

  platform::UnregisterDevice("\\\\.\\COM1");
  if (dataHomeBefore.empty()) {
    ::unsetenv("XDG_DATA_HOME");
  } else {
    ::setenv("XDG_DATA_HOME", dataHomeBefore.c_str(), 1);
  }
}

}  // namespace
}  // namespace app

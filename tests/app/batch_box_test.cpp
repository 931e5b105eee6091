// Boxes that judge their answer: in a batch run the answer comes from the
// command line and would be refused again, so the box is cancelled with the
// reason in one line; and a stop ends a box that asks again.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/batch.h"
#include "classlib/classlib.h"
#include "classlib/headless.h"
#include "classlib/signals.h"
#include "lineprobe/lineprobe_main.h"
#include "platform/clock.h"
#include "platform/ports.h"
#include "tests/support/temp_folder.h"

namespace app {
namespace {

using classlib::Application;

class NobodyAtTheConsole : public Console {
 public:
  bool Interactive() override { return false; }
  bool LineEntered() override { return true; }
};

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class BatchBoxTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Made());
    dir = folder_.Path();
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    ::unsetenv("MODEMPROBE_COM1");
  }
  void TearDown() override {
    Application->Reset();
    ::unsetenv("XDG_CONFIG_HOME");
  }
  platform::clock::VirtualTimeScope clock{0};
  std::string dir;
  simtest::TempFolder folder_{"batch_box"};
};

// A phone number is never a device: both device boxes refuse it. Without
// the rule they asked again for ever, printing a line each time.
TEST_F(BatchBoxTest, ARefusedAnswerFromTheCommandLineCancelsTheBoxWithOneLine) {
  std::ostringstream out, err;
  BatchOptions options{"5551234", {}, {"Port/Choose Device...", "Port/Find Modem"}};
  options.progress = false;
  auto backend =
      std::make_shared<BatchBackend>(out, err, std::make_unique<NobodyAtTheConsole>(), options);
  Application->SetBackend(backend);
  Application->Initialize();
  auto form = std::make_unique<lineprobe::TMain_Form>();
  Application->SetMainForm(form.get());
  form->ListDevices = [] {
    return std::vector<platform::SerialDevice>{{"/dev/ttyUSB0", "", "Maker Modem", false}};
  };
  form->Probe = [](const std::string& device, unsigned) { return device == "/dev/ttyUSB0"; };
  EXPECT_EQ(RunBatch(*form, *backend, options, err), kExitOk);
  form.reset();
  const std::string said = err.str();
  EXPECT_EQ(Count(said, " -> 5551234\n"), 2u) << said;  // each box asked once
  const std::string why =
      ": a port's device must be an absolute path under /dev (such as /dev/ttyUSB0) or an "
      "rfc2217://host:port address; the box was cancelled\n";
  EXPECT_EQ(Count(said, "Choose Device" + why), 1u) << said;
  EXPECT_EQ(Count(said, "Find Modem" + why), 1u) << said;
  EXPECT_EQ(Count(said, "the box was cancelled"), 2u) << said;
  EXPECT_EQ(platform::PortMapping(1).source, platform::PortMappingInfo::Source::Default);
}

// A person who keeps typing what the box refuses, and a stop signal while
// the box is up for the third time: the box ends, cancelled.
TEST_F(BatchBoxTest, AStopEndsABoxThatAsksAgain) {
  const classlib::StopSignals signals;
  auto backend = std::make_shared<classlib::HeadlessBackend>();
  Application->SetBackend(backend);
  Application->Initialize();
  constexpr std::size_t kGiveUp = 50;  // the test ends even where the box would not
  backend->InputAnswers.push_back({true, "not a device"});
  backend->OnInputBox = [&](const classlib::HeadlessBackend::Shown&) {
    if (backend->InputBoxes.size() == 3) std::raise(SIGTERM);
    if (backend->InputBoxes.size() < kGiveUp) backend->InputAnswers.push_back({true, "still not"});
  };
  bool answered = false, confirmed = true;
  backend->OpenChooseItem(
      "Choose Device", "Device for COM1", {}, "",
      [](const std::string&) { return std::string("not a device"); },
      [&](bool ok, const std::string&) {
        answered = true;
        confirmed = ok;
      });
  EXPECT_TRUE(answered);
  EXPECT_FALSE(confirmed);
  EXPECT_EQ(backend->InputBoxes.size(), 3u);
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(signals.ExitStatus(0), 128 + SIGTERM);
}

// A box that a batch run shows after a stop is cancelled: a loop around it
// that asks until it has a good answer (the phone number) ends.
TEST_F(BatchBoxTest, AnInputBoxAfterAStopIsCancelled) {
  const classlib::StopSignals signals;
  std::ostringstream out, err;
  const BatchOptions options{"5551234", {}, {}};
  auto backend =
      std::make_shared<BatchBackend>(out, err, std::make_unique<NobodyAtTheConsole>(), options);
  Application->SetBackend(backend);
  Application->Initialize();
  std::string value = "old";
  EXPECT_TRUE(backend->InputQuery("Enter Phone Number", "Phone Number", value));
  EXPECT_EQ(value, "5551234");
  std::raise(SIGINT);
  value = "old";
  EXPECT_FALSE(backend->InputQuery("Enter Phone Number", "Phone Number", value));
  EXPECT_EQ(value, "old");
  EXPECT_TRUE(Application->Terminated());
  EXPECT_EQ(err.str(),
            "Enter Phone Number: Phone Number -> 5551234\n"
            "Enter Phone Number: Phone Number -> (Cancel)\n");
}

}  // namespace
}  // namespace app

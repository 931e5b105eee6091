// The Port menu's device commands and About on the shared window: a device
// chosen from the list or typed as an address is saved for the chosen COM
// port, a refused text changes nothing, Find Modem offers what answered.
// Devices and their answers are injected; nothing real is opened.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "forms/modem_form.h"
#include "modem/call_control.h"
#include "platform/ports.h"
#include "serial/comms.h"
#include "tests/forms/form_fixture.h"
#include "tests/support/temp_folder.h"

namespace modem::testing {
namespace {

namespace fs = std::filesystem;

class DeviceMenuTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    ASSERT_TRUE(folder_.Made());
    dir = folder_.Path();
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    ::unsetenv("MODEMPROBE_COM5");
    Make(Program::Lineprobe);
    form->AddPortMenu(form->Menu);
    Choose("COM51");
    form->ListDevices = [] {
      return std::vector<platform::SerialDevice>{{"/dev/ttyS0", "", "", true},
                                                 {"/dev/ttyUSB0", "", "Maker Cable", false},
                                                 {"/dev/ttyUSB1", "", "Maker Modem", false}};
    };
  }
  void TearDown() override {
    ::unsetenv("XDG_CONFIG_HOME");
    ::unsetenv("MODEMPROBE_COM5");
    FormTest::TearDown();
  }
  void Answer(const std::string& text) { backend->InputAnswers.push_back({true, text}); }
  platform::PortMappingInfo Com5() const { return platform::PortMapping(5); }

  std::string dir;
  simtest::TempFolder folder_{"device_menu"};
};

TEST_F(DeviceMenuTest, ChooseDeviceSavesAPickedOrTypedDeviceAndRefusesOtherText) {
  struct Case {
    const char* answer;
    const char* device;  // COM5's device afterwards
    bool refused;
  };
  const Case cases[] = {
      {"/dev/ttyUSB1  Maker Modem", "/dev/ttyUSB1", false},
      {"rfc2217://192.0.2.7:7001", "rfc2217://192.0.2.7:7001", false},
      {"/etc/passwd", "rfc2217://192.0.2.7:7001", true},
      {"modem; rm -rf /", "rfc2217://192.0.2.7:7001", true},
  };
  for (const Case& c : cases) {
    backend->InputBoxes.clear();
    Answer(c.answer);
    form->Menu.FindByName("ChooseDevice1")->Click();
    EXPECT_EQ(Com5().device, c.device) << c.answer;
    EXPECT_EQ(Com5().source, platform::PortMappingInfo::Source::Settings) << c.answer;
    EXPECT_TRUE(backend->MessageBoxes.empty()) << c.answer;
    // A refused text stays in the box with the reason under the prompt.
    ASSERT_EQ(backend->InputBoxes.size(), c.refused ? 2u : 1u) << c.answer;
    if (c.refused) {
      EXPECT_EQ(backend->InputBoxes[1].value, c.answer);
      EXPECT_GT(backend->InputBoxes[1].text.size(), backend->InputBoxes[0].text.size() + 2)
          << backend->InputBoxes[1].text;
    }
  }
  // The box offered the port's current device; the status shows the choice.
  EXPECT_EQ(backend->InputBoxes.front().value, "rfc2217://192.0.2.7:7001");
  EXPECT_EQ(form->StatusBar.Panels.front(), "COM5 (192.0.2.7:7001)");  // host:port

  // The environment still wins, and the person is told so.
  ::setenv("MODEMPROBE_COM5", "/dev/ttyACM3", 1);
  Answer("/dev/ttyUSB0");
  form->Menu.FindByName("ChooseDevice1")->Click();
  EXPECT_EQ(Com5().device, "/dev/ttyACM3");
  ASSERT_FALSE(backend->MessageBoxes.empty());
  EXPECT_NE(backend->MessageBoxes.back().text.find("MODEMPROBE_COM5"), std::string::npos);
}

TEST_F(DeviceMenuTest, FindModemTriesEachDeviceAndOffersTheOnesThatAnswered) {
  std::vector<std::string> tried;
  form->Probe = [&tried](const std::string& path, unsigned speed) {
    tried.push_back(path + "@" + std::to_string(speed));
    if (path == "/dev/ttyUSB0") throw serial::EComPort("Unable to open com port: 5", path, 12, 5);
    return path == "/dev/ttyUSB1" && speed == 9600;
  };
  Answer("/dev/ttyUSB1  answers at 9600");
  form->Menu.FindByName("FindModem1")->Click();
  // The console is never tried; a device that cannot be opened once is left.
  EXPECT_EQ(tried, (std::vector<std::string>{"/dev/ttyUSB0@19200", "/dev/ttyUSB1@19200",
                                             "/dev/ttyUSB1@9600"}));
  ASSERT_EQ(backend->InputBoxes.size(), 1u);
  EXPECT_EQ(backend->InputBoxes.back().value, "/dev/ttyUSB1  answers at 9600");
  EXPECT_EQ(Com5().device, "/dev/ttyUSB1");
  EXPECT_TRUE(form->Modem.LogLines().Lines().empty());  // the log is the test's, not the search's

  // Nothing answers: the person is told, nothing is saved.
  platform::ClearPortChoice(5);
  form->Probe = [](const std::string&, unsigned) { return false; };
  form->Menu.FindByName("FindModem1")->Click();
  EXPECT_EQ(Com5().source, platform::PortMappingInfo::Source::Default);
  ASSERT_FALSE(backend->MessageBoxes.empty());
  EXPECT_EQ(backend->MessageBoxes.back().caption, "Find Modem");
}

// When nothing answers, the box says what was tried and what was skipped,
// or that nothing could be tried. The rfc2217:// addresses the COM ports
// are mapped to are tried too.
TEST_F(DeviceMenuTest, FindModemSaysWhatWasTried) {
  ASSERT_EQ(platform::SavePortChoice(2, "rfc2217://192.0.2.8:7002"), "");
  ::setenv("MODEMPROBE_COM5", "rfc2217://192.0.2.7:7001", 1);
  std::vector<std::string> tried;
  form->Probe = [&tried](const std::string& path, unsigned speed) {
    tried.push_back(path + "@" + std::to_string(speed));
    return false;
  };
  form->ListDevices = [] {
    return std::vector<platform::SerialDevice>{{"/dev/ttyS0", "", "", true},
                                               {"/dev/ttyUSB0", "", "", false}};
  };
  form->Menu.FindByName("FindModem1")->Click();
  EXPECT_EQ(tried, (std::vector<std::string>{
                       "/dev/ttyUSB0@19200", "/dev/ttyUSB0@9600", "/dev/ttyUSB0@38400",
                       "rfc2217://192.0.2.8:7002@19200", "rfc2217://192.0.2.8:7002@9600",
                       "rfc2217://192.0.2.8:7002@38400", "rfc2217://192.0.2.7:7001@19200",
                       "rfc2217://192.0.2.7:7001@9600", "rfc2217://192.0.2.7:7001@38400"}));
  ASSERT_EQ(backend->MessageBoxes.size(), 1u);
  EXPECT_EQ(backend->MessageBoxes[0].text,
            "No modem answered. Check that it is switched on and connected, then try again.\n\n"
            "Tried:\n/dev/ttyUSB0 at 19200: no answer\n/dev/ttyUSB0 at 9600: no answer\n"
            "/dev/ttyUSB0 at 38400: no answer\n"
            "rfc2217://192.0.2.8:7002 at 19200: no answer\n"
            "rfc2217://192.0.2.8:7002 at 9600: no answer\n"
            "rfc2217://192.0.2.8:7002 at 38400: no answer\n"
            "rfc2217://192.0.2.7:7001 at 19200: no answer\n"
            "rfc2217://192.0.2.7:7001 at 9600: no answer\n"
            "rfc2217://192.0.2.7:7001 at 38400: no answer\n"
            "/dev/ttyS0: skipped, it is the system console\n");

  // Only the console: nothing could be tried, and the box says so.
  platform::ClearPortChoice(2);
  ::unsetenv("MODEMPROBE_COM5");
  tried.clear();
  form->ListDevices = [] {
    return std::vector<platform::SerialDevice>{{"/dev/ttyS0", "", "", true}};
  };
  form->Menu.FindByName("FindModem1")->Click();
  EXPECT_TRUE(tried.empty());
  ASSERT_EQ(backend->MessageBoxes.size(), 2u);
  EXPECT_EQ(backend->MessageBoxes[1].text,
            "No serial device could be tried: none was found but the system console, which is "
            "never tried. Connect the modem, or give its rfc2217://host:port in Choose Device."
            "\n\n/dev/ttyS0: skipped, it is the system console\n");
}

// A mapping from the environment may hold bidirectional controls that would
// reorder the status bar and the title: they are shown escaped.
TEST_F(DeviceMenuTest, TheStatusBarAndTitleEscapeBidirectionalControls) {
  ::setenv("MODEMPROBE_COM5", "/dev/tty\u202eUSB0\u2066", 1);
  form->RefreshStatus();
  EXPECT_EQ(form->StatusBar.Panels.front(), "COM5 (/dev/tty\\u202eUSB0\\u2066)");
  EXPECT_EQ(form->TitleDetail.rfind("COM5 (/dev/tty\\u202eUSB0\\u2066) – ", 0), 0u)
      << form->TitleDetail;
}

// Exit during the search ends it at once: no further device is tried and
// no box follows.
TEST_F(DeviceMenuTest, ExitEndsTheSearch) {
  std::vector<std::string> tried;
  form->Probe = [&tried](const std::string& path, unsigned speed) {
    tried.push_back(path + "@" + std::to_string(speed));
    classlib::Application->Terminate();
    return false;
  };
  form->Menu.FindByName("FindModem1")->Click();
  EXPECT_EQ(tried, std::vector<std::string>{"/dev/ttyUSB0@19200"});
  EXPECT_TRUE(backend->MessageBoxes.empty());
  EXPECT_TRUE(backend->InputBoxes.empty());
}

// File › Save Report: the header, a blank line and the log with LF ends, in
// the file the person named; Cancel writes nothing.
TEST_F(DeviceMenuTest, SaveReportWritesTheHeaderAndTheLogToTheChosenFile) {
  classlib::TMenuItem file("File1", "File");
  form->AddSaveReportItem(file);
  form->Modem.Log("Modem detected at 19200");
  form->Modem.Log("Test Finished, results copied to clipboard");
  const std::string path = dir + "/bench-b.txt";
  backend->FileAnswers.push_back({true, path});
  file.Items(0)->Click();
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text.rfind("Report of lineprobe ", 0), 0u) << text;
  EXPECT_NE(text.find("\nPort: COM5 = /dev/ttyS4 (default)\n\n"
                      "Modem detected at 19200\nTest Finished, results copied to clipboard\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find('\r'), std::string::npos);
  ASSERT_EQ(backend->FileBoxes.size(), 1u);
  EXPECT_EQ(backend->FileBoxes[0].value, "lineprobe-report.txt");

  fs::remove(path);
  file.Items(0)->Click();  // no answer queued: Cancel
  EXPECT_FALSE(fs::exists(path));
}

// Save Report into a folder that does not exist: the box names the file and
// the reason, and the save box opens again with the name kept.
TEST_F(DeviceMenuTest, SaveReportIntoAMissingFolderNamesItAndAsksAgain) {
  classlib::TMenuItem file("File1", "File");
  form->AddSaveReportItem(file);
  form->Modem.Log("Modem detected at 19200");
  const std::string path = dir + "/missing/bench-b.txt";
  backend->FileAnswers.push_back({true, path});
  file.Items(0)->Click();  // the second box gets no answer: Cancel
  ASSERT_EQ(backend->MessageBoxes.size(), 1u);
  EXPECT_EQ(backend->MessageBoxes[0].caption, "Save Report");
  EXPECT_EQ(backend->MessageBoxes[0].text.rfind("Cannot save the report to " + path + ": ", 0), 0u)
      << backend->MessageBoxes[0].text;
  EXPECT_GT(backend->MessageBoxes[0].text.size(),
            ("Cannot save the report to " + path + ": ").size());
  ASSERT_EQ(backend->FileBoxes.size(), 2u);
  EXPECT_EQ(backend->FileBoxes[1].value, path);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(DeviceMenuTest, AboutNamesTheProgramItsVersionAndLicence) {
  form->About1Click(nullptr);
  ASSERT_EQ(backend->MessageBoxes.size(), 1u);
  EXPECT_EQ(backend->MessageBoxes[0].caption, "About Modem Tester");
  EXPECT_NE(backend->MessageBoxes[0].text.find("lineprobe"), std::string::npos);
  EXPECT_NE(backend->MessageBoxes[0].text.find("Licence: MIT"), std::string::npos);
}

// About, Save Report and Save Timeline chosen during a test open their boxes
// and leave the test going: its wait ends on time while the person still
// reads them; the report saved then holds the log as it stood.
TEST_F(DeviceMenuTest, BoxesOpenedDuringATestLeaveItRunning) {
  Choose("COM11");  // the scripted device, which never answers
  classlib::TMenuItem file("File1", "File");
  form->AddSaveReportItem(file);
  const std::string path = dir + "/during.txt";
  backend->FileAnswers.push_back({true, path});
  backend->ModalMs = 60000;  // the person reads for a minute
  std::size_t linesAtClick = 0;
  classlib::TTimer during;
  during.SetInterval(1200);  // in the detection's wait for "OK"
  during.OnTimer = [&](classlib::TObject*) {
    during.SetEnabled(false);
    linesAtClick = Log().size();
    form->About1Click(nullptr);
    file.Items(0)->Click();
  };
  form->RunTest("Detection at 19200", [this] {
    modem::DetectAt(form->Modem, serial::br19200);
    return Outcome{};
  });
  const std::uint64_t ended = Now();
  EXPECT_LT(ended, 3000u);  // the detection's own 1000 + 1500 ms, not the box's minute
  ASSERT_EQ(backend->MessageBoxes.size(), 1u);
  EXPECT_EQ(backend->MessageBoxes[0].caption, "About Modem Tester");
  EXPECT_FALSE(fs::exists(path));  // the name is not given yet

  // The boxes are answered a minute after they opened.
  const std::vector<std::string> logAtEnd = Log();
  while (Now() < 1200 + 60000 + 100) {
    classlib::Application->ProcessMessages();
    win::Sleep(50);
  }
  classlib::Application->ProcessMessages();
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(linesAtClick, 0u);
  EXPECT_NE(text.find(logAtEnd.front() + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find(logAtEnd.back() + "\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace modem::testing

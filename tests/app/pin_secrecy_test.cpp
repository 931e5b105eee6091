// The SIM's PIN, given to a batch run in --sim-pin-file, reaches the modem
// and nothing else: not the log, the report, --result, the timeline, the
// port trace, the status bar, standard output or standard error (virtual
// clock, a simulated module that wants PIN 1234).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/batch.h"
#include "callprobe/callprobe_main.h"
#include "classlib/classlib.h"
#include "modem/saved_report.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/secret_mask.h"
#include "sim/sim_device.h"

namespace app {
namespace {

constexpr const char* kPin = "1234";

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct NoConsole : Console {
  bool Interactive() override { return false; }
  bool LineEntered() override { return true; }
};

// Every text the status bar shows while the test waits.
struct StatusWatch : modem::SessionObserver {
  explicit StatusWatch(forms::TModemForm& form) : form_(form) {}
  void WaitStarted(const modem::WaitInfo&) override {
    for (const std::string& panel : form_.StatusBar.Panels) shown += panel + "\n";
    shown += form_.Caption + "\n";
  }
  forms::TModemForm& form_;
  std::string shown;
};

TEST(SimPin, ReachesTheModemAndNothingElse) {
  platform::clock::VirtualTimeScope clock{0};
  const std::string dir = testing::TempDir() + "pin_secrecy_" + std::to_string(::getpid()) + "_";
  const std::string pinFile = dir + "pin", report = dir + "report.txt",
                    result = dir + "result.json", timeline = dir + "timeline.svg",
                    trace = dir + "trace.txt";
  std::ofstream(pinFile) << kPin << "\n";
  ::unlink(trace.c_str());
  ::setenv("MODEMPROBE_TRACE", trace.c_str(), 1);
  ::setenv("MODEMPROBE_COM1", "/nonexistent/modemprobe-com1", 1);
  sim::SimExchange sim;
  sim.With([](sim::Exchange& ex) {
    ex.AddModem("COM1", *sim::FindPersonality("gsm-pin"), "100");
    return 0;
  });
  platform::RegisterDevice("\\\\.\\COM1", [&sim] { return sim.MakeTransport("COM1"); });

  BatchOptions options{{}, report, {"Phone/Phone Check"}};
  options.progress = false;
  options.result = result;
  options.timeline = timeline;
  options.simPinFile = pinFile;
  std::ostringstream out, err;
  auto backend = std::make_shared<BatchBackend>(out, err, std::make_unique<NoConsole>(), options);
  classlib::Application->SetBackend(backend);
  classlib::Application->Initialize();
  auto form = std::make_unique<callprobe::TMain_Form>();
  classlib::Application->SetMainForm(form.get());
  StatusWatch status(*form);
  form->Modem.AddObserver(&status);
  EXPECT_EQ(RunBatch(*form, *backend, options, err), kExitOk);
  form->Modem.RemoveObserver(&status);
  // The PIN was taken: the module is ready and registered.
  EXPECT_EQ(form->Modem.LastOutcome().headline, "Ready for data calls on SIM Mobile");
  std::string log;
  for (const std::string& line : form->Modem.LogLines().Lines()) log += line + "\n";
  // What Save Report writes.
  const std::string header = modem::ReportText(form->Header(0), form->Modem.LogLines().Lines());
  form->Modem.ClosePort();
  form.reset();
  platform::UnregisterDevice("\\\\.\\COM1");
  classlib::Application->Reset();
  ::unsetenv("MODEMPROBE_TRACE");

  const std::string traced = Slurp(trace);
  // What was written is in the trace, with the value masked byte for byte.
  EXPECT_NE(traced.find("|AT+CPIN=******..|"), std::string::npos) << traced;
  EXPECT_NE(traced.find("SIM PIN"), std::string::npos);  // the read of the tries left, as it was
  EXPECT_NE(err.str().find("(the PIN in "), std::string::npos) << err.str();
  // The findings, not the log, make the report header and the result's phone object.
  EXPECT_NE(header.find("Phone: SIM ready; home; \u221273 dBm; SIM Mobile\n"), std::string::npos)
      << header;
  const std::string json = Slurp(result);
  for (const char* field :
       {"\"phone\": {", "\"sim\": \"ready\"", "\"registration\": \"home\"", "\"signal_dbm\": -73",
        "\"operator\": \"SIM Mobile\"", "\"bearers\": []", "\"recommended\": null"}) {
    EXPECT_NE(json.find(field), std::string::npos) << field << "\n" << json;
  }
  const std::vector<std::pair<const char*, std::string>> places = {
      {"log", log},
      {"report", Slurp(report)},
      {"saved report", header},
      {"result", Slurp(result)},
      {"timeline", Slurp(timeline)},
      {"trace", traced},
      {"status bar", status.shown},
      {"standard output", out.str()},
      {"standard error", err.str()},
  };
  for (const auto& [place, text] : places) {
    EXPECT_FALSE(text.empty()) << place;
    EXPECT_EQ(text.find(kPin), std::string::npos) << place << ":\n" << text;
    EXPECT_EQ(text.find("31 32 33 34"), std::string::npos) << place;  // nor as hex
  }
}

TEST(SimPin, MaskCoversPiecesAndLeavesOtherCommands) {
  platform::SecretMask mask;
  std::string a = "AT+CP", b = "IN=\"12", c = "34\"\r\nAT+CPIN?\r\nAT+CPINR=\"SIM PIN\"\r\n";
  mask.Apply(a.data(), a.size());
  mask.Apply(b.data(), b.size());
  mask.Apply(c.data(), c.size());
  EXPECT_EQ(a + b + c, "AT+CPIN=******\r\nAT+CPIN?\r\nAT+CPINR=\"SIM PIN\"\r\n");
  EXPECT_EQ(platform::MaskSecrets("at+cpin=1234;+CSQ\r"), "at+cpin=****;+CSQ\r");
  EXPECT_EQ(platform::MaskSecrets("AT+CPIN=?\r"), "AT+CPIN=?\r");
}

}  // namespace
}  // namespace app

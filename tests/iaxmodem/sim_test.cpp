// The programs against modemsim's "spandsp" personality on the virtual clock:
// the paths that e2e_test.cpp runs against the real iaxmodem, in milliseconds,
// ending the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "callprobe/callprobe_main.h"
#include "tests/answerprobe/fixture.h"
#include "tests/iaxmodem/transcripts.h"
#include "tests/lineprobe/fixture.h"

namespace iaxtest {
namespace {

// `part` occurs in `log` as consecutive lines.
bool Contains(const Lines& log, const Lines& part) {
  return std::search(log.begin(), log.end(), part.begin(), part.end()) != log.end();
}

class SpandspTester : public lineprobe::testing_support::LineprobeTest {};

TEST_F(SpandspTester, DetectedAtEachSpeed) {
  AddModem("spandsp");
  Lines log;
  for (const char* item : {"N96001", "N192001", "N384001"}) {
    form->Menu.FindByName(item)->Click();
    log.insert(log.end(), Log().begin(), Log().end());  // each detection clears the log
  }
  EXPECT_EQ(log, kDetections);
}

TEST_F(SpandspTester, SavingSettingsKeepsNothing) {
  AddModem("spandsp");
  backend->ModalMs = 3000;
  backend->OnMessageBox = [this](const classlib::HeadlessBackend::Shown& shown) {
    if (shown.caption == "Action Required") WithModem([](sim::Modem& m) { m.PowerCycle(1000); });
  };
  form->SavingSettingsTest1->Click();

  Lines all = kSavingSettingsReport;
  all.push_back("Test Finished, results copied to clipboard");
  EXPECT_EQ(Log(), all);
  std::string copied;
  for (const std::string& line : kSavingSettingsReport) copied += line + "\r\n";
  EXPECT_EQ(backend->ClipboardText(), copied);
  WithModem([](sim::Modem& m) { EXPECT_EQ(m.Stored().s[7], 60); });
}

class SpandspBase : public answerprobe::testing_support::AnswerRun {};

// Answered on the third ring, the call between two spandsp modems never
// trains: the connect wait runs its ten minutes. (The simulated modem has a
// ring line, reported as it changes; a pseudo-terminal has none.)
TEST_F(SpandspBase, HearsTheRingAndNoConnection) {
  UseSim("spandsp", "spandsp");
  Call(20000, std::nullopt);
  form->Normal1->Click();
  Lines log;
  std::copy_if(Log().begin(), Log().end(), std::back_inserter(log),
               [](const std::string& line) { return line.rfind("Ring line ", 0) != 0; });
  ASSERT_GE(log.size(), kAnswerWithoutConnect.size());
  EXPECT_EQ(Lines(log.end() - static_cast<long>(kAnswerWithoutConnect.size()), log.end()),
            kAnswerWithoutConnect);
  EXPECT_TRUE(Contains(log, kIdentity));
  EXPECT_GE(platform::clock::NowMs(), 600000u);
  EXPECT_TRUE(backend->ClipboardText().empty());
}

// callprobe on a spandsp modem dials a second one that rings and never
// answers: "NO ANSWER" after 45 s, and the 90 s connect wait runs out.
TEST(SpandspRover, DialsAModemThatNeverAnswers) {
  platform::clock::VirtualTimeScope clock(0);
  auto backend = std::make_shared<classlib::HeadlessBackend>();
  classlib::Application->SetBackend(backend);
  classlib::Application->Initialize();
  sim::SimExchange exchange;
  exchange.With([](sim::Exchange& ex) {
    ex.AddModem("COM1", *sim::FindPersonality("spandsp"), "100");
    ex.AddModem("FAR", *sim::FindPersonality("spandsp"), "200");
    return 0;
  });
  const char* com1 = "\\\\.\\COM1";
  platform::RegisterDevice(com1, [&exchange] { return exchange.MakeTransport("COM1"); });
  auto form = std::make_unique<callprobe::TMain_Form>();
  classlib::Application->SetMainForm(form.get());
  form->Modem.PhoneNumber = "200";
  form->Test1->Click();
  EXPECT_EQ(form->Modem.LogLines().Lines(), kDialNeverAnswered);
  EXPECT_GE(platform::clock::NowMs(), 90000u);

  form->Modem.ClosePort();
  form.reset();
  platform::UnregisterDevice(com1);
  classlib::Application->Reset();
}

}  // namespace
}  // namespace iaxtest

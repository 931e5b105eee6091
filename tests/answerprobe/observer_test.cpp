// An answer run watched through the session's events (the session and the
// procedure without a window), and one test at a time: the answering
// window's test commands do nothing while a test runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "answerprobe/answer_procedure.h"
#include "forms/box_prompter.h"
#include "modem/session.h"
#include "platform/clock.h"
#include "tests/answerprobe/fixture.h"
#include "tests/support/recording_observer.h"
#include "timeline/layout.h"
#include "timeline/recorder.h"
#include "timeline/svg.h"

namespace answerprobe::testing_support {
namespace {

using Lines = std::vector<std::string>;

TEST_F(AnswerRun, AnAnswerRunShowsItsStepsAndItsLongWaits) {
  forms::ApplicationHost host;
  modem::Session session(modem::Program::Answerprobe, host);
  AnswerChoices choices;
  answerprobe::AnswerProcedure test(session, choices);
  testsupport::RecordingObserver recorder;
  session.AddObserver(&recorder);
  timeline::Recorder timeline(&platform::clock::NowMs);
  session.AddObserver(&timeline);
  UseSim("standard");
  Call(5000, 40000);
  session.RunTest("Answer test, normal", [&] { return test.Run(kNormal); });
  session.ClosePort();
  session.RemoveObserver(&timeline);

  EXPECT_EQ(recorder.events.front(), "test+ Answer test, normal");
  EXPECT_EQ(recorder.events.back(), "test- Answer test, normal done");
  EXPECT_EQ(recorder.Only("step "),
            (Lines{"step Detection at 19200", "step Reset", "step Waiting for a call",
                   "step Greeting the caller", "step Waiting for the caller to hang up"}));
  EXPECT_TRUE(recorder.Balanced());
  const Lines waits = recorder.Only("wait");
  EXPECT_NE(std::find(waits.begin(), waits.end(), "wait  -> RING 600000ms"), waits.end());
  EXPECT_EQ(recorder.InStep("Waiting for the caller to hang up").front(),
            "wait  -> NO CARRIER 60000ms");
  const Lines ring = recorder.InStep("Waiting for a call");
  EXPECT_NE(std::find(ring.begin(), ring.end(), "RI 1"), ring.end());
  EXPECT_NE(std::find(ring.begin(), ring.end(), "CD 1"), ring.end());

  // The greeting, written by no wait, is on the timeline, after the answer
  // and before the wait for the hang-up.
  const timeline::Timeline t = timeline.Current();
  const auto greeting =
      std::find_if(t.written.begin(), t.written.end(),
                   [](const timeline::Written& w) { return w.bytes.find("Welcome") == 0; });
  ASSERT_NE(greeting, t.written.end());
  EXPECT_EQ(greeting->bytes, kGreeting);
  EXPECT_EQ(greeting, t.written.end() - 1);  // the last bytes written
  ASSERT_FALSE(t.waits.empty());
  EXPECT_EQ(t.waits.back().name, "NO CARRIER");
  EXPECT_LE(greeting->ms, t.waits.back().startMs);
}

// The answering window's picture draws the greeting it wrote, at its time,
// as bytes written, not as a command or a result.
TEST_F(AnswerRun, AnAnswerRunsPictureShowsTheGreeting) {
  timeline::Recorder recorder(&platform::clock::NowMs);
  form->Modem.AddObserver(&recorder);
  UseSim("standard");
  Call(5000, 40000);
  form->Normal1->Click();
  form->Modem.RemoveObserver(&recorder);

  const timeline::Timeline t = recorder.Current();
  const auto greeting =
      std::find_if(t.written.begin(), t.written.end(),
                   [](const timeline::Written& w) { return w.bytes == kGreeting; });
  ASSERT_NE(greeting, t.written.end());
  const timeline::Layout picture = timeline::MakeLayout(t);
  std::vector<std::string> drawn;
  for (const timeline::Row& row : picture.rows) {
    for (const timeline::PlacedText& label : row.groups.at(0).labels) {
      if (label.kind == timeline::LabelKind::Written) drawn.push_back(label.text);
      if (label.text == "Welcome") {
        EXPECT_EQ(label.kind, timeline::LabelKind::Written);
        EXPECT_EQ(label.ms, greeting->ms);
        EXPECT_DOUBLE_EQ(label.anchorX, picture.Place(greeting->ms).second);
      }
    }
  }
  EXPECT_NE(std::find(drawn.begin(), drawn.end(), "Welcome"), drawn.end())
      << ::testing::PrintToString(drawn);
  const std::string svg = timeline::ToSvg(picture);
  EXPECT_NE(
      svg.find("<g class=\"label written\" data-ms=\"" + std::to_string(greeting->ms) + "\">"),
      std::string::npos);
  EXPECT_NE(svg.find(">Welcome</text>"), std::string::npos);
}

// Choosing a test again while one waits for its call does nothing: nothing
// nested runs, nothing is logged after the end of the first.
TEST_F(AnswerRun, ATestChosenWhileOneRunsDoesNothing) {
  UseSim("standard");
  Call(5000, 40000);
  classlib::TTimer again;
  again.SetInterval(3000);  // in the first test's ring wait
  bool disabled = false;
  again.OnTimer = [&](classlib::TObject*) {
    again.SetEnabled(false);
    disabled = !form->Normal1->Enabled && !form->AnswerwithLowDTR1->Enabled &&
               !form->Menu.FindByPath("Detect/19200")->Enabled &&
               !form->Menu.FindByPath("Port/COM2")->Enabled && form->Exit1->Enabled;
    form->Normal1->Click();
    form->Menu.FindByPath("Detect/19200")->Click();
  };
  again.SetEnabled(true);
  form->Normal1->Click();
  EXPECT_TRUE(disabled);
  EXPECT_EQ(std::count(Log().begin(), Log().end(), "Normal Test"), 1);
  EXPECT_EQ(Log().back(), "Test Finished, results copied to clipboard");
  EXPECT_TRUE(form->Normal1->Enabled);
  EXPECT_TRUE(form->Menu.FindByPath("Port/COM2")->Enabled);
}

// The port tells of a ring as it starts only; the window's status timer
// tells its watchers when RI has dropped again, so the light goes out.
TEST_F(AnswerRun, TheWindowSeesEachRingEnd) {
  testsupport::RecordingObserver recorder;
  form->Modem.AddObserver(&recorder);
  UseSim("standard");
  Call(5000, 40000);
  form->Normal1->Click();
  form->Modem.RemoveObserver(&recorder);
  Lines ri;
  for (const std::string& e : recorder.events) {
    if (e.rfind("RI ", 0) == 0) ri.push_back(e);
  }
  // Low as the port opens (for the detection, then for the test), then
  // each ring up and down again.
  ri.erase(std::unique(ri.begin(), ri.end()), ri.end());
  ASSERT_GE(ri.size(), 3u) << ::testing::PrintToString(ri);
  for (std::size_t i = 0; i < ri.size(); ++i) EXPECT_EQ(ri[i], i % 2 == 0 ? "RI 0" : "RI 1") << i;
  EXPECT_EQ(ri.back(), "RI 0");
}

}  // namespace
}  // namespace answerprobe::testing_support

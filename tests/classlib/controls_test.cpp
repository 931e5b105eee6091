// Timer, menus and memo on the headless back end and the virtual clock.
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/classlib/fixture.h"

namespace classlib::test {
namespace {

// ---- Timer ----

struct TimerStep {
  // Virtual time of the step. Steps are listed in ascending order, since the test pumps forward
  // from one to the next.
  std::uint64_t atMs;
  enum { Interval, Enabled } what;
  // Milliseconds for Interval; for Enabled, 0 switches off and anything else on.
  unsigned value;
};
struct TimerCase {
  const char* name;
  std::vector<TimerStep> steps;
  // The test pumps up to this time after the last step, so an expiry missing from `firedAt` but
  // due before it makes the case fail.
  std::uint64_t untilMs;
  std::vector<std::uint64_t> firedAt;
  // googletest finds this by argument-dependent lookup and prints the case's name; otherwise it
  // would dump the struct's raw bytes.
  friend void PrintTo(const TimerCase& c, std::ostream* os) { *os << c.name; }
};

class TimerTest : public AppTest, public ::testing::WithParamInterface<TimerCase> {};

TEST_P(TimerTest, FiresAtTheExpectedTimes) {
  const TimerCase& c = GetParam();
  TTimer timer;
  std::vector<std::uint64_t> fired;
  timer.OnTimer = [&](TObject* sender) {
    EXPECT_EQ(sender, &timer);
    fired.push_back(platform::clock::NowMs());
  };
  for (const TimerStep& step : c.steps) {
    // Expiries due before the step are served first, under the old settings. With 100 ms and a
    // step at 250, the timer has already fired at 100 and 200 when the step is applied.
    PumpUntil(step.atMs);
    if (step.what == TimerStep::Interval) {
      timer.SetInterval(step.value);
    } else {
      timer.SetEnabled(step.value != 0);
    }
  }
  PumpUntil(c.untilMs);
  EXPECT_EQ(fired, c.firedAt);
}

// Setting the interval or enabling restarts the count even when the value stays the same. With 100
// ms set again at 250, the expiry due at 300 moves to 350; enabling at 150 moves 200 to 250. A
// timer enabled at 1000 with 300 ms fires at 1300 and 1600, and 1900 lies past the end at 1700.
// With no steps at all the interval is 1000 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, TimerTest,
    ::testing::Values(TimerCase{"DefaultsToEnabledEverySecond", {}, 2500, {1000, 2000}},
                      TimerCase{
                          "FiresRepeatedly", {{0, TimerStep::Interval, 100}}, 350, {100, 200, 300}},
                      TimerCase{"SameIntervalRestartsTheCount",
                                {{0, TimerStep::Interval, 100}, {250, TimerStep::Interval, 100}},
                                500,
                                {100, 200, 350, 450}},
                      TimerCase{"EnablingAgainRestartsTheCount",
                                {{0, TimerStep::Interval, 100}, {150, TimerStep::Enabled, 1}},
                                400,
                                {100, 250, 350}},
                      TimerCase{"DisabledNeverFires",
                                {{0, TimerStep::Interval, 100}, {0, TimerStep::Enabled, 0}},
                                5000,
                                {}},
                      TimerCase{"DisabledAfterFiringStops",
                                {{0, TimerStep::Interval, 100}, {150, TimerStep::Enabled, 0}},
                                5000,
                                {100}},
                      TimerCase{"IntervalZeroStops", {{0, TimerStep::Interval, 0}}, 5000, {}},
                      TimerCase{"ReenabledFiresAgain",
                                {{0, TimerStep::Enabled, 0},
                                 {0, TimerStep::Interval, 300},
                                 {1000, TimerStep::Enabled, 1}},
                                1700,
                                {1300, 1600}}),
    [](const ::testing::TestParamInfo<TimerCase>& param) { return std::string(param.param.name); });

TEST_F(AppTest, TimerFiresOnlyWhenMessagesAreProcessed) {
  TTimer timer;
  timer.SetInterval(100);
  int fired = 0;
  timer.OnTimer = [&](TObject*) { ++fired; };
  // Ten intervals of 100 ms pass on the virtual clock during this sleep, yet the one
  // ProcessMessages below delivers a single call.
  win::Sleep(1000);  // no message processing: nothing fires meanwhile
  EXPECT_EQ(fired, 0);
  Application->ProcessMessages();
  EXPECT_EQ(fired, 1);  // overdue expiries come as one, as WM_TIMER does
}

TEST_F(AppTest, TimerHandlerExceptionIsShownAndTheTimerGoesOn) {
  TTimer timer;
  timer.SetInterval(100);
  int fired = 0;
  timer.OnTimer = [&](TObject*) {
    ++fired;
    throw std::runtime_error("Timer broke");
  };
  // Expiries at 100 and 200 fall in this span. Each handler's exception gets a message box of its
  // own instead of leaving the pump, and the first one doesn't stop the timer.
  PumpUntil(250);
  EXPECT_EQ(fired, 2);
  ASSERT_EQ(backend->MessageBoxes.size(), 2u);
  EXPECT_EQ(backend->MessageBoxes[0].text, "Timer broke");
}

// ---- Menus ----

class MenuTest : public AppTest {
 protected:
  // `menu` itself is the unseen root whose children form the menu bar. Add returns the new item,
  // so submenus and shortcuts are attached through its result. Message Level sits inside File to
  // give the path tests a third level.
  MenuTest() {
    TMenuItem* file = menu.Add("File1", "File");
    file->Add("N1", "Phone Number");
    file->Add("N3", "-");
    TMenuItem* level = file->Add("MessageLevel1", "Message Level");
    level->Add("Normal", "Normal");
    level->Add("Debug", "Debug");
    file->Add("Exit1", "E&xit")->ShortCut = "Alt+X";
    TMenuItem* port = menu.Add("Port1", "&Port");
    port->Add("COM11", "COM1");
    menu.Add("Test1", "Rover &Test")->ShortCut = "Ctrl+T";
    // "&&" stands for a literal ampersand, while the single "&" marks the C as mnemonic.
    menu.Add("Fish1", "Fish && &Chips");
  }
  TMenuItem menu;
};

TEST_F(MenuTest, FindsItemsByPathNameAndShortCut) {
  struct Case {
    std::string path;
    const char* name;  // nullptr: not found
  };
  // Each part of a path is compared with the caption shown, so the mnemonic mark may be written or
  // left out: "File/Exit" and "File/E&xit" find the same item. A path starts at the menu bar, has
  // to match at every level, and finds nothing if a part is empty.
  const Case cases[] = {
      {"File/Message Level/Debug", "Debug"},
      {"File/Exit", "Exit1"},
      {"File/E&xit", "Exit1"},
      {"Port/COM1", "COM11"},
      {"&Port/COM1", "COM11"},
      {"Rover Test", "Test1"},
      {"Fish & Chips", "Fish1"},
      {"File/-", "N3"},
      {"File/Message Level/Debug/More", nullptr},
      {"File/Nothing", nullptr},
      {"Message Level", nullptr},  // not on the menu bar itself
      {"File//Debug", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TMenuItem* found = menu.FindByPath(c.path);
    if (c.name == nullptr) {
      EXPECT_EQ(found, nullptr);
    } else {
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->Name, c.name);
    }
  }
  // FindByName searches all levels, so "Debug" is found without its path. Names and captions are
  // separate keys: the item named COM11 has the caption COM1.
  EXPECT_EQ(menu.FindByName("Debug"), menu.FindByPath("File/Message Level/Debug"));
  EXPECT_EQ(menu.FindByName("Debug")->Parent()->Name, "MessageLevel1");
  EXPECT_EQ(menu.FindByName("NoSuchItem"), nullptr);
  EXPECT_EQ(menu.FindByShortCut("Ctrl+T")->Name, "Test1");
  EXPECT_EQ(menu.FindByShortCut("Alt+X")->Name, "Exit1");
  EXPECT_EQ(menu.FindByShortCut("Ctrl+Q"), nullptr);
  // An index past the last child throws instead of returning nullptr as the Find methods do.
  EXPECT_THROW(menu.Items(99), ERangeError);
}

TEST(MenuCaption, ShownCaptionAndMnemonic) {
  struct Case {
    const char* caption;
    const char* shown;
    char mnemonic;
  };
  // The mnemonic is the character after a single "&", in the caption's own case: 'x' for "E&xit",
  // 'C' for "&Chips". A doubled "&&" is shown as one and gives no mnemonic, and a "&" at the very
  // end is dropped. 0 means that there is none.
  const Case cases[] = {
      {"E&xit", "Exit", 'x'},
      {"Fish && &Chips", "Fish & Chips", 'C'},
      {"&&", "&", 0},
      {"-", "-", 0},
      {"Trailing&", "Trailing", 0},
      {"COM1", "COM1", 0},
      {"&Saving Settings Test", "Saving Settings Test", 'S'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption);
    TMenuItem item("Item", c.caption);
    EXPECT_EQ(item.PlainCaption(), c.shown);
    EXPECT_EQ(item.Mnemonic(), c.mnemonic);
  }
}

TEST_F(MenuTest, ClickRunsTheHandlerOnlyWhenEnabled) {
  TMenuItem* item = menu.FindByPath("File/Phone Number");
  std::vector<TObject*> senders;
  item->OnClick = [&](TObject* sender) { senders.push_back(sender); };
  item->Click();
  // Click checks Enabled on every call, so the second click leaves `senders` at one entry.
  item->Enabled = false;
  item->Click();
  ASSERT_EQ(senders.size(), 1u);
  EXPECT_EQ(senders[0], item);
  menu.FindByPath("Port/COM1")->Click();  // no handler: nothing happens
}

TEST_F(MenuTest, EscapingExceptionIsShownInAnErrorBox) {
  Application->Title = "Modem Tester";
  TMenuItem* item = menu.FindByName("Test1");
  // The exception must not pass through Click; otherwise the test would end at the first click.
  item->OnClick = [](TObject*) { throw std::runtime_error("Unable to open com port: 2"); };
  item->Click();  // returns: the window stays usable
  item->Click();
  ASSERT_EQ(backend->MessageBoxes.size(), 2u);
  EXPECT_EQ(backend->MessageBoxes[0].text, "Unable to open com port: 2");
  EXPECT_EQ(backend->MessageBoxes[0].caption, "Modem Tester");
  // The flags combine icon and buttons in one value, so each group is masked out before it is
  // compared.
  EXPECT_EQ(backend->MessageBoxes[0].flags & MB_ICONMASK, MB_ICONERROR);
  EXPECT_EQ(backend->MessageBoxes[0].flags & MB_TYPEMASK, MB_OK);
}

// ---- Memo ----

TEST_F(AppTest, MemoAddSplitsAtCrLfOnly) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"Modem Reset using AT Z", {"Modem Reset using AT Z"}},
      {"", {""}},
      {"\r\nOK\r\n", {"", "OK", ""}},
      {"AT V1\r\r\nOK", {"AT V1\r", "OK"}},
      {"0\r", {"0\r"}},
      {"a\nb", {"a\nb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TMemo memo;
    memo.Lines.Add("first");
    // Add returns the index of the first line it added, here 1 after "first", even when the text
    // splits into several lines.
    EXPECT_EQ(memo.Lines.Add(c.text), 1);
    std::vector<std::string> expected{"first"};
    expected.insert(expected.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(memo.Lines.Lines(), expected);
    // The whole text is the text added, each line ended by CR LF.
    EXPECT_EQ(memo.Lines.Text(), "first\r\n" + c.text + "\r\n");
  }
}

TEST_F(AppTest, MemoCopiesTheSelectedWholeLog) {
  TMemo memo;
  std::vector<int> changes;
  memo.Lines.OnChange = [&](int index) { changes.push_back(index); };
  // A known text, so that a copy that does nothing can be told from one that empties the
  // clipboard.
  Clipboard()->SetAsText("before");

  memo.Lines.Add("Modem detected");
  memo.CopyToClipboard();  // nothing selected: the clipboard keeps its text
  EXPECT_EQ(Clipboard()->AsText(), "before");

  memo.Lines.Clear();
  memo.Lines.Add("Line one");
  memo.Lines.Add("");
  memo.Lines.Add("Dial Test Version 2.01");
  memo.SelectAll();
  memo.CopyToClipboard();
  // Added after the copy, so the clipboard doesn't contain it.
  memo.Lines.Add("Test Finished, results copied to clipboard");
  EXPECT_EQ(backend->ClipboardText(), "Line one\r\n\r\nDial Test Version 2.01\r\n");
  EXPECT_EQ(memo.Lines[3], "Test Finished, results copied to clipboard");
  // OnChange gets the index of the added line, or -1 for Clear: 0 for "Modem detected", -1, then 0
  // to 3 for the four lines added afterwards. Selecting and copying report nothing.
  EXPECT_EQ(changes, (std::vector<int>{0, -1, 0, 1, 2, 3}));

  // Adding dropped the selection: a second copy changes nothing.
  EXPECT_FALSE(memo.SelectedAll());
  memo.CopyToClipboard();
  EXPECT_EQ(backend->ClipboardText(), "Line one\r\n\r\nDial Test Version 2.01\r\n");
  // The four lines have the indexes 0 to 3, so 4 is the first one out of range.
  EXPECT_THROW(memo.Lines[4], ERangeError);
}

}  // namespace
}  // namespace classlib::test

// The three windows as designed, in one table: caption, place and size, the
// log box, which line changes the port reports, and the whole menu tree with
// every item's name, caption, shortcut and state. Each window is checked as
// the class library holds it and, where the Qt back end is built, as Qt
// shows it.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "answerprobe/answerprobe_main.h"
#include "callprobe/callprobe_main.h"
#include "classlib/classlib.h"
#include "lineprobe/lineprobe_main.h"
#include "platform/clock.h"
#include "tests/support/case_name.h"

#ifdef MP_WITH_QT
#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>

#include "tests/qt/fixture.h"
#endif

namespace {

using classlib::TMenuItem;
using classlib::TScrollStyle;
using Lines = std::vector<std::string>;

/// One menu item. `path` is the chain of names from the bar down; `state`
/// lists, in this order, the words that hold: checked, radio (a radio
/// item), hidden, disabled, click (it has a handler).
struct Item {
  const char* path;
  const char* caption;
  const char* shortCut;
  const char* state;
};

struct Design {
  const char* name;
  std::function<std::unique_ptr<forms::TModemForm>()> make;
  const char* caption;
  int left, top, width, height;
  int memoWidth, memoHeight;
  TScrollStyle scrollBars;
  const char* lineReports;  // the line changes the port is asked to report
  std::vector<Item> menu;   // in menu order, each parent before its items
};

// Cases print as the program's name.
void PrintTo(const Design& design, std::ostream* os) { *os << design.name; }

template <typename Form>
std::unique_ptr<forms::TModemForm> Make() {
  return std::make_unique<Form>();
}

// The ten port items and the three detection speeds are alike in every window.
std::vector<Item> PortAndDetect() {
  std::vector<Item> items = {{"Port1", "&Port", "", ""}};
  static const char* const kPaths[] = {"Port1/COM11", "Port1/COM21", "Port1/COM31", "Port1/COM41",
                                       "Port1/COM51", "Port1/COM61", "Port1/COM71", "Port1/COM81",
                                       "Port1/COM91", "Port1/COM101"};
  // The design's captions, each with a mnemonic added: its last digit.
  static const char* const kCaptions[] = {"COM&1", "COM&2", "COM&3", "COM&4", "COM&5",
                                          "COM&6", "COM&7", "COM&8", "COM&9", "COM1&0"};
  for (int i = 0; i < 10; ++i)
    items.push_back({kPaths[i], kCaptions[i], "", i == 0 ? "checked click" : "click"});
  // Added to the design: picking a device for the chosen port, and a search.
  items.push_back({"Port1/N4", "-", "", ""});
  items.push_back({"Port1/ChooseDevice1", "Choose &Device...", "", "click"});
  items.push_back({"Port1/FindModem1", "&Find Modem", "", "click"});
  // The modem's own words: a terminal, and the modem's identity and settings.
  items.push_back({"Port1/N5", "-", "", ""});
  items.push_back({"Port1/Terminal1", "&Terminal...", "", "click"});
  items.push_back({"Port1/QueryModem1", "&Query Modem", "", "click"});
  items.push_back({"Detec1", "&Detect", "", ""});
  items.push_back({"Detec1/N96001", "&9600", "", "click"});
  items.push_back({"Detec1/N192001", "&19200", "", "click"});
  items.push_back({"Detec1/N384001", "&38400", "", "click"});
  return items;
}

std::vector<Item> Joined(std::vector<Item> head, const std::vector<Item>& middle,
                         const std::vector<Item>& tail) {
  head.insert(head.end(), middle.begin(), middle.end());
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// About is enabled (the design had it disabled): it shows the program's
// version, purpose and licence.
const std::vector<Item> kHelp = {{"Help1", "Help", "", ""},
                                 {"Help1/About1", "&About", "", "click"}};
// Added: the phone or cellular module's own checks; the bearer run calls.
const std::vector<Item> kPhoneAnswering = {{"Phone1", "P&hone", "", ""},
                                           {"Phone1/PhoneCheck1", "Phone &Check", "", "click"}};
const std::vector<Item> kPhoneCalling =
    Joined(kPhoneAnswering, {{"Phone1/WhichBearerWorks1", "Which &Bearer Works", "", "click"}}, {});

// Added: the Data Link Test and its settings, after each program's own tests.
const std::vector<Item> kDataLink = {
    {"DataLinkTest1", "Data &Link Test", "", "click"},
    {"Data1", "D&ata", "", ""},
    {"Data1/DataMinutes1", "&Minutes", "", ""},
    {"Data1/DataMinutes1/DataMinutes11", "&1 minute", "", "checked radio click"},
    {"Data1/DataMinutes1/DataMinutes51", "&5 minutes", "", "radio click"},
    {"Data1/DataMinutes1/DataMinutes151", "15 m&inutes", "", "radio click"},
    {"Data1/DataMinutes1/DataMinutes601", "&60 minutes", "", "radio click"},
    {"Data1/DataProfile1", "&Profile", "", ""},
    {"Data1/DataProfile1/DataProfileItem1", "&gps-glonass", "", "checked radio click"},
    {"Data1/DataProfile1/DataProfileItem2", "&full", "", "radio click"},
};

const Design kDesigns[] = {
    {"lineprobe", Make<lineprobe::TMain_Form>, "Modem Tester", 264, 277, 603, 248, 595, 202,
     TScrollStyle::ssVertical, "CTS DSR RLSD",  // no report of the ring line
     Joined(
         {
             {"File1", "File", "", ""},
             {"File1/N1", "&Phone Number", "", "click"},
             {"File1/N3", "-", "", ""},
             {"File1/NextelPhone", "&Nextel Phone", "", "click"},
             {"File1/N2", "-", "", ""},
             {"File1/MessageLevel1", "&Message Level", "", ""},
             {"File1/MessageLevel1/Summary", "&Summary", "", "click"},
             {"File1/MessageLevel1/Minimal", "&Minimal", "", "click"},
             {"File1/MessageLevel1/Normal", "&Normal", "", "checked click"},
             {"File1/MessageLevel1/Verbose", "&Verbose", "", "click"},
             {"File1/MessageLevel1/Debug", "&Debug", "", "click"},
             {"File1/SaveReport1", "Save &Report...", "", "click"},
             {"File1/SaveTimeline1", "Save Time&line...", "", "click"},
             {"File1/PastReports1", "Past Rep&orts...", "", "click"},
             // Added: ends the running test as Exit does, keeping the window.
             {"File1/Stop1", "&Stop", "Esc", "disabled click"},
             {"File1/Exit1", "E&xit", "Alt+X", "click"},
         },
         PortAndDetect(),
         Joined(Joined({{"Test1", "Rover &Test", "Ctrl+T", "click"},
                        {"SavingSettingsTest1", "&Saving Settings Test", "", "click"}},
                       kDataLink, kPhoneCalling),
                kHelp, {}))},
    {"answerprobe", Make<answerprobe::TMain_Form>, "Modem Answer", 427, 273, 603, 248, 595, 202,
     TScrollStyle::ssNone, "CTS DSR RLSD Ring",
     Joined(
         {
             // The answer options are there for the code but hidden from the user.
             {"File1", "File", "", ""},
             {"File1/ModemanswersonRing3", "Modem answers on Ring 3", "", "hidden click"},
             {"File1/N1", "-", "", "hidden"},
             {"File1/ModemTakes05secondstoanswerafterring",
              "Modem Takes 0.5 seconds to answer after ring", "", "checked hidden click"},
             {"File1/ModemTakes35secondstoanswerafterring",
              "Modem Takes 3.5 seconds to answer after ring", "", "hidden click"},
             {"File1/ModemTakes65secondstoanswerafterring",
              "Modem Takes 6.5 seconds to answer after ring", "", "hidden click"},
             {"File1/ModemTakes105secondstoanswerafterring",
              "Modem Takes 10.5 seconds to answer after ring", "", "radio hidden click"},
             {"File1/ModemTakes155secondstoanswerafterring",
              "Modem Takes 15.5 seconds to answer after ring", "", "hidden click"},
             {"File1/N2", "-", "", ""},
             {"File1/SaveReport1", "Save &Report...", "", "click"},
             {"File1/SaveTimeline1", "Save Time&line...", "", "click"},
             {"File1/PastReports1", "Past Rep&orts...", "", "click"},
             // Added: ends the running test as Exit does, keeping the window.
             {"File1/Stop1", "&Stop", "Esc", "disabled click"},
             {"File1/Exit1", "E&xit", "Alt+X", "click"},
         },
         PortAndDetect(),
         Joined(
             {
                 // The title has no action of its own: its items start the tests.
                 {"Test1", "&Wait For Connection", "Ctrl+I", ""},
                 {"Test1/Normal1", "&Normaly", "", "click"},
                 {"Test1/SendDataWhileAnswering1", "&Send Data While Answering", "", "click"},
                 {"Test1/AnswerwithLowDTR1", "Answer with &Low DTR", "", "click"},
                 {"Test1/AnswerWithDTRignored1", "Answer With DTR &ignored", "", "click"},
                 // Added: the program as the answering system the others dial.
                 {"Test1/N3", "-", "", ""},
                 {"Test1/ServeAsBase1", "Serve As &Base", "", "click"},
             },
             kPhoneAnswering, kHelp))},
    {"callprobe", Make<callprobe::TMain_Form>, "Modem Dial", 372, 234, 603, 248, 595, 202,
     TScrollStyle::ssNone,
     "",  // only received text is handled
     Joined(
         {
             {"File1", "File", "", ""},
             {"File1/N1", "&Phone Number", "", "click"},
             {"File1/N3", "&Nextel Phone", "", "click"},
             {"File1/N2", "-", "", ""},
             {"File1/SaveReport1", "Save &Report...", "", "click"},
             {"File1/SaveTimeline1", "Save Time&line...", "", "click"},
             {"File1/PastReports1", "Past Rep&orts...", "", "click"},
             // Added: ends the running test as Exit does, keeping the window.
             {"File1/Stop1", "&Stop", "Esc", "disabled click"},
             {"File1/Exit1", "E&xit", "", "click"},  // no shortcut in this program
         },
         PortAndDetect(),
         Joined(Joined({{"Test1", "D&ial", "Ctrl+I", "click"}}, kDataLink, kPhoneCalling), kHelp,
                {}))},
};

std::string Words(std::initializer_list<std::pair<bool, const char*>> words) {
  std::string text;
  for (const auto& [holds, word] : words) {
    if (holds) text += std::string(text.empty() ? "" : " ") + word;
  }
  return text;
}

// "path "caption" key=K state"; a path of captions leaves the caption out.
std::string Line(const std::string& path, const std::string& caption, const std::string& shortCut,
                 const std::string& state) {
  std::string line = caption.empty() ? path : path + " \"" + caption + "\"";
  if (!shortCut.empty()) line += " key=" + shortCut;
  if (!state.empty()) line += " " + state;
  return line;
}

Lines Expected(const Design& design) {
  Lines lines;
  for (const Item& item : design.menu) {
    lines.push_back(Line(item.path, item.caption, item.shortCut, item.state));
  }
  return lines;
}

// The menu tree as the class library holds it, in the table's form.
void Describe(const TMenuItem& parent, const std::string& prefix, Lines& out) {
  for (int i = 0; i < parent.Count(); ++i) {
    const TMenuItem& item = *parent.Items(i);
    const std::string path = prefix + item.Name;
    out.push_back(Line(path, item.Caption, item.ShortCut,
                       Words({{item.Checked, "checked"},
                              {item.RadioItem, "radio"},
                              {!item.Visible, "hidden"},
                              {!item.Enabled, "disabled"},
                              {static_cast<bool>(item.OnClick), "click"}})));
    Describe(item, path + "/", out);
  }
}

class WindowDesign : public ::testing::TestWithParam<Design> {
 protected:
  void SetUp() override {
    classlib::Application->SetBackend(backend);
    classlib::Application->Initialize();
    form = GetParam().make();
    classlib::Application->SetMainForm(form.get());
  }
  void TearDown() override {
    form.reset();
    classlib::Application->Reset();
  }

  platform::clock::VirtualTimeScope clock{0};
  std::shared_ptr<classlib::HeadlessBackend> backend =
      std::make_shared<classlib::HeadlessBackend>();
  std::unique_ptr<forms::TModemForm> form;
};

TEST_P(WindowDesign, WindowAndLogBox) {
  const Design& d = GetParam();
  EXPECT_EQ(form->Name, "Main_Form");
  EXPECT_EQ(form->Caption, d.caption);
  EXPECT_EQ(form->IconName, d.name);  // the installed program's icon
  EXPECT_EQ((std::vector<int>{form->Left, form->Top, form->Width, form->Height}),
            (std::vector<int>{d.left, d.top, d.width, d.height}));
  // The log box, and below it the status bar with the six lights.
  ASSERT_EQ(form->Controls.size(), 2u);
  EXPECT_EQ(form->Controls[0], &form->Output_Memo);
  EXPECT_EQ(form->Controls[1], &form->StatusBar);
  EXPECT_EQ(form->StatusBar.Align, classlib::TAlign::alBottom);
  std::string lights;
  for (const classlib::TStatusBar::TLight& light : form->StatusBar.Lights)
    lights += light.Name + (light.State < 0 ? "? " : "! ");
  EXPECT_EQ(lights, "DTR? RTS? CTS? DSR? CD? RI? ");
  EXPECT_EQ(form->StatusBar.Panels, (std::vector<std::string>{form->PortText(), "Idle"}));
  EXPECT_EQ(form->Output_Memo.Name, "Output_Memo");
  EXPECT_EQ(form->Output_Memo.Align, classlib::TAlign::alClient);
  EXPECT_EQ((std::vector<int>{form->Output_Memo.Width, form->Output_Memo.Height}),
            (std::vector<int>{d.memoWidth, d.memoHeight}));
  EXPECT_EQ(form->Output_Memo.ScrollBars, d.scrollBars);
  EXPECT_EQ(form->Output_Memo.Lines.Count(), 0);
}

// The port is closed, on COM1 at 9600, and reports only the line changes the
// program logs.
TEST_P(WindowDesign, PortAtStart) {
  EXPECT_FALSE(form->Modem.PortOpen());
  EXPECT_EQ(form->Modem.PortSettings().Port(), serial::COM1);
  EXPECT_EQ(form->Modem.PortSettings().BaudRate(), serial::br9600);
  EXPECT_TRUE(form->Modem.PortSettings().OnRxChar);
  const serial::TComPort& port = form->Modem.PortSettings();
  EXPECT_EQ(Words({{static_cast<bool>(port.OnCTS), "CTS"},
                   {static_cast<bool>(port.OnDSR), "DSR"},
                   {static_cast<bool>(port.OnRLSD), "RLSD"},
                   {static_cast<bool>(port.OnRing), "Ring"}}),
            GetParam().lineReports);
}

TEST_P(WindowDesign, MenuTree) {
  EXPECT_EQ(form->Menu.Name, "MainMenu1");
  Lines shown;
  Describe(form->Menu, "", shown);
  EXPECT_EQ(shown, Expected(GetParam()));
}

// Every shortcut finds its own item, and every "&" marks its item's mnemonic.
TEST_P(WindowDesign, ShortcutsAndMnemonics) {
  for (const Item& want : GetParam().menu) {
    const std::string path = want.path;
    TMenuItem* item = form->Menu.FindByName(path.substr(path.rfind('/') + 1));
    ASSERT_NE(item, nullptr) << path;
    if (*want.shortCut != '\0') {
      EXPECT_EQ(form->Menu.FindByShortCut(want.shortCut), item) << path;
    }
    const std::string caption = want.caption;
    const std::size_t amp = caption.find('&');
    EXPECT_EQ(item->Mnemonic(), amp == std::string::npos ? 0 : caption[amp + 1]) << path;
  }
}

// Inside a menu every item shown can be chosen by a letter of its own.
TEST_P(WindowDesign, EveryShownItemInAMenuHasAMnemonicOfItsOwn) {
  std::function<void(const TMenuItem&)> check = [&check](const TMenuItem& menu) {
    std::string taken;
    for (int i = 0; i < menu.Count(); ++i) {
      const TMenuItem& item = *menu.Items(i);
      if (item.Count() > 0) check(item);
      if (item.IsSeparator() || !item.Visible || menu.Parent() == nullptr) continue;
      const char mnemonic = static_cast<char>(std::toupper(item.Mnemonic()));
      EXPECT_NE(mnemonic, 0) << item.Name;
      EXPECT_EQ(taken.find(mnemonic), std::string::npos) << item.Name << " in " << menu.Name;
      taken += mnemonic;
    }
  };
  check(form->Menu);
}

#ifdef MP_WITH_QT

// The menu as Qt holds it: captions instead of names, the same keys and
// states, less the handlers (Qt has none to show); Qt disables what it hides,
// so only a shown item is said to be disabled. A title with items has a
// submenu and a command on the bar has none.
void DescribeQt(const QList<QAction*>& actions, const std::string& prefix, Lines& out) {
  for (const QAction* action : actions) {
    const std::string caption =
        action->isSeparator() ? "-" : action->text().toLatin1().toStdString();
    const std::string path = prefix + caption;
    const auto* submenu = action->menu<QMenu*>();
    out.push_back(Line(
        path, "", action->shortcut().toString(QKeySequence::PortableText).toStdString(),
        Words({{action->isChecked(), "checked"},
               {action->actionGroup() != nullptr && action->actionGroup()->isExclusive(), "radio"},
               {!action->isVisible(), "hidden"},
               {action->isVisible() && !action->isEnabled(), "disabled"},
               {submenu != nullptr, "menu"}})));
    if (submenu != nullptr) DescribeQt(submenu->actions(), path + "/", out);
  }
}

Lines ExpectedInQt(const Design& design) {
  Lines lines;
  std::vector<std::string> captionPaths;  // by item, to name the children
  for (std::size_t i = 0; i < design.menu.size(); ++i) {
    const Item& item = design.menu[i];
    const std::string path = item.path;
    const std::size_t slash = path.rfind('/');
    std::string prefix;
    if (slash != std::string::npos) {
      for (std::size_t p = 0; p < i; ++p) {
        if (path.compare(0, slash, design.menu[p].path) == 0 &&
            std::string(design.menu[p].path).size() == slash) {
          prefix = captionPaths[p] + "/";
        }
      }
    }
    captionPaths.push_back(prefix + item.caption);
    const bool hasItems = i + 1 < design.menu.size() &&
                          std::string(design.menu[i + 1].path).rfind(path + "/", 0) == 0;
    std::string state = item.state;
    if (state.size() >= 5 && state.compare(state.size() - 5, 5, "click") == 0) {
      state.erase(state.size() - 5);
      while (!state.empty() && state.back() == ' ') state.pop_back();
    }
    if (hasItems) state += state.empty() ? "menu" : " menu";
    lines.push_back(Line(captionPaths.back(), "", item.shortCut, state));
  }
  return lines;
}

class WindowDesignInQt : public WindowDesign {
 protected:
  void SetUp() override {
    classlib::qt_test::EnsureQApplication();
    qt = std::make_shared<classlib::QtBackend>();
    classlib::Application->SetBackend(qt);
    classlib::Application->Initialize();
    form = GetParam().make();
    classlib::Application->SetMainForm(form.get());
    qt->ShowMainForm(form.get());
  }
  void TearDown() override {
    qt->CloseMainForm();
    form.reset();
    classlib::Application->Reset();
    qt.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }

  std::shared_ptr<classlib::QtBackend> qt;
};

TEST_P(WindowDesignInQt, WindowLogBoxAndMenu) {
  const Design& d = GetParam();
  QMainWindow* window = qt->MainWindow();
  ASSERT_NE(window, nullptr);
  // The caption as designed, then the port and the state.
  EXPECT_EQ(window->windowTitle().toStdString(),
            std::string(d.caption) + " \u2013 " + form->PortText() + " \u2013 Idle");
  EXPECT_EQ(window->pos(), QPoint(d.left, d.top));
  const QPlainTextEdit* log = qt->EditorFor(&form->Output_Memo);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->size(), QSize(d.memoWidth, d.memoHeight));
  const bool vertical = d.scrollBars == TScrollStyle::ssVertical;
  EXPECT_EQ(log->verticalScrollBarPolicy(),
            vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(log->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  Lines shown;
  DescribeQt(window->menuBar()->actions(), "", shown);
  EXPECT_EQ(shown, ExpectedInQt(d));
}

INSTANTIATE_TEST_SUITE_P(Programs, WindowDesignInQt, ::testing::ValuesIn(kDesigns),
                         testsupport::CaseName<Design>);

#endif  // MP_WITH_QT

INSTANTIATE_TEST_SUITE_P(Programs, WindowDesign, ::testing::ValuesIn(kDesigns),
                         testsupport::CaseName<Design>);

}  // namespace

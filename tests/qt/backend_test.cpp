// The Qt back end under the offscreen platform: the window mirrors the form,
// its menu and its log; boxes, clipboard, and both loops served together.
#include <QAction>
#include <QActionGroup>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/classlib/fixture.h"
#include "tests/qt/fixture.h"

namespace classlib::qt_test {
namespace {

using classlib::test::LambdaThread;

// One line per action, in menu order: its path of captions as Qt holds
// them, then what Qt shows of it.
void Describe(const QList<QAction*>& actions, const std::string& prefix,
              std::vector<std::string>& out) {
  for (const QAction* action : actions) {
    const std::string path =
        prefix + (action->isSeparator() ? "-" : action->text().toLatin1().toStdString());
    std::string line = path;
    if (!action->shortcut().isEmpty()) {
      line += " key=" + action->shortcut().toString(QKeySequence::PortableText).toStdString();
    }
    auto* submenu = action->menu<QMenu*>();
    if (submenu != nullptr) line += " menu";
    if (action->actionGroup() != nullptr && action->actionGroup()->isExclusive()) line += " radio";
    if (action->isChecked()) line += " checked";
    if (!action->isVisible()) line += " hidden";
    // Qt disables what it hides (so its shortcut is off too): only shown
    // actions tell their own enabled state.
    if (action->isVisible() && !action->isEnabled()) line += " disabled";
    out.push_back(line);
    if (submenu != nullptr) Describe(submenu->actions(), path + "/", out);
  }
}

std::vector<std::string> MenuBarOf(QMainWindow* window) {
  std::vector<std::string> lines;
  Describe(window->menuBar()->actions(), "", lines);
  return lines;
}

const std::vector<std::string> kSampleMenu = {
    "File menu",
    "File/Phone Number",
    "File/-",
    "File/Nextel Phone",
    "File/-",
    "File/Message Level menu",
    "File/Message Level/Summary radio",
    "File/Message Level/Minimal radio",
    "File/Message Level/Normal radio checked",
    "File/Message Level/Verbose radio",
    "File/Message Level/Debug radio",
    "File/Save && &Load hidden",
    "File/E&xit key=Alt+X",
    "Rover &Test key=Ctrl+T",
    "Help menu",
    "Help/About disabled",
};

class QtWindowTest : public QtTest {
 protected:
  void SetUp() override {
    QtTest::SetUp();
    Application->SetMainForm(&form);
    backend->ShowMainForm(&form);
    window = backend->MainWindow();
    ASSERT_NE(window, nullptr);
  }
  QString Shown() const { return backend->EditorFor(&form.Memo)->toPlainText(); }

  SampleForm form;
  QMainWindow* window = nullptr;
};

// ---- The window and its menu ----

TEST_F(QtWindowTest, WindowHasTheCaptionPlaceAndClientSizeOfTheDesign) {
  EXPECT_EQ(window->windowTitle(), "Modem Tester");
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->pos(), QPoint(264, 277));
  QPlainTextEdit* edit = backend->EditorFor(&form.Memo);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->size(), QSize(595, 202));  // the memo fills the client area
  EXPECT_EQ(window->menuBar()->geometry().bottom() + 1, window->centralWidget()->y());
}

TEST_F(QtWindowTest, MenuBarMirrorsTheMenuTree) {
  EXPECT_EQ(MenuBarOf(window), kSampleMenu);
  // "&&" marks no mnemonic: it shows as one "&".
  EXPECT_EQ(backend->ActionFor(form.Hidden)->iconText(), "Save & Load");
}

TEST_F(QtWindowTest, MenuFollowsLaterChangesOfTheItems) {
  form.Nextel->Checked = true;
  form.Levels[2]->Checked = false;
  form.Levels[4]->Checked = true;
  form.Hidden->Visible = true;
  form.About->Enabled = true;
  form.Phone->Caption = "Phone &Number";
  form.Test->ShortCut = "Ctrl+R";
  form.Help->Visible = false;
  form.Caption = "Modem Tester 2";
  Application->ProcessMessages();

  std::vector<std::string> expected = kSampleMenu;
  expected[1] = "File/Phone &Number";
  expected[3] = "File/Nextel Phone checked";
  expected[8] = "File/Message Level/Normal radio";
  expected[10] = "File/Message Level/Debug radio checked";
  expected[11] = "File/Save && &Load";
  expected[13] = "Rover &Test key=Ctrl+R";
  expected[14] = "Help menu hidden";
  expected[15] = "Help/About";
  EXPECT_EQ(MenuBarOf(window), expected);
  EXPECT_EQ(window->windowTitle(), "Modem Tester 2");
}

TEST_F(QtWindowTest, OpeningAMenuShowsTheItemsAsTheyStand) {
  form.Nextel->Checked = true;
  QMenu* file = backend->ActionFor(form.File)->menu<QMenu*>();
  ASSERT_NE(file, nullptr);
  emit file->aboutToShow();
  EXPECT_TRUE(backend->ActionFor(form.Nextel)->isChecked());
}

TEST_F(QtWindowTest, ItemsAddedLaterAppearInTheMenuBar) {
  TMenuItem* extra = form.Help->Add("Extra1", "E&xtra");
  extra->Checked = true;
  Application->ProcessMessages();
  window = backend->MainWindow();
  std::vector<std::string> expected = kSampleMenu;
  expected.push_back("Help/E&xtra checked");
  EXPECT_EQ(MenuBarOf(window), expected);
  EXPECT_NE(backend->ActionFor(extra), nullptr);
}

TEST_F(QtWindowTest, ChoosingAnActionClicksItsItemAndShowsTheOutcome) {
  backend->ActionFor(form.Nextel)->trigger();
  EXPECT_TRUE(form.Nextel->Checked);
  EXPECT_TRUE(backend->ActionFor(form.Nextel)->isChecked());

  backend->ActionFor(form.Levels[3])->trigger();  // Verbose
  EXPECT_TRUE(form.Levels[3]->Checked);
  EXPECT_FALSE(form.Levels[2]->Checked);
  EXPECT_TRUE(backend->ActionFor(form.Levels[3])->isChecked());
  EXPECT_FALSE(backend->ActionFor(form.Levels[2])->isChecked());

  // Choosing the checked radio item again keeps its mark (the handler decides).
  backend->ActionFor(form.Levels[3])->trigger();
  EXPECT_TRUE(backend->ActionFor(form.Levels[3])->isChecked());

  backend->ActionFor(form.About)->trigger();  // disabled
  EXPECT_EQ(form.aboutClicks, 0);
}

TEST_F(QtWindowTest, ShortcutsRunTheirCommands) {
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window, 1000));
  QTest::keyClick(window, Qt::Key_T, Qt::ControlModifier);
  EXPECT_EQ(form.testClicks, 1);
  EXPECT_FALSE(Application->Terminated());
  QTest::keyClick(window, Qt::Key_X, Qt::AltModifier);
  EXPECT_TRUE(Application->Terminated());
}

TEST_F(QtWindowTest, ClosingTheWindowAsksToQuitAndKeepsItUntilTheEnd) {
  EXPECT_FALSE(window->close());
  EXPECT_TRUE(Application->Terminated());
  EXPECT_TRUE(window->isVisible());
}

// ---- The log ----

TEST_F(QtWindowTest, LogBoxMirrorsTheMemoLineByLine) {
  struct Step {
    std::function<void(TStrings&)> change;
    QString shown;
  };
  const std::vector<Step> steps = {
      {[](TStrings& l) { l.Add(""); }, ""},  // an empty first line is a line
      {[](TStrings& l) { l.Add("Modem Reset using AT Z"); }, "\nModem Reset using AT Z"},
      {[](TStrings& l) { l.Add("OK\r\nAT V1"); }, "\nModem Reset using AT Z\nOK\nAT V1"},
      {[](TStrings& l) { l.Clear(); }, ""},
      // A lone LF or CR stays inside its line; other bytes show as Latin-1.
      {[](TStrings& l) { l.Add("a\nb\rc\xE9"); }, QString::fromUtf8("a\u240Ab\u240Dc\u00E9")},
  };
  QPlainTextEdit* edit = backend->EditorFor(&form.Memo);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    steps[i].change(form.Memo.Lines);
    EXPECT_EQ(Shown(), steps[i].shown) << "step " << i;
    EXPECT_EQ(edit->document()->blockCount(), std::max(1, form.Memo.Lines.Count())) << "step " << i;
  }
}

TEST_F(QtWindowTest, LogBoxScrollsToTheEndAsLinesArrive) {
  QPlainTextEdit* edit = backend->EditorFor(&form.Memo);
  for (int i = 0; i < 100; ++i) form.Memo.Lines.Add("line " + std::to_string(i));
  QScrollBar* bar = edit->verticalScrollBar();
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
}

// A person who scrolled up to read keeps the place as lines arrive; at the
// end the view follows them again.
TEST_F(QtWindowTest, LogBoxKeepsThePlaceAPersonScrolledTo) {
  QPlainTextEdit* edit = backend->EditorFor(&form.Memo);
  for (int i = 0; i < 100; ++i) form.Memo.Lines.Add("line " + std::to_string(i));
  QScrollBar* bar = edit->verticalScrollBar();
  bar->setValue(10);
  form.Memo.Lines.Add("one more");
  EXPECT_EQ(bar->value(), 10);
  bar->setValue(bar->maximum());
  for (int i = 0; i < 20; ++i) form.Memo.Lines.Add("and more " + std::to_string(i));
  EXPECT_EQ(bar->value(), bar->maximum());
}

// What a person types into the log is part of it (and so of the report);
// a line shown with symbols for its control bytes keeps its bytes.
TEST_F(QtWindowTest, TypedNotesBecomeLinesOfTheLog) {
  QPlainTextEdit* edit = backend->EditorFor(&form.Memo);
  form.Memo.Lines.Add("Modem detected at 19200");
  form.Memo.Lines.Add("reply \r");
  QTextCursor cursor(edit->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(QStringLiteral("\nNote: cable 3, bench B"));
  EXPECT_EQ(
      form.Memo.Lines.Lines(),
      (std::vector<std::string>{"Modem detected at 19200", "reply \r", "Note: cable 3, bench B"}));
  form.Memo.Lines.Add("Test Finished, results copied to clipboard");
  EXPECT_EQ(form.Memo.Lines.Count(), 4);
  EXPECT_EQ(edit->document()->blockCount(), 4);
  form.Memo.SelectAll();
  form.Memo.CopyToClipboard();
  EXPECT_NE(QGuiApplication::clipboard()->text().indexOf(QStringLiteral("Note: cable 3")), -1);
}

TEST_F(QtWindowTest, LinesAddedBeforeTheWindowShowAreShown) {
  SampleForm other;
  other.Memo.Lines.Add("first");
  other.Memo.Lines.Add("second");
  backend->ShowMainForm(&other);
  EXPECT_EQ(backend->EditorFor(&other.Memo)->toPlainText(), "first\nsecond");
  backend->CloseMainForm();
}

struct ScrollCase {
  TScrollStyle style;
  Qt::ScrollBarPolicy vertical, horizontal;
  QPlainTextEdit::LineWrapMode wrap;
};

TEST_F(QtTest, LogBoxHasTheScrollBarsTheMemoAsksFor) {
  const ScrollCase cases[] = {
      {TScrollStyle::ssNone, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff,
       QPlainTextEdit::WidgetWidth},
      {TScrollStyle::ssVertical, Qt::ScrollBarAlwaysOn, Qt::ScrollBarAlwaysOff,
       QPlainTextEdit::WidgetWidth},
      {TScrollStyle::ssHorizontal, Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOn,
       QPlainTextEdit::NoWrap},
      {TScrollStyle::ssBoth, Qt::ScrollBarAlwaysOn, Qt::ScrollBarAlwaysOn, QPlainTextEdit::NoWrap},
  };
  for (const ScrollCase& c : cases) {
    SampleForm form;
    form.Memo.ScrollBars = c.style;
    backend->ShowMainForm(&form);
    QPlainTextEdit* edit = backend->EditorFor(&form.Memo);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->verticalScrollBarPolicy(), c.vertical) << static_cast<int>(c.style);
    EXPECT_EQ(edit->horizontalScrollBarPolicy(), c.horizontal) << static_cast<int>(c.style);
    EXPECT_EQ(edit->lineWrapMode(), c.wrap) << static_cast<int>(c.style);
    EXPECT_FALSE(edit->isReadOnly());  // the person may add a note to the log
    backend->CloseMainForm();
  }
}

// ---- Clipboard ----

TEST_F(QtWindowTest, ClipboardIsTheSystemClipboard) {
  form.Memo.Lines.Add("Dial Test Version 2.01");
  form.Memo.SelectAll();
  form.Memo.CopyToClipboard();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "Dial Test Version 2.01\r\n");

  QGuiApplication::clipboard()->setText(QString::fromUtf8("pasted \u00E9"));
  EXPECT_EQ(Clipboard()->AsText(), "pasted \xE9");
}

// ---- Both loops ----

TEST_F(QtTest, PlatformTimerFiresWhileTheQtLoopWaitsWithoutPolling) {
  TTimer timer;
  timer.SetInterval(100);
  int fired = 0;
  timer.OnTimer = [&](TObject*) {
    ++fired;
    Application->Terminate();
  };
  QElapsedTimer elapsed;
  elapsed.start();
  const std::clock_t cpuBefore = std::clock();
  Application->Run();
  const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuBefore) / CLOCKS_PER_SEC;
  EXPECT_EQ(fired, 1);
  EXPECT_GE(elapsed.elapsed(), 90);
  EXPECT_LT(elapsed.elapsed(), 600);
  EXPECT_LT(cpuMs, 40.0);  // it slept in the loop
}

TEST_F(QtTest, WaitForWorkEndsAtItsLimit) {
  QCoreApplication::processEvents();
  QElapsedTimer elapsed;
  elapsed.start();
  backend->WaitForWork(60);
  EXPECT_GE(elapsed.elapsed(), 50);
  EXPECT_LT(elapsed.elapsed(), 400);
}

TEST_F(QtTest, SynchronizeIsServedWhileTheQtLoopIdles) {
  bool onMainThread = false;
  auto thread = TThread::Create<LambdaThread>(false, [&](LambdaThread& self) {
    win::Sleep(30);
    self.Synchronize([&] {
      onMainThread = Application->OnMainThread();
      Application->Terminate();
    });
  });
  QElapsedTimer elapsed;
  elapsed.start();
  Application->Run();
  EXPECT_TRUE(onMainThread);
  EXPECT_LT(elapsed.elapsed(), 600);
  thread->WaitFor();
}

// ---- Boxes ----

struct BoxCase {
  unsigned flags;
  QMessageBox::Icon icon;
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton click;
  int result;
};

// The box is answered from a platform timer, which therefore has to fire
// inside the box's own loop.
TEST_F(QtWindowTest, MessageBoxShowsTheIconAndButtonsOfItsFlags) {
  const BoxCase cases[] = {
      {MB_OK | MB_ICONERROR, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok, IDOK},
      {MB_OKCANCEL | MB_ICONWARNING, QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel,
       QMessageBox::Cancel, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
       QMessageBox::No, IDNO},
      {MB_YESNO | MB_ICONINFORMATION, QMessageBox::Information, QMessageBox::Yes | QMessageBox::No,
       QMessageBox::Yes, IDYES},
  };
  for (const BoxCase& c : cases) {
    TTimer answer;
    answer.SetInterval(20);
    bool seen = false;
    answer.OnTimer = [&](TObject*) {
      answer.SetEnabled(false);
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      seen = true;
      EXPECT_EQ(box->windowTitle(), "Save Settings");
      EXPECT_EQ(box->text(), "Power the modem off and on");
      EXPECT_EQ(box->icon(), c.icon);
      EXPECT_EQ(box->standardButtons(), c.buttons);
      box->button(c.click)->click();
    };
    EXPECT_EQ(Application->MessageBox("Power the modem off and on", "Save Settings", c.flags),
              c.result)
        << c.flags;
    EXPECT_TRUE(seen) << c.flags;
  }
}

TEST_F(QtWindowTest, AnExceptionInACommandIsShownInAnErrorBox) {
  form.Phone->OnClick = [](TObject*) { throw std::runtime_error("Error opening port: 5"); };
  TTimer answer;
  answer.SetInterval(20);
  QString shown;
  answer.OnTimer = [&](TObject*) {
    answer.SetEnabled(false);
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->text();
      EXPECT_EQ(box->icon(), QMessageBox::Critical);
      box->button(QMessageBox::Ok)->click();
    }
  };
  backend->ActionFor(form.Phone)->trigger();
  EXPECT_EQ(shown, "Error opening port: 5");
}

// The application's detail for a failure goes under its exact message.
TEST_F(QtWindowTest, AnErrorBoxShowsTheFailuresDetailUnderItsMessage) {
  Application->ExceptionDetail = [](const std::exception& e) {
    return std::string("What it means: ") + e.what();
  };
  form.Phone->OnClick = [](TObject*) { throw std::runtime_error("Error opening port: 5"); };
  TTimer answer;
  answer.SetInterval(20);
  QString shown, detail;
  answer.OnTimer = [&](TObject*) {
    answer.SetEnabled(false);
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->text();
      detail = box->informativeText();
      box->button(QMessageBox::Ok)->click();
    }
  };
  backend->ActionFor(form.Phone)->trigger();
  Application->ExceptionDetail = nullptr;
  EXPECT_EQ(shown, "Error opening port: 5");
  EXPECT_EQ(detail, "What it means: Error opening port: 5");
}

// A command chosen from the keyboard whose error box was closed leaves no
// menu armed: the keys go back to the log, so the first letter of a note
// typed next does not choose "Rover &Test" again.
TEST_F(QtWindowTest, AfterABoxClosesTheKeysGoToTheLogAndNoMenuIsArmed) {
  form.Test->OnClick = [this](TObject*) {
    ++form.testClicks;
    throw std::runtime_error("Error opening port: 5");
  };
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window, 1000));
  QPlainTextEdit* log = backend->EditorFor(&form.Memo);
  log->setFocus();
  QMenuBar* bar = window->menuBar();
  TTimer answer;
  answer.SetInterval(20);
  bool closed = false;
  answer.OnTimer = [&](TObject*) {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      answer.SetEnabled(false);
      box->button(QMessageBox::Ok)->click();
      closed = true;
    }
  };
  // Alt+T, as a person reaches the command on the bar.
  QTest::keyClick(log, Qt::Key_T, Qt::AltModifier);
  ASSERT_TRUE(closed);
  ASSERT_EQ(form.testClicks, 1);
  ServeUntil([&] { return QApplication::focusWidget() == log; });
  EXPECT_EQ(bar->activeAction(), nullptr);
  ASSERT_EQ(QApplication::focusWidget(), log);
  QTest::keyClicks(log, "test");
  EXPECT_EQ(form.testClicks, 1);
}

TEST_F(QtWindowTest, SynchronizeIsServedWhileABoxIsOpen) {
  auto thread = TThread::Create<LambdaThread>(false, [&](LambdaThread& self) {
    win::Sleep(30);
    self.Synchronize([&] {
      form.Memo.Lines.Add("DSR line raised");
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        box->button(QMessageBox::No)->click();
      }
    });
  });
  EXPECT_EQ(Application->MessageBox("Continue?", "Modem Tester", MB_YESNO), IDNO);
  EXPECT_EQ(Shown(), "DSR line raised");
  thread->WaitFor();
}

TEST_F(QtWindowTest, QuittingClosesAnOpenBoxAndNoNewOneIsShown) {
  auto thread = TThread::Create<LambdaThread>(false, [](LambdaThread&) {
    win::Sleep(30);
    Application->Terminate();
  });
  QElapsedTimer elapsed;
  elapsed.start();
  EXPECT_EQ(Application->MessageBox("Waiting", "Modem Tester", MB_OKCANCEL), IDOK);
  EXPECT_LT(elapsed.elapsed(), 600);
  thread->WaitFor();

  elapsed.restart();
  EXPECT_EQ(Application->MessageBox("Later", "Modem Tester", MB_YESNO), IDYES);
  std::string value = "555";
  EXPECT_FALSE(backend->InputQuery("Enter Phone Number", "Phone Number", value));
  EXPECT_EQ(value, "555");
  EXPECT_LT(elapsed.elapsed(), 100);
}

struct InputCase {
  bool accept;
  QString typed;
  std::string result;
};

TEST_F(QtWindowTest, InputBoxReturnsTheTextOrTheDefaultOnCancel) {
  const InputCase cases[] = {
      {true, "1-555-123-4567", "1-555-123-4567"},
      {true, "", ""},
      {false, "999", "1-800-555-0100"},
  };
  for (const InputCase& c : cases) {
    TTimer answer;
    answer.SetInterval(20);
    answer.OnTimer = [&](TObject*) {
      answer.SetEnabled(false);
      auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->windowTitle(), "Enter Phone Number");
      EXPECT_EQ(dialog->labelText(), "Phone Number");
      EXPECT_EQ(dialog->textValue(), "1-800-555-0100");
      // Wide enough for the whole title.
      QFont bold = dialog->font();
      bold.setBold(true);
      EXPECT_GT(dialog->width(), QFontMetrics(bold).horizontalAdvance(dialog->windowTitle()) + 100);
      dialog->setTextValue(c.typed);
      if (c.accept) {
        dialog->accept();
      } else {
        dialog->reject();
      }
    };
    EXPECT_EQ(InputBox("Enter Phone Number", "Phone Number", "1-800-555-0100"), c.result);
  }
}

// ---- The terminal ----

// The terminal stays open beside the window: each command sent shows what
// came back in its pane and joins the history; Exit closes it.
TEST_F(QtWindowTest, TerminalBoxSendsEachCommandAndKeepsAHistory) {
  std::vector<std::string> sent;
  backend->OpenTerminalBox("Terminal", [&sent](const std::string& command) {
    sent.push_back(command);
    return "> " + command + "\n< OK\\r\\n\n";
  });
  QDialog* box = nullptr;
  for (QDialog* d : window->findChildren<QDialog*>()) {
    if (d->windowTitle() == QStringLiteral("Terminal")) box = d;
  }
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  EXPECT_FALSE(box->isModal());
  auto* line = box->findChild<QComboBox*>();
  auto* send = box->findChild<QPushButton*>();
  auto* pane = box->findChild<QPlainTextEdit*>();
  ASSERT_TRUE(line != nullptr && send != nullptr && pane != nullptr);
  for (const char* command : {"ATI3", "AT&V", "ATI3"}) {
    line->setEditText(QString::fromLatin1(command));
    send->click();
  }
  EXPECT_EQ(sent, (std::vector<std::string>{"ATI3", "AT&V", "ATI3"}));
  EXPECT_EQ(pane->toPlainText(),
            QStringLiteral("> ATI3\n< OK\\r\\n\n> AT&V\n< OK\\r\\n\n> ATI3\n< OK\\r\\n"));
  ASSERT_EQ(line->count(), 2);  // each command once
  EXPECT_EQ(line->itemText(0), QStringLiteral("AT&V"));
  QPointer<QDialog> alive(box);
  Application->Terminate();
  backend->ProcessBackendEvents();
  backend->WaitForWork(0);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive == nullptr || !alive->isVisible());
}

}  // namespace
}  // namespace classlib::qt_test

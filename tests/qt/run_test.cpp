// A program's windowed run from start to quit: the command line goes to Qt,
// the window opens, a command quits, the form is destroyed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <string>

#include "classlib/classlib.h"
#include "classlib/qt/QtBackend.h"

namespace classlib::qt_test {
namespace {

// Neither a display nor a Qt platform in the environment: only the command
// line can choose one.
void ClearDisplayEnvironment() {
  unsetenv("QT_QPA_PLATFORM");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
}

struct QuittingForm : TForm {
  TMemo Memo;
  TTimer Timer;
  TMenuItem* Exit = nullptr;
  std::string* seenTitle;
  bool* destroyed;

  QuittingForm(std::string* title, bool* gone) : seenTitle(title), destroyed(gone) {
    Caption = "Modem Dial";
    Width = 300;
    Height = 200;
    Memo.Align = TAlign::alClient;
    InsertControl(&Memo);
    Exit = Menu.Add("File1", "&File")->Add("Exit1", "E&xit", [this](TObject*) { Close(); });
    // Chooses Exit once the loop runs, noting the window it sees.
    Timer.SetInterval(20);
    Timer.OnTimer = [this](TObject*) {
      Timer.SetEnabled(false);
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow*>(widget) != nullptr && widget->isVisible()) {
          *seenTitle = widget->windowTitle().toStdString();
        }
      }
      Exit->Click();
    };
  }
  ~QuittingForm() override { *destroyed = true; }
};

TEST(RunQtApplicationTest, OpensTheWindowRunsUntilQuitAndTakesQtOptions) {
  ClearDisplayEnvironment();
  char name[] = "callprobe", platformOption[] = "-platform", platform[] = "offscreen";
  char* argv[] = {name, platformOption, platform, nullptr};
  std::string title;
  bool destroyed = false;
  const int status = RunQtApplication(3, argv, [&]() -> std::unique_ptr<TForm> {
    return std::make_unique<QuittingForm>(&title, &destroyed);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(title, "Modem Dial");
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(Application->MainThreadId(), 0u);  // reset for whatever runs next
}

TEST(RunQtApplicationTest, WithoutADisplayItFailsInsteadOfAborting) {
  ClearDisplayEnvironment();
  char name[] = "callprobe";
  char* argv[] = {name, nullptr};
  bool made = false;
  const int status = RunQtApplication(1, argv, [&]() -> std::unique_ptr<TForm> {
    made = true;
    return std::make_unique<TForm>();
  });
  EXPECT_EQ(status, 2);
  EXPECT_FALSE(made);
}

}  // namespace
}  // namespace classlib::qt_test

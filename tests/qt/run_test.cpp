// A program's windowed run from start to quit: the command line goes to Qt,
// the window opens, a command quits, the form is destroyed.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QMainWindow>
#include <QWidget>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "classlib/classlib.h"
#include "classlib/qt/qt_backend.h"
#include "classlib/signals.h"
#include "tests/support/child_process.h"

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

// SIGTERM while a message box is up: the box closes, the loop ends, the
// window and the form go as after Exit, and the status names the signal.
TEST(RunQtApplicationTest, AStopSignalEndsTheWindowAsExitDoes) {
  ClearDisplayEnvironment();
  const StopSignals stopSignals;
  char name[] = "callprobe", platformOption[] = "-platform", platform[] = "offscreen";
  char* argv[] = {name, platformOption, platform, nullptr};
  bool destroyed = false, boxReturned = false;
  struct SignalledForm : TForm {
    TTimer Open, Raise;
    bool* destroyed;
    SignalledForm(bool* gone, bool* returned) : destroyed(gone) {
      Raise.SetEnabled(false);
      Raise.SetInterval(50);
      Raise.OnTimer = [this](TObject*) {
        Raise.SetEnabled(false);
        std::raise(SIGTERM);
      };
      Open.SetInterval(20);
      Open.OnTimer = [this, returned](TObject*) {
        Open.SetEnabled(false);
        Raise.SetEnabled(true);
        Application->MessageBox("Switch the modem off.", "Action Required", MB_OK);
        *returned = true;
      };
    }
    ~SignalledForm() override { *destroyed = true; }
  };
  const int status = RunQtApplication(3, argv, [&]() -> std::unique_ptr<TForm> {
    return std::make_unique<SignalledForm>(&destroyed, &boxReturned);
  });
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(boxReturned);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(StopSignalReceived(), SIGTERM);
  EXPECT_EQ(stopSignals.ExitStatus(status), 128 + SIGTERM);
}

#ifdef MP_LINEPROBE
// Whether an X server listens on display `number` of this machine.
bool DisplayServed(int number) {
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
  for (const bool abstract : {false, true}) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path.c_str(), path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
    const bool served =
        fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    if (fd >= 0) ::close(fd);
    if (served) return true;
  }
  return false;
}

// DISPLAY names a display nobody serves: Qt would abort; the program says
// so and ends with the status of a missing display.
TEST(ProgramStart, AnUnreachableDisplayIsReportedNotAborted) {
  if (DisplayServed(97)) GTEST_SKIP() << "an X server runs on :97";
  ClearDisplayEnvironment();
  setenv("DISPLAY", ":97", 1);
  simtest::ChildProcess lineprobe({MP_LINEPROBE});
  unsetenv("DISPLAY");
  ASSERT_TRUE(lineprobe.Started());
  EXPECT_EQ(lineprobe.Wait(10000), 2);
  const std::string said = lineprobe.Errors(100);
  EXPECT_NE(said.find("cannot open the window on DISPLAY=:97"), std::string::npos) << said;
}
#endif

}  // namespace
}  // namespace classlib::qt_test

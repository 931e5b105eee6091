// Shared pieces of the Qt back end's tests: one offscreen QApplication for the
// process, an application with a QtBackend per test, and a sample main form.
// These tests run on the real clock: Qt keeps its own time.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "classlib/classlib.h"
#include "classlib/qt/qt_backend.h"

namespace classlib::qt_test {

/// The process's QApplication, made on first use on the offscreen platform
/// (never a real display, whatever the environment says).
inline void EnsureQApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "qt_backend_test";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);  // lives until the process ends
}

class QtTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureQApplication(); }
  void SetUp() override {
    backend = std::make_shared<QtBackend>();
    Application->SetBackend(backend);
    Application->Initialize();
  }
  void TearDown() override {
    backend->CloseMainForm();
    Application->Reset();
    backend.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }

  /// Serves both loops as a wait of the programs does, until `done` or
  /// `limitMs` of real time; returns done().
  static bool ServeUntil(const std::function<bool()>& done, int limitMs = 500) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
      if (elapsed.elapsed() >= limitMs) return false;
      Application->ProcessMessages();
      Application->GetBackend().WaitForWork(
          static_cast<win::DWORD>(limitMs - elapsed.elapsed() + 1));
    }
    return true;
  }

  std::shared_ptr<QtBackend> backend;
};

/// A main form in the shape of the programs' windows: a File menu with a
/// command, a separator, a toggled check, a radio submenu, a hidden item and
/// Exit; a command on the bar itself; a Help menu with a disabled item.
struct SampleForm : TForm {
  TMemo Memo;
  TMenuItem *File = nullptr, *Phone = nullptr, *Nextel = nullptr, *Level = nullptr,
            *Hidden = nullptr, *Exit = nullptr, *Test = nullptr, *Help = nullptr, *About = nullptr;
  std::vector<TMenuItem*> Levels;
  int testClicks = 0, aboutClicks = 0;

  SampleForm() {
    Name = "Main_Form";
    Caption = "Modem Tester";
    Left = 264;
    Top = 277;
    Width = 603;
    Height = 248;
    Memo.Name = "Output_Memo";
    Memo.Align = TAlign::alClient;
    Memo.Width = 595;
    Memo.Height = 202;
    Memo.ScrollBars = TScrollStyle::ssVertical;
    InsertControl(&Memo);

    File = Menu.Add("File1", "File");
    Phone = File->Add("N1", "Phone Number");
    File->Add("N3", "-");
    Nextel = File->Add("NextelPhone", "Nextel Phone",
                       [this](TObject*) { Nextel->Checked = !Nextel->Checked; });
    File->Add("N2", "-");
    Level = File->Add("MessageLevel1", "Message Level");
    for (const char* name : {"Summary", "Minimal", "Normal", "Verbose", "Debug"}) {
      TMenuItem* item = Level->Add(name, name, [this](TObject* sender) {
        for (TMenuItem* other : Levels) other->Checked = other == sender;
      });
      item->RadioItem = true;
      Levels.push_back(item);
    }
    Levels[2]->Checked = true;
    Hidden = File->Add("Save1", "Save && &Load");
    Hidden->Visible = false;
    Exit = File->Add("Exit1", "E&xit", [this](TObject*) { Close(); });
    Exit->ShortCut = "Alt+X";
    Test = Menu.Add("Test1", "Rover &Test", [this](TObject*) { ++testClicks; });
    Test->ShortCut = "Ctrl+T";
    Help = Menu.Add("Help1", "Help");
    About = Help->Add("About1", "About", [this](TObject*) { ++aboutClicks; });
    About->Enabled = false;
  }
};

}  // namespace classlib::qt_test

// What the files of the Qt back end share: the window's state
// (QtBackend::Impl) and the Qt objects it owns. One file per part of the
// window: qt_pump.cpp (the platform queue inside Qt's loops), qt_boxes.cpp,
// qt_menu_bar.cpp (with its keys), qt_log_box.cpp, qt_status_bar.cpp, and
// qt_backend.cpp (the window itself, the clipboard, start-up). Private to
// this folder; main thread only, except Pump::Wake.
#pragma once

#include <QBoxLayout>
#include <QCloseEvent>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "classlib/qt/qt_backend.h"

class QActionGroup;
class QMenu;
class QMenuBar;
class QWidget;

namespace classlib::qt {

inline QString FromLatin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string ToLatin1(const QString& text) {
  const QByteArray bytes = text.toLatin1();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Serves the main thread's platform queue from inside Qt's loops. Wake runs on
// any thread with the platform's lock held, so it only posts an event (at most
// one at a time); the event and the timer run Serve on the main thread.
class Pump : public QObject {
 public:
  explicit Pump(std::function<void()> serve);

  void Wake();

 protected:
  bool event(QEvent* event) override;

 private:
  static QEvent::Type Type();

  void Serve();

  std::function<void()> serve_;
  std::atomic<bool> posted_{false};
  QTimer timer_;
};

// Closing the window is the Exit command: it asks the application to quit
// and stays open until the running command has wound down and Run returned.
class FormWindow : public QMainWindow {
 public:
  explicit FormWindow(TForm* form) : form_(form) {}
  /// Called after each resize (the title fits the new width).
  std::function<void()> OnResized;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QMainWindow::resizeEvent(event);
    if (OnResized) OnResized();
  }
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    form_->Close();
  }

 private:
  TForm* form_;
};

}  // namespace classlib::qt

namespace classlib {

struct QtBackend::Impl {
  struct MenuEntry {
    TMenuItem* item;
    QAction* action;
    std::string shortCut;  // as last applied
  };
  // What the menu bar was built from: a change means a rebuild.
  struct ShapeEntry {
    const TMenuItem* item;
    bool separator;
    bool submenu;
    bool operator==(const ShapeEntry&) const = default;
  };
  struct MemoView {
    QPointer<QPlainTextEdit> edit;
    int mirrored = 0;      // lines shown, = blocks in the box once one was added
    bool writing = false;  // the box changes because the memo did
  };
  struct StatusView {
    QPointer<QHBoxLayout> top, bottom;  // the last panel's row; the others and the lights
    std::vector<QPointer<QLabel>> panels;
    std::vector<QPointer<QLabel>> lights;
  };
  struct Modal {
    QPointer<QDialog> dialog;
    bool closedForQuit = false;
  };

  QtBackend* self = nullptr;
  win::DWORD thread = 0;
  std::unique_ptr<qt::Pump> pump;
  std::unique_ptr<QSocketNotifier> stopSignal;  // wakes Qt's loop for a stop signal
  TForm* form = nullptr;
  std::unique_ptr<qt::FormWindow> window;
  QString title;
  std::vector<MenuEntry> menu;
  std::vector<ShapeEntry> shape;
  std::unordered_map<const TMemo*, MemoView> memos;
  std::unordered_map<const TStatusBar*, StatusView> statusBars;
  std::vector<Modal*> modals;
  // The boxes open without a loop of their own (OpenMessageBox ...).
  std::vector<QPointer<QDialog>> openBoxes;

  // ---- the platform queue (qt_pump.cpp) ----

  void ServePlatform();

  // ---- the boxes (qt_boxes.cpp) ----

  void OpenBox(QDialog* dialog, std::function<void(QDialog&)> answer);
  bool RunModal(QDialog& dialog);
  /// After a box has closed: the keys go back to the log and no menu stays
  /// armed (its mnemonic would take the next letter typed).
  void KeysBackToLog();

  // ---- the menu bar and its keys (qt_menu_bar.cpp) ----

  void OpenMenuBar();
  void OpenMenu(QMenu* submenu);
  void MakeKeys();
  void CollectShape(const TMenuItem& parent, std::vector<ShapeEntry>& out) const;
  void BuildMenuBar();
  void AddItem(QMenuBar& bar, QWidget& container, TMenuItem* item,
               std::map<std::pair<const TMenuItem*, int>, QActionGroup*>& groups);
  void SyncItems();

  // ---- the log boxes (qt_log_box.cpp) ----

  void AppendLines(MemoView& view, const TMemo& memo, int from);
  void TakeEdit(MemoView& view, TMemo& memo);
  void Refill(MemoView& view, const TMemo& memo);
  QPlainTextEdit* MakeEditor(TMemo* memo, QWidget* parent);

  // ---- the status bar (qt_status_bar.cpp) ----

  void MakeStatusBar(TStatusBar* bar);
  void ShowStatus(TStatusBar* bar);
  void KeepStatusWhole(const StatusView& view);

  // ---- the window (qt_backend.cpp) ----

  QString Title() const;
  /// Sets the window's title when Title() changed.
  void SyncTitle();
};

}  // namespace classlib

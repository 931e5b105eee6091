// The Qt 6 Widgets back end. Main thread only, except Pump::Wake.
#include "classlib/qt/qt_backend.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QInputDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "classlib/internal.h"
#include "classlib/signals.h"
#include "classlib/view.h"
#include "platform/holders.h"
#include "platform/queue.h"

// The resource of a static library is registered by hand.
static void InitProgramIcons() { Q_INIT_RESOURCE(program_icons); }

namespace classlib {

namespace {

QString FromLatin1(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string ToLatin1(const QString& text) {
  const QByteArray bytes = text.toLatin1();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString ShownLine(const std::string& line) {
  return QString::fromStdU16String(view::ShownLine(line));
}

int ClampMs(win::DWORD ms) { return static_cast<int>(std::min<win::DWORD>(ms, INT_MAX)); }

// Serves the main thread's platform queue from inside Qt's loops. Wake runs on
// any thread with the platform's lock held, so it only posts an event (at most
// one at a time); the event and the timer run Serve on the main thread.
class Pump : public QObject {
 public:
  explicit Pump(std::function<void()> serve) : serve_(std::move(serve)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Serve(); });
  }

  void Wake() {
    if (!posted_.exchange(true)) QCoreApplication::postEvent(this, new QEvent(Type()));
  }

 protected:
  bool event(QEvent* event) override {
    if (event->type() != Type()) return QObject::event(event);
    Serve();
    return true;
  }

 private:
  static QEvent::Type Type() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }

  void Serve() {
    // Cleared first: a message arriving while we serve posts a new event.
    posted_ = false;
    serve_();
    // Keep a Qt timer on the next platform timer, so that timers fire in any
    // Qt loop; never 0 ms, which would spin on a timer the queue holds back.
    const win::DWORD delay = platform::NextTimerDelay();
    if (delay == win::INFINITE) {
      timer_.stop();
    } else {
      timer_.start(std::max(1, ClampMs(delay)));
    }
  }

  std::function<void()> serve_;
  std::atomic<bool> posted_{false};
  QTimer timer_;
};

// Closing the window is the Exit command: it asks the application to quit
// and stays open until the running command has wound down and Run returned.
class FormWindow : public QMainWindow {
 public:
  explicit FormWindow(TForm* form) : form_(form) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    form_->Close();
  }

 private:
  TForm* form_;
};

// Lays controls out by their Align: top and bottom first, then left and
// right, the client control in what remains.
class ClientArea : public QWidget {
 public:
  using QWidget::QWidget;
  void Add(TControl* control, QWidget* widget) {
    children_.emplace_back(control, widget);
    Arrange();
  }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    Arrange();
  }

 private:
  void Arrange() {
    std::vector<TControl*> controls;
    for (const auto& [control, widget] : children_) controls.push_back(control);
    const QRect free = rect();
    const auto places = view::Arrange(controls, {free.x(), free.y(), free.width(), free.height()});
    for (std::size_t i = 0; i < children_.size(); ++i) {
      QWidget* widget = children_[i].second;
      widget->setVisible(places[i].has_value());
      if (places[i])
        widget->setGeometry(places[i]->x, places[i]->y, places[i]->width, places[i]->height);
    }
  }

  std::vector<std::pair<TControl*, QWidget*>> children_;
};

QSize ClientSize(const TForm& form) {
  const view::Rect size = view::ClientSize(form);
  return {size.width, size.height};
}

// A box wide enough for its whole title: the window manager cuts a title
// longer than the box, and the phone-number boxes' titles say what is asked.
void FitTitle(QDialog& dialog, const QString& title) {
  QFont font = dialog.font();
  font.setBold(true);
  // Room for the title bar's icon and buttons beside the text.
  constexpr int kTitleBarButtons = 160;
  const int wanted = QFontMetrics(font).horizontalAdvance(title) + kTitleBarButtons;
  // The box's layout sets its size from its contents: the prompt's line
  // holds the width.
  if (auto* prompt = dialog.findChild<QLabel*>()) {
    const QMargins margins =
        dialog.layout() != nullptr ? dialog.layout()->contentsMargins() : QMargins();
    prompt->setMinimumWidth(wanted - margins.left() - margins.right());
  } else {
    dialog.setMinimumWidth(wanted);
  }
}

// The message box's icon and buttons for `flags`; `escape` is the answer of
// a box closed without a button.
QMessageBox* MakeMessageBox(const std::string& text, const std::string& caption, unsigned flags,
                            QWidget* parent) {
  const unsigned type = flags & MB_TYPEMASK;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (flags & MB_ICONMASK) {
    case MB_ICONERROR:
      icon = QMessageBox::Critical;
      break;
    case MB_ICONQUESTION:
      icon = QMessageBox::Question;
      break;
    case MB_ICONWARNING:
      icon = QMessageBox::Warning;
      break;
    case MB_ICONINFORMATION:
      icon = QMessageBox::Information;
      break;
    default:
      break;
  }
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  QMessageBox::StandardButton first = QMessageBox::Ok, escape = QMessageBox::Ok;
  if (type == MB_OKCANCEL) {
    buttons = QMessageBox::Ok | QMessageBox::Cancel;
    escape = QMessageBox::Cancel;
  } else if (type == MB_YESNO) {
    buttons = QMessageBox::Yes | QMessageBox::No;
    first = QMessageBox::Yes;
    escape = QMessageBox::No;
  }
  auto* box = new QMessageBox(icon, FromLatin1(caption), FromLatin1(text), buttons, parent);
  box->setDefaultButton(first);
  box->setEscapeButton(escape);
  return box;
}

int MessageBoxAnswer(const QMessageBox& box, unsigned flags) {
  switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Cancel:
      return IDCANCEL;
    case QMessageBox::Yes:
      return IDYES;
    case QMessageBox::No:
      return IDNO;
    case QMessageBox::Ok:
      return IDOK;
    default:
      break;
  }
  const unsigned type = flags & MB_TYPEMASK;
  return type == MB_OKCANCEL ? IDCANCEL : type == MB_YESNO ? IDNO : IDOK;
}

// The choice box whose OK first asks whether the text is taken: a refused
// text stays in the box with the reason under the prompt.
class CheckedInputDialog : public QInputDialog {
 public:
  CheckedInputDialog(QWidget* parent, QString prompt, Backend::CheckText check)
      : QInputDialog(parent), prompt_(std::move(prompt)), check_(std::move(check)) {
    setLabelText(prompt_);
  }
  void done(int result) override {
    if (result == QDialog::Accepted && check_) {
      std::string refused;
      try {
        refused = check_(textValue().toUtf8().toStdString());
      } catch (...) {
        detail::HandleCurrentException();
        return;
      }
      if (!refused.empty()) {
        setLabelText(prompt_ + QStringLiteral("\n\n") + QString::fromUtf8(refused.c_str()));
        return;
      }
    }
    QInputDialog::done(result);
  }

 private:
  QString prompt_;
  Backend::CheckText check_;
};

// A lone press and release of Alt opens the menu bar where the style does not
// already do so, as F10 does: File and Help have no mnemonic to reach them.
class AltWatcher : public QObject {
 public:
  explicit AltWatcher(std::function<void()> open) : open_(std::move(open)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->isAutoRepeat()) break;
        // The press of Alt may carry Alt among its modifiers or not yet.
        armed_ = key->key() == Qt::Key_Alt &&
                 (key->modifiers() & ~Qt::KeyboardModifiers(Qt::AltModifier)) == Qt::NoModifier;
        break;
      }
      case QEvent::KeyRelease: {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->isAutoRepeat() || key->key() != Qt::Key_Alt) break;
        if (armed_) {
          armed_ = false;
          open_();
        }
        break;
      }
      case QEvent::MouseButtonPress:
      case QEvent::FocusOut:
        armed_ = false;
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> open_;
  bool armed_ = false;
};

}  // namespace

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
  std::unique_ptr<Pump> pump;
  std::unique_ptr<QSocketNotifier> stopSignal;  // wakes Qt's loop for a stop signal
  TForm* form = nullptr;
  std::unique_ptr<FormWindow> window;
  QString title;
  std::vector<MenuEntry> menu;
  std::vector<ShapeEntry> shape;
  std::unordered_map<const TMemo*, MemoView> memos;
  std::unordered_map<const TStatusBar*, StatusView> statusBars;
  std::vector<Modal*> modals;
  // The boxes open without a loop of their own (OpenMessageBox ...).
  std::vector<QPointer<QDialog>> openBoxes;
  std::unique_ptr<AltWatcher> altWatcher;

  // ---- the platform queue ----

  // Like ProcessMessages without the desktop's events: the pump runs inside
  // Qt's own event handling already.
  void ServePlatform() {
    if (Application->OnMainThread()) {
      try {
        detail::DispatchPlatformMessages();
      } catch (...) {
        // Qt must never see an exception unwind through its event handling.
        detail::HandleCurrentException();
      }
    }
    // A quitting application closes its boxes, as no answer is needed now.
    if (Application->Terminated()) {
      for (Modal* modal : modals) {
        if (modal->closedForQuit || modal->dialog == nullptr) continue;
        modal->closedForQuit = true;
        modal->dialog->reject();
      }
      const std::vector<QPointer<QDialog>> open = std::move(openBoxes);
      openBoxes.clear();
      for (const QPointer<QDialog>& box : open) {
        if (box != nullptr) box->reject();
      }
    }
  }

  // Shows `dialog` window-modal and returns at once; `answer` runs when it
  // is closed (also by Exit), then the box goes.
  void OpenBox(QDialog* dialog, std::function<void(QDialog&)> answer) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(
        dialog, &QDialog::finished, dialog, [this, dialog, answer = std::move(answer)] {
          openBoxes.erase(std::remove(openBoxes.begin(), openBoxes.end(), dialog), openBoxes.end());
          try {
            answer(*dialog);
          } catch (...) {
            detail::HandleCurrentException();
          }
          self->Sync();
        });
    openBoxes.emplace_back(dialog);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
  }

  // ---- the keyboard ----

  // Opens the first menu of the bar, as F10 does on the other desktops.
  void OpenMenuBar() {
    if (window == nullptr || QApplication::activeModalWidget() != nullptr ||
        QApplication::activePopupWidget() != nullptr) {
      return;
    }
    QMenuBar* bar = window->menuBar();
    for (QAction* action : bar->actions()) {
      if (action->isVisible() && action->isEnabled() && !action->isSeparator()) {
        bar->setActiveAction(action);
        return;
      }
    }
  }

  // A shortcut on a menu opens it where it stands.
  void OpenMenu(QMenu* submenu) {
    if (window == nullptr || QApplication::activeModalWidget() != nullptr) return;
    QMenuBar* bar = window->menuBar();
    if (bar->actions().contains(submenu->menuAction())) {
      bar->setActiveAction(submenu->menuAction());
    } else {
      submenu->popup(window->mapToGlobal(window->rect().center()));
    }
  }

  void MakeKeys() {
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), window.get());
    f10->setContext(Qt::WindowShortcut);
    QObject::connect(f10, &QShortcut::activated, window.get(), [this] { OpenMenuBar(); });
    if (!window->style()->styleHint(QStyle::SH_MenuBar_AltKeyNavigation, nullptr, window.get())) {
      altWatcher = std::make_unique<AltWatcher>([this] {
        if (QApplication::activeWindow() == window.get()) OpenMenuBar();
      });
      qApp->installEventFilter(altWatcher.get());
    }
  }

  // Runs `dialog` modally; true when it was closed because the application
  // quits (its answer then means nothing).
  bool RunModal(QDialog& dialog) {
    Modal modal{&dialog};
    modals.push_back(&modal);
    dialog.exec();
    modals.erase(std::find(modals.begin(), modals.end(), &modal));
    return modal.closedForQuit;
  }

  // ---- the menu bar ----

  void CollectShape(const TMenuItem& parent, std::vector<ShapeEntry>& out) const {
    for (int i = 0; i < parent.Count(); ++i) {
      const TMenuItem* item = parent.Items(i);
      out.push_back({item, item->IsSeparator(), item->Count() > 0});
      CollectShape(*item, out);
    }
  }

  void BuildMenuBar() {
    menu.clear();
    shape.clear();
    CollectShape(form->Menu, shape);
    auto* bar = new QMenuBar(window.get());
    std::map<std::pair<const TMenuItem*, int>, QActionGroup*> groups;
    for (int i = 0; i < form->Menu.Count(); ++i) AddItem(*bar, *bar, form->Menu.Items(i), groups);
    window->setMenuBar(bar);  // the old bar, if any, is deleted later
    SyncItems();
  }

  void AddItem(QMenuBar& bar, QWidget& container, TMenuItem* item,
               std::map<std::pair<const TMenuItem*, int>, QActionGroup*>& groups) {
    QAction* action = nullptr;
    if (item->IsSeparator()) {
      action = new QAction(&bar);
      action->setSeparator(true);
    } else if (item->Count() > 0) {
      auto* submenu = new QMenu(&container);
      action = submenu->menuAction();
      // Handlers change checks and states at any time; show them as they are.
      QObject::connect(submenu, &QMenu::aboutToShow, submenu, [this] { SyncItems(); });
      QObject::connect(action, &QAction::triggered, submenu,
                       [this, submenu] { OpenMenu(submenu); });
      for (int i = 0; i < item->Count(); ++i) AddItem(bar, *submenu, item->Items(i), groups);
    } else {
      action = new QAction(&bar);
      if (item->RadioItem) {
        // Optional: the handlers, not Qt, decide which item carries the mark.
        QActionGroup*& group = groups[{item->Parent(), item->GroupIndex}];
        if (group == nullptr) {
          group = new QActionGroup(&bar);
          group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
        }
        action->setActionGroup(group);  // before our slot, so ours runs last
      }
      QObject::connect(action, &QAction::triggered, &bar, [this, item] {
        item->Click();
        self->Sync();
      });
    }
    container.addAction(action);
    menu.push_back({item, action, {}});
  }

  // Copies every item's state into its action; Qt skips what is unchanged.
  void SyncItems() {
    for (MenuEntry& entry : menu) {
      const TMenuItem& item = *entry.item;
      QAction& action = *entry.action;
      if (!item.IsSeparator()) {
        action.setText(FromLatin1(item.Caption));
        if (entry.shortCut != item.ShortCut) {
          entry.shortCut = item.ShortCut;
          action.setShortcut(
              QKeySequence::fromString(FromLatin1(item.ShortCut), QKeySequence::PortableText));
        }
        if (item.Count() == 0) {
          // Only a checked item shows a mark; an unchecked one shows none.
          if (item.Checked) {
            action.setCheckable(true);
            action.setChecked(true);
          } else {
            action.setChecked(false);
            action.setCheckable(false);
          }
        }
        action.setEnabled(item.Enabled);
      }
      action.setVisible(item.Visible);
    }
  }

  // ---- the log boxes ----

  void AppendLines(MemoView& view, const TMemo& memo, int from) {
    // The view follows new lines only while it shows the end: a person who
    // scrolled up to read keeps the place.
    QScrollBar* bar = view.edit->verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    // A note being typed on the last line keeps the caret: the program's
    // lines go below it, and the rest of the note stays with the note.
    const QTextCursor caret = view.edit->textCursor();
    const bool inNote = view.mirrored > 0 && memo.Lines.Typed(view.mirrored - 1) &&
                        caret.block() == view.edit->document()->lastBlock();
    const int position = caret.position(), anchor = caret.anchor();
    view.writing = true;
    QTextCursor cursor(view.edit->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (int i = from; i < memo.Lines.Count(); ++i) {
      if (view.mirrored > 0) cursor.insertBlock();
      cursor.insertText(ShownLine(memo.Lines[i]));
      ++view.mirrored;
    }
    cursor.endEditBlock();
    if (inNote) {
      // Both ends lie before the text added at the end, so they stand as they were.
      QTextCursor kept(view.edit->document());
      kept.setPosition(anchor);
      kept.setPosition(position, QTextCursor::KeepAnchor);
      view.edit->setTextCursor(kept);
    }
    view.writing = false;
    if (atEnd) bar->setValue(bar->maximum());
  }

  // The person typed into the box: the memo's lines become the box's text.
  // A line shown unchanged keeps its bytes (control characters are shown as
  // symbols and would not come back as they were).
  void TakeEdit(MemoView& view, TMemo& memo) {
    if (view.writing) return;
    const QStringList blocks = view.edit->toPlainText().split(QChar(u'\n'));
    std::vector<std::u16string> shown;
    shown.reserve(static_cast<std::size_t>(blocks.size()));
    for (const QString& block : blocks) shown.push_back(block.toStdU16String());
    view::EditedText edited = view::EditedLines(memo.Lines, shown);
    if (edited.breakAt) {
      // The note goes on a line of its own; the caret stays after it.
      view.writing = true;
      QTextCursor cursor(view.edit->document()->findBlockByNumber(edited.breakAt->line));
      cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, edited.breakAt->column);
      cursor.insertBlock();
      view.writing = false;
    }
    view.mirrored = static_cast<int>(edited.lines.size());
    memo.Lines.EditedInBox(std::move(edited.lines), std::move(edited.typed));
  }

  void Refill(MemoView& view, const TMemo& memo) {
    view.writing = true;
    view.edit->clear();
    view.writing = false;
    view.mirrored = 0;
    AppendLines(view, memo, 0);
  }

  QPlainTextEdit* MakeEditor(TMemo* memo, QWidget* parent) {
    auto* edit = new QPlainTextEdit(parent);
    edit->setObjectName(FromLatin1(memo->Name));
    // The log takes notes: what the person types is part of the report.
    edit->setReadOnly(memo->ReadOnly);
    edit->setUndoRedoEnabled(false);  // a long log must not keep a second copy
    const bool vertical =
        memo->ScrollBars == TScrollStyle::ssVertical || memo->ScrollBars == TScrollStyle::ssBoth;
    const bool horizontal =
        memo->ScrollBars == TScrollStyle::ssHorizontal || memo->ScrollBars == TScrollStyle::ssBoth;
    edit->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    edit->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    edit->setLineWrapMode(horizontal ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    MemoView& view = memos[memo];
    view.edit = edit;
    Refill(view, *memo);
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [this, memo] {
      auto found = memos.find(memo);
      if (found != memos.end() && found->second.edit != nullptr) TakeEdit(found->second, *memo);
    });
    return edit;
  }

  // ---- the status bar ----

  // Lights are drawn with their state in the shape as well as the colour,
  // so that they read in grey and for colour-blind eyes alike.
  static void ShowLight(QLabel& label, const TStatusBar::TLight& light) {
    label.setText(QString::fromUtf8(view::LightText(light).c_str()));
    label.setStyleSheet(light.State > 0 ? QStringLiteral("color: #1a7f37; font-weight: bold;")
                                        : QStringLiteral("color: #6e7781;"));
    label.setToolTip(QString::fromUtf8(view::LightTip(light).c_str()));
  }

  static QString ToneStyle(TStatusBar::TTone tone) {
    switch (tone) {
      case TStatusBar::TTone::Good:
        return QStringLiteral("color: #1a7f37; font-weight: bold;");
      case TStatusBar::TTone::Bad:
        return QStringLiteral("color: #cf222e; font-weight: bold;");
      case TStatusBar::TTone::Attention:
        return QStringLiteral("color: #9a6700; font-weight: bold;");
      case TStatusBar::TTone::Plain:
        break;
    }
    return {};
  }

  // Two rows, so that a narrow window still shows what the test does: the
  // last panel (what the test is doing) across the top, the other panels
  // and the lights below it.
  void MakeStatusBar(TStatusBar* bar) {
    QStatusBar* widget = window->statusBar();
    widget->setObjectName(FromLatin1(bar->Name));
    widget->setSizeGripEnabled(false);
    auto* rows = new QWidget(widget);
    auto* column = new QVBoxLayout(rows);
    column->setContentsMargins(2, 0, 2, 0);
    column->setSpacing(0);
    StatusView& view = statusBars[bar];
    view = {};
    view.top = new QHBoxLayout();
    view.bottom = new QHBoxLayout();
    view.bottom->setSpacing(10);
    column->addLayout(view.top);
    column->addLayout(view.bottom);
    view.bottom->addStretch(1);
    widget->addWidget(rows, 1);
    ShowStatus(bar);
  }

  void ShowStatus(TStatusBar* bar) {
    auto found = statusBars.find(bar);
    if (found == statusBars.end() || window == nullptr || found->second.top == nullptr) return;
    StatusView& view = found->second;
    QWidget* rows = view.top->parentWidget();
    while (view.panels.size() < bar->Panels.size()) {
      auto* label = new QLabel(rows);
      label->setObjectName(QStringLiteral("panel%1").arg(view.panels.size()));
      // A long text is cut at the window's edge rather than widening it.
      label->setMinimumWidth(1);
      label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      view.panels.emplace_back(label);
    }
    // The last panel on top, the others at the left of the row below.
    for (std::size_t i = 0; i < view.panels.size(); ++i) {
      QLabel* label = view.panels[i];
      if (label == nullptr) continue;
      const bool last = i + 1 == view.panels.size();
      if (last && view.top->indexOf(label) < 0) {
        view.bottom->removeWidget(label);
        view.top->addWidget(label, 1);
      } else if (!last && view.bottom->indexOf(label) < 0) {
        view.top->removeWidget(label);
        view.bottom->insertWidget(static_cast<int>(i), label, 0);
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
      }
    }
    while (view.lights.size() < bar->Lights.size()) {
      auto* label = new QLabel(rows);
      label->setObjectName(FromLatin1(bar->Lights[view.lights.size()].Name));
      view.bottom->addWidget(label);
      view.lights.emplace_back(label);
    }
    for (std::size_t i = 0; i < view.panels.size(); ++i) {
      if (view.panels[i] == nullptr) continue;
      view.panels[i]->setText(i < bar->Panels.size() ? QString::fromUtf8(bar->Panels[i].c_str())
                                                     : QString());
    }
    if (!view.panels.empty() && view.panels.back() != nullptr)
      view.panels.back()->setStyleSheet(ToneStyle(bar->Tone));
    for (std::size_t i = 0; i < view.lights.size() && i < bar->Lights.size(); ++i) {
      if (view.lights[i] != nullptr) ShowLight(*view.lights[i], bar->Lights[i]);
    }
    KeepStatusWhole(view);
  }

  // The window never gets smaller than its status bar's lower row (the port
  // and the six lights) and a few lines of the log.
  void KeepStatusWhole(const StatusView& view) {
    int width = 0, widgets = 0;
    for (int i = 0; i < view.bottom->count(); ++i) {
      if (const QWidget* widget = view.bottom->itemAt(i)->widget()) {
        width += widget->sizeHint().width();
        ++widgets;
      }
    }
    // Spacing, the rows' margins and the status bar's own.
    constexpr int kStatusBarFrame = 24;
    width += view.bottom->spacing() * widgets + kStatusBarFrame;
    const int lines = 3 * window->fontMetrics().lineSpacing() + 12;
    const int height =
        window->menuBar()->sizeHint().height() + window->statusBar()->sizeHint().height() + lines;
    window->setMinimumSize(std::max(window->minimumWidth(), width), height);
  }

  QString Title() const { return QString::fromUtf8(view::Title(*form).c_str()); }
};

// ---- QtBackend ----

QtBackend::QtBackend() : impl_(std::make_unique<Impl>()) {
  if (QCoreApplication::instance() == nullptr) {
    throw std::runtime_error("QtBackend needs a QApplication");
  }
  InitProgramIcons();
  impl_->self = this;
  impl_->thread = win::GetCurrentThreadId();
  impl_->pump = std::make_unique<Pump>([impl = impl_.get()] { impl->ServePlatform(); });
  Pump* pump = impl_->pump.get();
  platform::SetQueueWakeHook(impl_->thread, [pump] { pump->Wake(); });
  pump->Wake();  // arms the timer for timers set before we were here
  if (const int pipe = StopSignalPipe(); pipe >= 0) {
    impl_->stopSignal = std::make_unique<QSocketNotifier>(pipe, QSocketNotifier::Read);
    QObject::connect(impl_->stopSignal.get(), &QSocketNotifier::activated, impl_->stopSignal.get(),
                     [] {
                       DrainStopSignalPipe();
                       NoticeStopSignal();
                     });
  }
}

QtBackend::~QtBackend() {
  // After this returns the platform never calls the hook again.
  platform::SetQueueWakeHook(impl_->thread, {});
  impl_->stopSignal.reset();
  CloseMainForm();
}

int QtBackend::MessageBox(const std::string& text, const std::string& caption, unsigned flags) {
  const int fallback = (flags & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
  if (Application->Terminated()) {
    // Nobody is left to answer while the program winds down; the text is
    // kept on standard error rather than blocking the end on a box.
    std::cerr << caption << ": " << text << std::endl;
    return fallback;
  }
  std::unique_ptr<QMessageBox> box(MakeMessageBox(text, caption, flags, impl_->window.get()));
  if (impl_->RunModal(*box)) return fallback;
  return MessageBoxAnswer(*box, flags);
}

void QtBackend::OpenMessageBox(const std::string& text, const std::string& caption, unsigned flags,
                               std::function<void(int)> done) {
  if (Application->Terminated()) {
    Backend::OpenMessageBox(text, caption, flags, std::move(done));
    return;
  }
  const int fallback = (flags & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK;
  impl_->OpenBox(MakeMessageBox(text, caption, flags, impl_->window.get()),
                 [flags, fallback, done = std::move(done)](QDialog& dialog) {
                   done(Application->Terminated()
                            ? fallback
                            : MessageBoxAnswer(static_cast<QMessageBox&>(dialog), flags));
                 });
}

bool QtBackend::InputQuery(const std::string& caption, const std::string& prompt,
                           std::string& value) {
  if (Application->Terminated()) return false;
  QInputDialog dialog(impl_->window.get());
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setWindowTitle(FromLatin1(caption));
  dialog.setLabelText(FromLatin1(prompt));
  dialog.setTextValue(FromLatin1(value));
  FitTitle(dialog, dialog.windowTitle());
  if (impl_->RunModal(dialog) || dialog.result() != QDialog::Accepted) return false;
  value = ToLatin1(dialog.textValue());
  return true;
}

namespace {

// The choice box: the items in a list that also takes a typed text.
CheckedInputDialog* MakeChoiceBox(QWidget* parent, const std::string& caption,
                                  const std::string& prompt, const std::vector<std::string>& items,
                                  const std::string& value, Backend::CheckText check) {
  auto* dialog = new CheckedInputDialog(parent, FromLatin1(prompt), std::move(check));
  dialog->setWindowTitle(FromLatin1(caption));
  QStringList shown;
  for (const std::string& item : items) shown << QString::fromUtf8(item.c_str());
  dialog->setComboBoxItems(shown);
  dialog->setComboBoxEditable(true);  // an address can be typed in
  dialog->setTextValue(QString::fromUtf8(value.c_str()));
  FitTitle(*dialog, dialog->windowTitle());
  return dialog;
}

QFileDialog* MakeFileBox(QWidget* parent, const std::string& caption, const std::string& filter,
                         const std::string& path) {
  auto* dialog = new QFileDialog(parent, QString::fromLocal8Bit(caption),
                                 QString::fromLocal8Bit(path), QString::fromLocal8Bit(filter));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  return dialog;
}

// The name chosen in a closed file box, or empty.
std::string ChosenFile(const QFileDialog& dialog) {
  if (dialog.result() != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  return chosen.isEmpty() ? std::string() : chosen.front().toLocal8Bit().toStdString();
}

}  // namespace

bool QtBackend::ChooseItem(const std::string& caption, const std::string& prompt,
                           const std::vector<std::string>& items, std::string& value) {
  if (Application->Terminated()) return false;
  std::unique_ptr<CheckedInputDialog> dialog(
      MakeChoiceBox(impl_->window.get(), caption, prompt, items, value, {}));
  if (impl_->RunModal(*dialog) || dialog->result() != QDialog::Accepted) return false;
  value = dialog->textValue().toUtf8().toStdString();
  return true;
}

void QtBackend::OpenChooseItem(const std::string& caption, const std::string& prompt,
                               const std::vector<std::string>& items, const std::string& value,
                               CheckText check,
                               std::function<void(bool, const std::string&)> done) {
  if (Application->Terminated()) {
    done(false, value);
    return;
  }
  impl_->OpenBox(
      MakeChoiceBox(impl_->window.get(), caption, prompt, items, value, std::move(check)),
      [done = std::move(done)](QDialog& dialog) {
        const auto& box = static_cast<QInputDialog&>(dialog);
        const std::string text = box.textValue().toUtf8().toStdString();
        done(!Application->Terminated() && box.result() == QDialog::Accepted, text);
      });
}

bool QtBackend::SaveFileName(const std::string& caption, const std::string& filter,
                             std::string& path) {
  if (Application->Terminated()) return false;
  // The dialog object rather than getSaveFileName: Exit closes it like the
  // other boxes.
  std::unique_ptr<QFileDialog> dialog(MakeFileBox(impl_->window.get(), caption, filter, path));
  if (impl_->RunModal(*dialog)) return false;
  const std::string chosen = ChosenFile(*dialog);
  if (chosen.empty()) return false;
  path = chosen;
  return true;
}

void QtBackend::OpenSaveFileBox(const std::string& caption, const std::string& filter,
                                const std::string& path,
                                std::function<void(bool, const std::string&)> done) {
  if (Application->Terminated()) {
    done(false, path);
    return;
  }
  impl_->OpenBox(MakeFileBox(impl_->window.get(), caption, filter, path),
                 [done = std::move(done)](QDialog& dialog) {
                   const std::string chosen = ChosenFile(static_cast<QFileDialog&>(dialog));
                   done(!Application->Terminated() && !chosen.empty(), chosen);
                 });
}

void QtBackend::SetClipboardText(const std::string& text) {
  QGuiApplication::clipboard()->setText(FromLatin1(text));
}

std::string QtBackend::ClipboardText() { return ToLatin1(QGuiApplication::clipboard()->text()); }

void QtBackend::ShowMainForm(TForm* form) {
  if (form == nullptr) return;
  if (form != impl_->form || impl_->window == nullptr) {
    CloseMainForm();
    impl_->form = form;
    impl_->window = std::make_unique<FormWindow>(form);
    impl_->window->setObjectName(FromLatin1(form->Name));
    impl_->title = impl_->Title();
    impl_->window->setWindowTitle(impl_->title);
    if (!form->IconName.empty()) {
      // The theme has it once the program is installed; else the copy the
      // program carries (a build's programs are not installed anywhere).
      const QString name = FromLatin1(form->IconName);
      const QString carried = QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
      impl_->window->setWindowIcon(
          QIcon::fromTheme(name, QFile::exists(carried) ? QIcon(carried) : QIcon()));
    }
    impl_->BuildMenuBar();
    impl_->MakeKeys();
    auto* area = new ClientArea(impl_->window.get());
    impl_->window->setCentralWidget(area);
    for (TControl* control : form->Controls) {
      if (auto* bar = dynamic_cast<TStatusBar*>(control)) {
        impl_->MakeStatusBar(bar);
        continue;
      }
      auto* memo = dynamic_cast<TMemo*>(control);
      QWidget* widget = memo != nullptr ? impl_->MakeEditor(memo, area) : new QWidget(area);
      area->Add(control, widget);
    }
    const QSize client = ClientSize(*form);
    impl_->window->move(form->Left, form->Top);
    if (client.width() > 0 && client.height() > 0) {
      // The status bar comes on top of the client area as designed.
      const int statusHeight =
          impl_->statusBars.empty() ? 0 : impl_->window->statusBar()->sizeHint().height();
      impl_->window->resize(
          client.width(),
          client.height() + impl_->window->menuBar()->sizeHint().height() + statusHeight);
    }
  }
  impl_->window->show();
  impl_->window->raise();
  impl_->window->activateWindow();
}

void QtBackend::CloseMainForm() {
  impl_->altWatcher.reset();
  impl_->openBoxes.clear();
  impl_->menu.clear();
  impl_->shape.clear();
  impl_->memos.clear();
  impl_->statusBars.clear();
  impl_->window.reset();
  impl_->form = nullptr;
}

void QtBackend::MemoChanged(TMemo* memo, int index) {
  auto found = impl_->memos.find(memo);
  if (found == impl_->memos.end() || found->second.edit == nullptr) return;
  Impl::MemoView& view = found->second;
  if (index >= 0 && index == view.mirrored) {
    impl_->AppendLines(view, *memo, index);
  } else {
    // Cleared, or out of step: show the memo as it stands.
    impl_->Refill(view, *memo);
  }
}

void QtBackend::StatusBarChanged(TStatusBar* bar) { impl_->ShowStatus(bar); }

void QtBackend::ShowError(const std::string& text, const std::string& caption,
                          const std::string& detail) {
  if (detail.empty() || Application->Terminated()) {
    Backend::ShowError(text, caption, detail);
    return;
  }
  QMessageBox box(QMessageBox::Critical, FromLatin1(caption), FromLatin1(text), QMessageBox::Ok,
                  impl_->window.get());
  box.setInformativeText(QString::fromUtf8(detail.c_str()));
  impl_->RunModal(box);
}

void QtBackend::Repaint(TForm* form) {
  if (impl_->window == nullptr || form != impl_->form) return;
  if (const QString title = impl_->Title(); impl_->title != title) {
    impl_->title = title;
    impl_->window->setWindowTitle(title);
  }
  // Paints at once, from here: no event of the queue is handled.
  impl_->window->repaint();
}

void QtBackend::ProcessBackendEvents() {
  QCoreApplication::processEvents();
  Sync();
}

// Qt's loop sleeps until a Qt event, the pump (a platform message, or the
// platform timer it keeps armed) or our own limit.
void QtBackend::WaitForWork(win::DWORD maxMs) {
  if (maxMs == 0) {
    QCoreApplication::processEvents();
    return;
  }
  QTimer limit;
  if (maxMs != win::INFINITE) {
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    limit.start(ClampMs(maxMs));
  }
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void QtBackend::Sync() {
  if (impl_->window == nullptr || impl_->form == nullptr) return;
  if (const QString title = impl_->Title(); impl_->title != title) {
    impl_->title = title;
    impl_->window->setWindowTitle(title);
  }
  std::vector<Impl::ShapeEntry> shape;
  impl_->CollectShape(impl_->form->Menu, shape);
  if (shape != impl_->shape) {
    impl_->BuildMenuBar();
  } else {
    impl_->SyncItems();
  }
}

QMainWindow* QtBackend::MainWindow() const { return impl_->window.get(); }

QAction* QtBackend::ActionFor(const TMenuItem* item) const {
  for (const Impl::MenuEntry& entry : impl_->menu) {
    if (entry.item == item) return entry.action;
  }
  return nullptr;
}

QPlainTextEdit* QtBackend::EditorFor(const TMemo* memo) const {
  auto found = impl_->memos.find(memo);
  return found == impl_->memos.end() ? nullptr : found->second.edit.data();
}

// ---- Start-up ----

bool DesktopAvailable(int argc, char** argv) {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
      return true;
    }
  }
  return false;
}

namespace {

const char* startingProgram = "modemprobe";
QtMessageHandler qtHandler = nullptr;

// Qt aborts when its platform cannot start (DISPLAY names a display nobody
// serves, the platform plugin fails): say so and end as without a display.
void StartUpMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    if (qtHandler != nullptr) qtHandler(type, context, message);
    return;
  }
  std::string display;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      display = std::string(name) + "=" + platform::Printable(value);
      break;
    }
  }
  std::cerr << startingProgram << ": cannot open the window"
            << (display.empty() ? "" : " on " + display)
            << ": the display cannot be reached (check DISPLAY, or run with --batch)" << std::endl;
  std::_Exit(2);
}

}  // namespace

int RunQtApplication(int argc, char** argv,
                     const std::function<std::unique_ptr<TForm>()>& makeForm) {
  startingProgram = argc > 0 ? argv[0] : "modemprobe";
  if (!DesktopAvailable(argc, argv)) {
    // Qt would abort without a display; say what to do instead.
    std::cerr << startingProgram
              << ": no display to open the window on (set DISPLAY, or run with --batch)"
              << std::endl;
    return 2;
  }
  int qtArgc = argc;  // QApplication keeps a reference to it
  qtHandler = qInstallMessageHandler(&StartUpMessage);
  QApplication qtApplication(qtArgc, argv);
  qInstallMessageHandler(qtHandler);
  return RunMainForm(std::make_shared<QtBackend>(), makeForm);
}

}  // namespace classlib

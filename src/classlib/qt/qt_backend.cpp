// The Qt back end: the window itself (made from the form, laid out by Align,
// titled), the clipboard, and the program's start-up. Main thread only. The
// window's parts have files of their own (qt_backend_p.h).
#include "classlib/qt/qt_backend.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QMenuBar>
#include <QResizeEvent>
#include <QStatusBar>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <utility>
#include <vector>

#include "classlib/qt/qt_backend_p.h"
#include "classlib/signals.h"
#include "classlib/view.h"
#include "platform/holders.h"
#include "platform/queue.h"

// The resource of a static library is registered by hand.
static void InitProgramIcons() { Q_INIT_RESOURCE(program_icons); }

namespace classlib {

using namespace qt;

namespace {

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

}  // namespace

QString QtBackend::Impl::Title() const {
  // A title bar cuts a long title at its end, where the outcome is: the
  // title shortens its port first. Room is kept for the bar's icon and buttons.
  constexpr int kTitleBarButtons = 160;
  QFont font = window != nullptr ? window->font() : QFont();
  font.setBold(true);
  const QFontMetrics metrics(font);
  const int room = window != nullptr ? window->width() - kTitleBarButtons : 0;
  return QString::fromUtf8(view::FittedTitle(*form, [&metrics, room](const std::string& text) {
                             return room <= 0 || metrics.horizontalAdvance(
                                                     QString::fromUtf8(text.c_str())) <= room;
                           }).c_str());
}

void QtBackend::Impl::SyncTitle() {
  if (window == nullptr || form == nullptr) return;
  if (const QString now = Title(); now != title) {
    title = now;
    window->setWindowTitle(title);
  }
}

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
    impl_->window->OnResized = [impl = impl_.get()] { impl->SyncTitle(); };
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
  impl_->openBoxes.clear();
  impl_->menu.clear();
  impl_->shape.clear();
  impl_->memos.clear();
  impl_->statusBars.clear();
  impl_->window.reset();
  impl_->form = nullptr;
}

void QtBackend::Repaint(TForm* form) {
  if (impl_->window == nullptr || form != impl_->form) return;
  impl_->SyncTitle();
  // Paints at once, from here: no event of the queue is handled.
  impl_->window->repaint();
}

void QtBackend::Sync() {
  if (impl_->window == nullptr || impl_->form == nullptr) return;
  impl_->SyncTitle();
  std::vector<Impl::ShapeEntry> shape;
  impl_->CollectShape(impl_->form->Menu, shape);
  if (shape != impl_->shape) {
    impl_->BuildMenuBar();
  } else {
    impl_->SyncItems();
  }
}

QMainWindow* QtBackend::MainWindow() const { return impl_->window.get(); }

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

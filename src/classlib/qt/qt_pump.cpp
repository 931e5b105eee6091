// The Qt back end's pump: the platform's message queue served from inside
// Qt's loops, and the waits of the main loop. Main thread only, except
// Pump::Wake.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <climits>

#include "classlib/internal.h"
#include "classlib/qt/qt_backend_p.h"
#include "platform/queue.h"

namespace classlib {

namespace qt {

namespace {

int ClampMs(win::DWORD ms) { return static_cast<int>(std::min<win::DWORD>(ms, INT_MAX)); }

}  // namespace

Pump::Pump(std::function<void()> serve) : serve_(std::move(serve)) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { Serve(); });
}

void Pump::Wake() {
  if (!posted_.exchange(true)) QCoreApplication::postEvent(this, new QEvent(Type()));
}

bool Pump::event(QEvent* event) {
  if (event->type() != Type()) return QObject::event(event);
  Serve();
  return true;
}

QEvent::Type Pump::Type() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void Pump::Serve() {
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

}  // namespace qt

using namespace qt;

// ---- the platform queue ----

// Like ProcessMessages without the desktop's events: the pump runs inside
// Qt's own event handling already.
void QtBackend::Impl::ServePlatform() {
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

}  // namespace classlib

// The Qt back end's status bar: the form's TStatusBar as the window's
// QStatusBar, in two rows (what the test is doing; the other panels and the
// lights). Main thread only.
#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QMenuBar>
#include <QResizeEvent>
#include <QStatusBar>

#include <algorithm>

#include "classlib/qt/qt_backend_p.h"
#include "classlib/view.h"

namespace classlib {

using namespace qt;

namespace {

// Lights are drawn with their state in the shape as well as the colour,
// so that they read in grey and for colour-blind eyes alike.
void ShowLight(QLabel& label, const TStatusBar::TLight& light) {
  label.setText(QString::fromUtf8(view::LightText(light).c_str()));
  label.setStyleSheet(light.State > 0 ? QStringLiteral("color: #1a7f37; font-weight: bold;")
                                      : QStringLiteral("color: #6e7781;"));
  label.setToolTip(QString::fromUtf8(view::LightTip(light).c_str()));
}

// The status text as it fits `width`: each side (a two-sided program's
// sides are split at " │ ") on one line, or on two, broken between its
// " – " parts; a line still too wide loses its middle, so that its end
// (the time a wait has left) stays in view.
QString FitStatus(const QString& text, const QFontMetrics& metrics, int width) {
  const QString dash = QStringLiteral(" \u2013 ");
  if (metrics.horizontalAdvance(text) <= width) return text;
  QStringList lines;
  for (const QString& side : text.split(QStringLiteral(" \u2502 "))) {
    const QStringList parts = side.split(dash);
    if (metrics.horizontalAdvance(side) <= width || parts.size() < 2) {
      lines << metrics.elidedText(side, Qt::ElideMiddle, width);
      continue;
    }
    // The most parts that fit on the first line (at least one), the rest below.
    qsizetype head = parts.size() - 1;
    while (head > 1 && metrics.horizontalAdvance(parts.mid(0, head).join(dash)) > width) --head;
    lines << metrics.elidedText(parts.mid(0, head).join(dash), Qt::ElideMiddle, width)
          << metrics.elidedText(QStringLiteral("\u2013 ") + parts.mid(head).join(dash),
                                Qt::ElideMiddle, width);
  }
  return lines.join(QLatin1Char('\n'));
}

// The panel of what the test is doing: its whole text laid out anew for
// the width it gets.
class StatusLabel : public QLabel {
 public:
  using QLabel::QLabel;
  void SetWhole(const QString& text) {
    whole_ = text;
    Fit();
  }
  const QString& Whole() const { return whole_; }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    Fit();
  }

 private:
  void Fit() {
    const int width = contentsRect().width();
    const QString shown = width > 1 ? FitStatus(whole_, fontMetrics(), width) : whole_;
    if (shown != text()) setText(shown);
    // The whole text stays at hand when it was cut.
    setToolTip(shown == whole_ ? QString() : whole_);
  }
  QString whole_;
};

QString ToneStyle(TStatusBar::TTone tone) {
  const std::optional<std::uint32_t> colour = view::ToneColour(tone);
  if (!colour) return {};
  return QStringLiteral("color: #%1; font-weight: bold;").arg(*colour, 6, 16, QLatin1Char('0'));
}

}  // namespace

// Two rows, so that a narrow window still shows what the test does: the
// last panel (what the test is doing) across the top, the other panels
// and the lights below it.
void QtBackend::Impl::MakeStatusBar(TStatusBar* bar) {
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

void QtBackend::Impl::ShowStatus(TStatusBar* bar) {
  auto found = statusBars.find(bar);
  if (found == statusBars.end() || window == nullptr || found->second.top == nullptr) return;
  StatusView& view = found->second;
  QWidget* rows = view.top->parentWidget();
  while (view.panels.size() < bar->Panels.size()) {
    QLabel* label = new StatusLabel(rows);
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
    const QString text =
        i < bar->Panels.size() ? QString::fromUtf8(bar->Panels[i].c_str()) : QString();
    // Only the top row's panel is laid out to its width; the others keep
    // their whole text and the width it needs.
    if (i + 1 == view.panels.size()) {
      static_cast<StatusLabel*>(view.panels[i].data())->SetWhole(text);
    } else {
      view.panels[i]->setText(text);
    }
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
void QtBackend::Impl::KeepStatusWhole(const StatusView& view) {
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

void QtBackend::StatusBarChanged(TStatusBar* bar) { impl_->ShowStatus(bar); }

}  // namespace classlib

// The Qt back end's menu bar, built from TForm::Menu and kept in step with
// it, and its keys (F10 and a lone Alt highlight the bar, the shortcut of a
// menu opens it). Main thread only.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>
#include <QShortcut>
#include <QStyle>

#include "classlib/qt/qt_backend_p.h"

namespace classlib {

namespace qt {

namespace {

// Alt alone and F10 highlight the bar's first menu without opening it, on
// every style: the arrows then move along the bar, Down or Enter opens.
class BarKeysStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returned) const override {
    if (hint == SH_MenuBar_AltKeyNavigation) return 1;
    return QProxyStyle::styleHint(hint, option, widget, returned);
  }
};

}  // namespace

}  // namespace qt

using namespace qt;

// ---- the keyboard ----

// Highlights the bar's first menu, or ends that, as a lone Alt does: the
// bar takes the same keys (an Alt pressed and released alone).
void QtBackend::Impl::OpenMenuBar() {
  if (window == nullptr || QApplication::activeModalWidget() != nullptr ||
      QApplication::activePopupWidget() != nullptr) {
    return;
  }
  // Alt's own event counts Alt among its modifiers by itself.
  QKeyEvent press(QEvent::ShortcutOverride, Qt::Key_Alt, Qt::NoModifier);
  QCoreApplication::sendEvent(window.get(), &press);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Alt, Qt::AltModifier);
  QCoreApplication::sendEvent(window.get(), &release);
}

// A shortcut on a menu opens it where it stands.
void QtBackend::Impl::OpenMenu(QMenu* submenu) {
  if (window == nullptr || QApplication::activeModalWidget() != nullptr) return;
  QMenuBar* bar = window->menuBar();
  if (bar->actions().contains(submenu->menuAction())) {
    bar->setActiveAction(submenu->menuAction());
  } else {
    submenu->popup(window->mapToGlobal(window->rect().center()));
  }
}

void QtBackend::Impl::MakeKeys() {
  auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), window.get());
  f10->setContext(Qt::WindowShortcut);
  QObject::connect(f10, &QShortcut::activated, window.get(), [this] { OpenMenuBar(); });
}

// ---- the menu bar ----

void QtBackend::Impl::CollectShape(const TMenuItem& parent, std::vector<ShapeEntry>& out) const {
  for (int i = 0; i < parent.Count(); ++i) {
    const TMenuItem* item = parent.Items(i);
    out.push_back({item, item->IsSeparator(), item->Count() > 0});
    CollectShape(*item, out);
  }
}

void QtBackend::Impl::BuildMenuBar() {
  menu.clear();
  shape.clear();
  CollectShape(form->Menu, shape);
  auto* bar = new QMenuBar(window.get());
  auto* keys = new qt::BarKeysStyle;  // the application's style otherwise
  bar->setStyle(keys);
  keys->setParent(bar);
  std::map<std::pair<const TMenuItem*, int>, QActionGroup*> groups;
  for (int i = 0; i < form->Menu.Count(); ++i) AddItem(*bar, *bar, form->Menu.Items(i), groups);
  window->setMenuBar(bar);  // the old bar, if any, is deleted later
  SyncItems();
}

void QtBackend::Impl::AddItem(QMenuBar& bar, QWidget& container, TMenuItem* item,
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
    QObject::connect(action, &QAction::triggered, submenu, [this, submenu] { OpenMenu(submenu); });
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
void QtBackend::Impl::SyncItems() {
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

QAction* QtBackend::ActionFor(const TMenuItem* item) const {
  for (const Impl::MenuEntry& entry : impl_->menu) {
    if (entry.item == item) return entry.action;
  }
  return nullptr;
}

}  // namespace classlib

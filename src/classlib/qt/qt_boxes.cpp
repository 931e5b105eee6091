// The Qt back end's boxes: the message box, the input and choice boxes and
// the save-file box, modal or open without a loop of their own. Main thread
// only.
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <iostream>
#include <memory>
#include <utility>

#include "classlib/internal.h"
#include "classlib/qt/qt_backend_p.h"

namespace classlib {

using namespace qt;

namespace {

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

// Shows `dialog` window-modal and returns at once; `answer` runs when it
// is closed (also by Exit), then the box goes.
void QtBackend::Impl::OpenBox(QDialog* dialog, std::function<void(QDialog&)> answer) {
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(dialog, &QDialog::finished, dialog, [this, dialog, answer = std::move(answer)] {
    openBoxes.erase(std::remove(openBoxes.begin(), openBoxes.end(), dialog), openBoxes.end());
    try {
      answer(*dialog);
    } catch (...) {
      detail::HandleCurrentException();
    }
    self->Sync();
    KeysBackToLog();
  });
  openBoxes.emplace_back(dialog);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->open();
}

// Runs `dialog` modally; true when it was closed because the application
// quits (its answer then means nothing).
bool QtBackend::Impl::RunModal(QDialog& dialog) {
  Modal modal{&dialog};
  modals.push_back(&modal);
  dialog.exec();
  modals.erase(std::find(modals.begin(), modals.end(), &modal));
  KeysBackToLog();
  return modal.closedForQuit;
}

void QtBackend::Impl::KeysBackToLog() {
  if (window == nullptr) return;
  const auto calm = [this] {
    // Another box may be open by now: it keeps the keys.
    if (window == nullptr || !modals.empty() || !openBoxes.empty() ||
        QApplication::activePopupWidget() != nullptr) {
      return;
    }
    // Taking the focus from the bar also ends its keyboard mode.
    window->menuBar()->setActiveAction(nullptr);
    if (QApplication::activeWindow() == nullptr) window->activateWindow();
    for (auto& [memo, view] : memos) {
      if (view.edit != nullptr) {
        view.edit->setFocus(Qt::OtherFocusReason);
        break;
      }
    }
  };
  calm();
  // Once more after the menu bar has finished the command that opened the
  // box: it arms the command's item again on its way out.
  QTimer::singleShot(0, window.get(), calm);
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

bool QtBackend::InputSecret(const std::string& caption, const std::string& prompt,
                            std::string& value) {
  if (Application->Terminated()) return false;
  QInputDialog dialog(impl_->window.get());
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setTextEchoMode(QLineEdit::Password);
  dialog.setWindowTitle(FromLatin1(caption));
  dialog.setLabelText(FromLatin1(prompt));
  FitTitle(dialog, dialog.windowTitle());
  if (impl_->RunModal(dialog) || dialog.result() != QDialog::Accepted) return false;
  value = ToLatin1(dialog.textValue());
  dialog.setTextValue(QString());
  return true;
}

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

void QtBackend::OpenTerminalBox(const std::string& caption, TerminalSend send) {
  if (Application->Terminated()) return;
  auto* dialog = new QDialog(impl_->window.get());
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(FromLatin1(caption));
  auto* layout = new QVBoxLayout(dialog);
  auto* pane = new QPlainTextEdit(dialog);
  pane->setReadOnly(true);
  pane->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  pane->setMinimumSize(520, 260);
  layout->addWidget(pane);
  auto* row = new QHBoxLayout;
  // The earlier commands in the drop-down (Up and Down step through them).
  auto* line = new QComboBox(dialog);
  line->setEditable(true);
  line->setInsertPolicy(QComboBox::NoInsert);
  line->setEditText(QStringLiteral("AT"));
  row->addWidget(line, 1);
  auto* sendButton = new QPushButton(QStringLiteral("&Send"), dialog);
  sendButton->setDefault(true);  // Enter sends rather than closing the box
  row->addWidget(sendButton);
  layout->addLayout(row);
  QPointer<QDialog> alive(dialog);
  QObject::connect(sendButton, &QPushButton::clicked, dialog,
                   [this, alive, pane, line, sendButton, send] {
                     const QString command = line->currentText().trimmed();
                     if (command.isEmpty()) return;
                     if (line->findText(command) < 0) line->insertItem(0, command);
                     line->setEditText(QString());
                     sendButton->setEnabled(false);
                     std::string shown;
                     try {
                       // The exchange's waits serve the window meanwhile: the box may be
                       // closed before it returns.
                       shown = send(ToLatin1(command));
                     } catch (...) {
                       detail::HandleCurrentException();
                     }
                     if (alive != nullptr) {
                       pane->appendPlainText(QString::fromUtf8(shown.c_str()).trimmed());
                       sendButton->setEnabled(true);
                       line->setFocus();
                     }
                     Sync();
                   });
  // Exit closes it with the other open boxes.
  QObject::connect(dialog, &QDialog::finished, dialog, [this, dialog] {
    auto& open = impl_->openBoxes;
    open.erase(std::remove(open.begin(), open.end(), dialog), open.end());
  });
  impl_->openBoxes.emplace_back(dialog);
  dialog->setWindowModality(Qt::NonModal);
  dialog->show();
  line->setFocus();
}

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

}  // namespace classlib

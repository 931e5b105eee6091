// The Qt back end's log boxes: a TMemo shown line by line in a
// QPlainTextEdit, and what the person types into it taken back into the
// memo's lines. Main thread only.
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <utility>
#include <vector>

#include "classlib/qt/qt_backend_p.h"
#include "classlib/view.h"

namespace classlib {

using namespace qt;

namespace {

QString ShownLine(const std::string& line) {
  return QString::fromStdU16String(view::ShownLine(line));
}

}  // namespace

void QtBackend::Impl::AppendLines(MemoView& view, const TMemo& memo, int from) {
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
void QtBackend::Impl::TakeEdit(MemoView& view, TMemo& memo) {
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

void QtBackend::Impl::Refill(MemoView& view, const TMemo& memo) {
  view.writing = true;
  view.edit->clear();
  view.writing = false;
  view.mirrored = 0;
  AppendLines(view, memo, 0);
}

QPlainTextEdit* QtBackend::Impl::MakeEditor(TMemo* memo, QWidget* parent) {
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

QPlainTextEdit* QtBackend::EditorFor(const TMemo* memo) const {
  auto found = impl_->memos.find(memo);
  return found == impl_->memos.end() ? nullptr : found->second.edit.data();
}

}  // namespace classlib

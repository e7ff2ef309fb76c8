#include "StdCtrls.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <limits>
#include <new>

#include "Exceptions.h"
#include "InputMethod.h"

TLabel::TLabel(QWidget* parent) : TControl<QLabel>(parent) {
  // Drawn by the window itself: transparent over the window's surface, and presses go to the window.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAutoFillBackground(false);
  setFocusPolicy(Qt::NoFocus);
}

TButton::TButton(QWidget* parent) : TControl<QPushButton>(parent) {
  // Enter presses the button only while it holds the focus; it is never the window's default.
  setAutoDefault(true);
  setDefault(false);
  connect(this, &QPushButton::clicked, this, [this] {
    if (OnClick) CallHandler([this] { OnClick(this); });
  });
}

TEdit::TEdit(QWidget* parent) : TControl<QLineEdit>(parent) {
  // MaxLength 0: no limit of the field's own (Qt's field would cut at 32767 units).
  setMaxLength(std::numeric_limits<int>::max());
}

QString TEdit::FilterThroughKeyPress(const QString& text) {
  QString passed;
  for (QChar unit : text) {
    Char key = unit.unicode();
    if (OnKeyPress && !CallHandler([this, &key] { OnKeyPress(this, key); })) {
      key = 0;  // a failure in the hook keeps the character from the field
    }
    if (key != 0) passed.append(QChar(key));
  }
  return passed;
}

namespace {

// Keys that give the field no character: those without text, Tab (the window's) and Delete (whose
// 0x7f is no character). The field still reacts to them in its own way.
bool GivesNoCharacter(const QKeyEvent* event) {
  const int key = event->key();
  return event->text().isEmpty() || key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Delete;
}

// Alt with a character key is a menu key, not typing: the field receives nothing from it.
bool IsMenuKey(const QKeyEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers();
  return (mods & Qt::AltModifier) && !(mods & Qt::ControlModifier);
}

// The key that stands for a character the hook put in place of the typed one.
Qt::Key KeyForCharacter(const QString& text) {
  if (text.size() == 1) {
    switch (text.at(0).unicode()) {
      case 8: return Qt::Key_Backspace;
      case 13: return Qt::Key_Return;
      case 27: return Qt::Key_Escape;
      default: break;
    }
  }
  return Qt::Key_unknown;
}

}  // namespace

void TEdit::keyPressEvent(QKeyEvent* event) {
  if (GivesNoCharacter(event)) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  if (IsMenuKey(event)) {
    event->ignore();
    return;
  }
  const QString typed = event->text();
  const QString passed = FilterThroughKeyPress(typed);
  if (passed == typed) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  event->accept();
  if (passed.isEmpty()) return;  // swallowed: the field does not react at all
  QKeyEvent replaced(QEvent::KeyPress, KeyForCharacter(passed), Qt::NoModifier, passed);
  QLineEdit::keyPressEvent(&replaced);
}

void TEdit::inputMethodEvent(QInputMethodEvent* event) {
  const QString committed = event->commitString();
  if (committed.isEmpty()) {
    QLineEdit::inputMethodEvent(event);
    return;
  }
  // The committed units reach the field as typed characters would, one after the other: each unit
  // that passes the hook is in the field before the next one is offered (so a hook that reads the
  // field, as Enter's does, sees what was committed before it). The two halves of a surrogate pair
  // go in together. The replacement goes with the first part, the composition with the last.
  bool first = true;
  QString passed;
  const auto deliver = [&](bool last) {
    if (passed.isEmpty() && !last) return;
    QInputMethodEvent part(last ? event->preeditString() : QString(),
                           last ? event->attributes() : QList<QInputMethodEvent::Attribute>());
    part.setCommitString(passed, first ? event->replacementStart() : 0, first ? event->replacementLength() : 0);
    QLineEdit::inputMethodEvent(&part);
    first = false;
    passed.clear();
  };
  for (qsizetype i = 0; i < committed.size(); ++i) {
    const bool secondHalf = i > 0 && committed.at(i).isLowSurrogate() && committed.at(i - 1).isHighSurrogate();
    if (!secondHalf) deliver(false);
    passed += FilterThroughKeyPress(committed.mid(i, 1));
  }
  deliver(true);
  event->accept();
}

void TEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  SwitchInputMethodOn(this);
  // AutoSelect: the whole text, unless the focus came with a press in the field, came back with
  // the window's activation or after the field's own menu.
  switch (event->reason()) {
    case Qt::MouseFocusReason:
    case Qt::ActiveWindowFocusReason:
    case Qt::PopupFocusReason:
      break;
    default:
      selectAll();
      break;
  }
}

// ---- TMemo and its lines ----------------------------------------------------------------------

TMemo::TMemo(QWidget* parent) : TControl<QPlainTextEdit>(parent), Lines(&lines_), lines_(this) {
  setUndoRedoEnabled(false);
  setTabChangesFocus(true);  // WantTabs off: Tab moves the focus
  setWordWrap(true);
}

void TMemo::setWordWrap(bool wrap) {
  setLineWrapMode(wrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  // Words that are wider than the view (and Japanese text, which has no blanks) break anywhere.
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

void TMemo::setVerticalScrollBar(bool on) {
  setVerticalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TMemo::focusOutEvent(QFocusEvent* event) {
  // HideSelection: a selection shows only while the view has the focus.
  QPalette p = palette();
  p.setColor(QPalette::Inactive, QPalette::Highlight, p.color(QPalette::Active, QPalette::Base));
  p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::Text));
  setPalette(p);
  QPlainTextEdit::focusOutEvent(event);
}

void TMemo::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) leftPressedInside_ = true;
  QPlainTextEdit::mousePressEvent(event);
}

void TMemo::mouseReleaseEvent(QMouseEvent* event) {
  const bool click = event->button() == Qt::LeftButton && leftPressedInside_ &&
                     viewport()->rect().contains(event->position().toPoint());
  if (event->button() == Qt::LeftButton) leftPressedInside_ = false;
  QPlainTextEdit::mouseReleaseEvent(event);
  if (click && OnClick) CallHandler([this] { OnClick(this); });
}

namespace {

// Whether the document takes the text exactly as Text() gives it back: every line break a CR LF
// pair, and none of the units the document turns into a paragraph break of its own or drops (a lone
// CR or LF, U+2029, the frame marks U+FDD0 and U+FDD1, NUL).
bool DocumentKeepsAsWritten(const QString& text) {
  const QChar* p = text.constData();
  const QChar* end = p + text.size();
  for (; p < end; ++p) {
    const char16_t u = p->unicode();
    if (u > u'\r' && u < 0x2029) continue;
    if (u == u'\r' && p + 1 < end && p[1] == QLatin1Char('\n')) {
      ++p;
      continue;
    }
    if (u == u'\r' || u == u'\n' || u == 0 || u == 0x2029 || u == 0xFDD0 || u == 0xFDD1) return false;
  }
  return true;
}

}  // namespace

void TStrings::ChangeItself(const std::function<void()>& change) {
  Watch();
  changing_ = true;
  try {
    change();
  } catch (...) {
    // Whatever the document holds now, the copy no longer stands for it.
    changing_ = false;
    copyOf_ = nullptr;
    throw;
  }
  changing_ = false;
}

void TStrings::Watch() {
  QTextDocument* doc = memo_->document();
  if (watched_ != doc) {
    // Any change that does not come through these functions makes the copy stale.
    QObject::disconnect(watch_);
    watch_ = QObject::connect(doc, &QTextDocument::contentsChange, memo_, [this] {
      if (!changing_) copyOf_ = nullptr;
    });
    watched_ = doc;
    copyOf_ = nullptr;
  }
}

void TStrings::Add(const QString& line) {
  QTextDocument* doc = memo_->document();
  // The text ends with a line break exactly when its last block is empty and not the only one.
  const bool endsWithBreak = doc->blockCount() > 1 && doc->lastBlock().length() == 1;
  const bool onItsOwn = doc->isEmpty() || endsWithBreak;
  QTextCursor cursor(doc);
  cursor.movePosition(QTextCursor::End);
  ChangeItself([&] {
    if (onItsOwn) {
      cursor.insertText(line + QLatin1Char('\n'));
    } else {
      cursor.insertText(QLatin1Char('\n') + line);
    }
  });
  if (copyOf_ == doc && DocumentKeepsAsWritten(line)) {
    copy_ += onItsOwn ? line + QStringLiteral("\r\n") : QStringLiteral("\r\n") + line;
  } else {
    copyOf_ = nullptr;
  }
  memo_->setTextCursor(cursor);
  memo_->ensureCursorVisible();
}

QString TStrings::Text() const {
  if (copyOf_ && copyOf_ == memo_->document()) return copy_;
  // The raw text: the document separates its lines with U+2029 and keeps every other unit as it was
  // put in (toPlainText would turn no-break spaces into blanks and U+2028 into line breaks).
  const QString raw = memo_->document()->toRawText();
  // Built in one pass: QString::replace with a longer text moves the rest of a long text again for
  // every run of separators it handles, which makes a large view's save slow.
  const qsizetype breaks = raw.count(QChar(QChar::ParagraphSeparator));
  if (breaks == 0) return raw;
  QString text(raw.size() + breaks, Qt::Uninitialized);
  QChar* out = text.data();
  for (const QChar* p = raw.constData(), *end = p + raw.size(); p < end; ++p) {
    if (*p == QChar(QChar::ParagraphSeparator)) {
      *out++ = QLatin1Char('\r');
      *out++ = QLatin1Char('\n');
    } else {
      *out++ = *p;
    }
  }
  return text;
}

void TStrings::LoadFromFile(const QString& fileName) {
  const std::u16string name = fileName.toStdU16String();
  // A failed open changes nothing; from a read file on, the next save keeps that file unless the
  // view ends up holding it whole.
  rtl::LoadedText loaded;
  try {
    former_.heldWhole = false;
    loaded = rtl::LoadTextFile(name, Encoding);
    former_ = loaded.former;
    former_.heldWhole = false;
    SetText(QString::fromStdU16String(loaded.text));
  } catch (const std::bad_alloc&) {
    throw rtl::EInvalidOperation(u"テキストがメモの容量を超えています");
  }
  former_.heldWhole = loaded.former.heldWhole;
}

void TStrings::SaveToFile(const QString& fileName) {
  const QString text = Text();
  rtl::SaveTextFile(fileName.toStdU16String(), Encoding,
                    std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), text.size()), former_);
}

void TStrings::SetText(const QString& text) {
  const qsizetype nul = text.indexOf(QChar(0));
  const QString kept = nul < 0 ? text : text.left(nul);
  ChangeItself([&] { memo_->setPlainText(kept); });
  if (DocumentKeepsAsWritten(kept)) {
    copy_ = kept;
    copyOf_ = memo_->document();
  } else {
    copy_.clear();
    copyOf_ = nullptr;
  }
  memo_->moveCursor(QTextCursor::Start);
  memo_->verticalScrollBar()->setValue(0);
}

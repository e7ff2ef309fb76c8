// The standard controls of the form: label, push button, one-line field and multi-line view.
#pragma once
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QMetaObject>
#include <QString>
#include <functional>
#include <optional>

#include "Controls.h"
#include "StringListFile.h"
#include "TextEncoding.h"

class QInputMethodEvent;
class QKeyEvent;
class QFocusEvent;
class QMouseEvent;
class QTextDocument;

// A one-line caption drawn on the window's surface. It has no window of its own: presses on it
// belong to the window (so the window can be dragged by it), and it takes no focus.
class TLabel : public TControl<QLabel> {
  Q_OBJECT
 public:
  explicit TLabel(QWidget* parent = nullptr);
  void setCaption(const QString& caption) { setText(caption); }
};

// A push button. OnClick fires for a press and release over it, and for Enter or Space while it
// holds the focus.
class TButton : public TControl<QPushButton> {
  Q_OBJECT
 public:
  explicit TButton(QWidget* parent = nullptr);
  void setCaption(const QString& caption) { setText(caption); }

  TNotifyEvent OnClick;
};

// A one-line field. OnKeyPress runs for every character the field is about to receive, one UTF-16
// unit at a time, typed or committed by the input method, before the field receives it (each unit
// of a commit is in the field before the next one is offered); a hook that sets the character to
// 0, or fails, keeps it from the field. Keys that give no character (arrows, Delete, function
// keys), Tab and Alt with a character key never reach the hook. Each time the field receives the
// focus the input method is switched on for it, and unless a mouse press in the field brought the
// focus, its whole text is selected.
class TEdit : public TControl<QLineEdit> {
  Q_OBJECT
 public:
  explicit TEdit(QWidget* parent = nullptr);

  QString Text() const { return text(); }
  void SetText(const QString& value) { setText(value); }

  TKeyPressEvent OnKeyPress;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  // Offers each unit of text to the hook; returns what the field is to receive.
  QString FilterThroughKeyPress(const QString& text);
};

class TMemo;

// The lines of a TMemo: its text, lines separated by CR LF.
class TStrings {
 public:
  explicit TStrings(TMemo* memo) : memo_(memo) {}
  ~TStrings() { QObject::disconnect(watch_); }
  TStrings(const TStrings&) = delete;
  TStrings& operator=(const TStrings&) = delete;

  // Adds a line at the end of the text as a line of its own: the line and CR LF when the text is
  // empty or ends with a line break, else CR LF and the line. Not undoable; the caret goes to the
  // end of the text and the view scrolls it into sight.
  void Add(const QString& line);
  // The whole text, lines separated by CR LF.
  QString Text() const;
  // Replaces the whole text. The view keeps what comes before the first NUL; it then shows the text
  // from its first line, the caret at the start.
  void SetText(const QString& text);

  // Loads the file into the view (the load of StringListFile.h): Encoding becomes the encoding its
  // first bytes announce, and the text, every line break made CR LF, replaces the view's text up to
  // its first NUL. Raises EFOpenError (nothing changes), or EInvalidOperation "テキストがメモの容量を
  // 超えています" when the view cannot take the text: memory runs out while the text is decoded
  // or handed to the view (Encoding then stays set, and the next save keeps the file).
  void LoadFromFile(const QString& fileName);
  // Saves the whole text to the file in Encoding, the ANSI code page when none is remembered (the
  // save of StringListFile.h: atomic, keeping a former file the view does not hold whole). Raises
  // EFCreateError or EWriteError.
  void SaveToFile(const QString& fileName);

  // The encoding the last load found; none before a load has read a file.
  std::optional<rtl::TextEncoding> Encoding;

 private:
  TMemo* memo_;
  // What the next save replaces: the file as the last load or save left it, and whether the view
  // holds all of it. Before any load: a file the view has never held.
  rtl::FormerFile former_;

  // A copy of the text as Text() gives it, kept by SetText and Add so that the save of a large view
  // need not read the whole document back. It stands only for the document it was made for
  // (copyOf_), and any change to that document that comes another way drops it; Text() then reads
  // the document.
  // Runs a change of the document's text made here (the copy is then brought up to date by the
  // caller); a failure drops the copy.
  void ChangeItself(const std::function<void()>& change);
  void Watch();
  QString copy_;
  const QTextDocument* copyOf_ = nullptr;
  const QTextDocument* watched_ = nullptr;
  QMetaObject::Connection watch_;
  bool changing_ = false;
};

// A multi-line, read-only view with a vertical scroll bar and word wrap. OnClick fires when the
// left button, pressed in its text area, is released inside it.
class TMemo : public TControl<QPlainTextEdit> {
  Q_OBJECT
 public:
  explicit TMemo(QWidget* parent = nullptr);

  TStrings* const Lines;
  TNotifyEvent OnClick;

  // WordWrap (true by default): long lines wrap at the view's width, never scroll sideways.
  void setWordWrap(bool wrap);
  // ScrollBars: true gives the vertical scroll bar, always shown.
  void setVerticalScrollBar(bool on);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  TStrings lines_;
  bool leftPressedInside_ = false;
};

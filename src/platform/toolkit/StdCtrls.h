// The standard controls of the form: label, push button, one-line field and multi-line view.
#pragma once
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>

#include "Controls.h"

class QInputMethodEvent;
class QKeyEvent;
class QFocusEvent;
class QMouseEvent;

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

  // Adds a line at the end of the text as a line of its own: the line and CR LF when the text is
  // empty or ends with a line break, else CR LF and the line. Not undoable; the caret goes to the
  // end of the text and the view scrolls it into sight.
  void Add(const QString& line);
  // The whole text, lines separated by CR LF.
  QString Text() const;
  // Replaces the whole text. The view keeps what comes before the first NUL; it then shows the text
  // from its first line, the caret at the start.
  void SetText(const QString& text);

 private:
  TMemo* memo_;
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

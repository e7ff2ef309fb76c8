// What every control of the layer shares: the types of its event hooks, and the stored properties
// of the form description that Qt has no direct counterpart for (Color, Font.Name, Font.Height,
// Font.Color, TabStop). The .ui file sets them through these setters.
#pragma once
#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QWidget>
#include <functional>

using TObject = QObject;
// One UTF-16 code unit, as the key hook receives it.
using Char = char16_t;

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TKeyPressEvent = std::function<void(TObject* Sender, Char& Key)>;

// Runs one handler of the program as the message loop would: a failure that leaves it goes to the
// application's default handler (the error box) and never further. Returns false when it failed.
bool CallHandler(const std::function<void()>& handler);

// Binds a handler method of a form to an event hook: Bind(this, &TForm2::Button1Click).
template <class Form, class... Args>
std::function<void(Args...)> Bind(Form* form, void (Form::*method)(Args...)) {
  return [form, method](Args... args) { (form->*method)(std::forward<Args>(args)...); };
}

// The stored look of a control. Base is the Qt widget the control derives from.
template <class Base>
class TControl : public Base {
 public:
  using Base::Base;

  // Color: the fill of the control (the window's surface, the field's background).
  void setColor(const QColor& color) {
    QPalette p = this->palette();
    p.setColor(QPalette::Window, color);
    p.setColor(QPalette::Base, color);
    this->setPalette(p);
  }
  // Font.Color
  void setFontColor(const QColor& color) {
    QPalette p = this->palette();
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
      p.setColor(role, color);
    }
    this->setPalette(p);
  }
  // Font.Name; characters the named font lacks come from the system's fallback fonts.
  void setFontName(const QString& name) {
    QFont f = this->font();
    f.setFamilies({name});
    this->setFont(f);
  }
  // Font.Height: a negative height is the character height in pixels without internal leading.
  void setFontHeight(int height) {
    QFont f = this->font();
    if (height < 0) {
      f.setPixelSize(-height);
    } else if (height > 0) {
      f.setPixelSize(height);
    }
    this->setFont(f);
  }
  // TabStop: whether Tab may bring the focus here. A press of the mouse still gives it the focus.
  void setTabStop(bool tabStop) { this->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::ClickFocus); }
  bool TabStop() const { return (this->focusPolicy() & Qt::TabFocus) != 0; }

  // SetFocus: makes the control the window's active control and gives it the keyboard focus.
  void SetFocus() { this->setFocus(Qt::OtherFocusReason); }
};

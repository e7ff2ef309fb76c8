// Answers the modal boxes a test makes the program show: while it lives it looks for the active
// modal widget every few milliseconds (the box runs its own event loop, so the timer fires inside
// it), records what the box showed and presses its OK button.
#pragma once
#include <QApplication>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  QWidget* owner = nullptr;
  bool ownerVisible = false;
  QRect place;  // where the box stands on the screen
  // Whether the box draws its text as written, not as markup (where a tag would vanish).
  bool textShownAsWritten = false;
};

class BoxAnswerer : public QObject {
 public:
  BoxAnswerer() {
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, [this] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible()) return;
      SeenBox seen;
      seen.title = box->windowTitle();
      seen.text = box->text();
      seen.icon = box->icon();
      seen.buttons = box->standardButtons();
      seen.owner = box->parentWidget();
      seen.ownerVisible = seen.owner && seen.owner->isVisible();
      seen.place = box->geometry();
      if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        const Qt::TextFormat format = label->textFormat();
        seen.textShownAsWritten =
            format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(label->text()));
      }
      boxes.append(seen);
      if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
        ok->click();
      } else {
        box->reject();
      }
    });
    timer_.start();
  }

  QList<SeenBox> boxes;

 private:
  QTimer timer_;
};

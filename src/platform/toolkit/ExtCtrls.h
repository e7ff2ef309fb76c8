// The picture control: draws a JPEG, decoded with libjpeg, into its area.
#pragma once
#include <QImage>
#include <QString>

#include "Controls.h"

class QPaintEvent;

// Like the label, the picture has no window of its own: presses on it belong to the window.
class TImage : public TControl<QWidget> {
  Q_OBJECT
 public:
  explicit TImage(QWidget* parent = nullptr);

  // Picture: a JPEG file held in the program's resources (":/banner.jpg"). Raises EJPEG when the
  // data is no decodable JPEG, EFOpenError when there is no such resource.
  void setPicture(const QString& resource);
  // Stretch: the picture fills the whole area, proportions not kept; otherwise it is drawn at its
  // own size from the top-left corner.
  void setStretch(bool stretch);

  const QImage& Picture() const { return picture_; }
  bool Stretch() const { return stretch_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
  bool stretch_ = false;
};

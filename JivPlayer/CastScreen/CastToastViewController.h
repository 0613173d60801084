// The cast toast: a bubble with a text, standing on the control it speaks
// of, with a pointer under it. The main window owns one, keeps it hidden
// and shows it for a second per message (ToastTimer); its look by kind is
// CastToastLook's.
#pragma once

#include <QFont>
#include <QLabel>
#include <QWidget>

#include "CastScreen/CastPictureViews.h"

class CastToastViewController : public QWidget {
 public:
  explicit CastToastViewController(QWidget* parent = nullptr);

  // The normal bubble with the TV icon in "PingFang SC" 14, whatever `type`.
  void setToastWith(const QString& text, int type);
  // Kind 0: the normal bubble with the named left icon; any other kind: the
  // light bubble without one.
  void setToastWith(const QString& text, int type, const QString& imageName, const QFont& font);

  QString text() const { return toastLabel->text(); }
  // PingFang SC 14 (the system font of that size when it is missing).
  static QFont toastFont();

  CastPictureLabel* background = nullptr;
  QLabel* toastLeftIcon = nullptr;
  QLabel* toastLabel = nullptr;
  CastPictureLabel* downArrowIcon = nullptr;
  // The pointer's centre, this far left of the right edge.
  int downArrowIconConstant = 60;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutViews();
};

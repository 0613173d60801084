// What the two device cells of the cast list share: the status icon, label
// and cast button, the status display, the look of the device's cast state
// and the hover behaviour (see CastCellLook).
#pragma once

#include "JVBasicService/MouseTracker.h"

#include <QLabel>
#include <QPushButton>

#include "CastScreen/CastBaseCellView.h"
#include "CastScreen/CastCellLook.h"

class CastDeviceCell : public CastBaseCellView {
 public:
  CastDeviceCell(cast_cell::Cell kind, QWidget* parent);

  // showStatus(idle:text:image:).
  void showStatus(bool idle, const QString& text, const QString& image);
  // The pointer entered or left the cell.
  virtual void mouseEntered();
  virtual void mouseExited();

  // A tooltip that shows `text` as it is: a name that looks like markup is
  // escaped, since tooltips would otherwise draw it as rich text.
  static QString plainToolTip(const QString& text);
  // The image name the status icon shows ("" for none).
  static QString imageNameOf(const QWidget* view);

 protected:
  // Binds the views the status display uses.
  void setStatusViews(QLabel* icon, QLabel* label, QPushButton* button);
  // The state look of `state`; false for a state outside the table (the
  // caller handles it).
  bool applyStateLook(qint64 state);
  void showIdle() { showStatus(true, {}, {}); }
  static void setImage(QLabel* icon, const QString& name);
  // The row's device is the one of the running cast.
  bool isCurrent() const;
  qint64 deviceState() const;

  cast_cell::Cell kind_;
  QLabel* icon_ = nullptr;
  QLabel* label_ = nullptr;
  QPushButton* button_ = nullptr;

 private:
  // Last: its subscriptions end first.
  HoverWatches hovers_;
};

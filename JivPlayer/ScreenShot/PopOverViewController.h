// The capture panel's choice list (output size, ratio, format) shown in a
// popover: one row per choice, the current one marked, rows lit under the
// mouse. A pressed row posts "POPITEMMOUSEDOWNNOTIFY" with itself as object;
// the list then marks it, and the panel decides what the choice means.
#pragma once

#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "platform/NotificationCenter.h"

class PopItemView : public QWidget {
 public:
  explicit PopItemView(QWidget* parent = nullptr) : QWidget(parent) {}

  bool isselect = false;
  QLabel* label = nullptr;
  QWidget* separator = nullptr;  // none on the first row

  // Label colour for the row's state: selected (or lit) 8, else 45.
  void applyColors(bool lit);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
};

class PopOverViewController : public QWidget {
 public:
  explicit PopOverViewController(QWidget* parent = nullptr);
  ~PopOverViewController() override;

  // The choice shown as selected; set before reloadItems.
  QString currentString;
  const QStringList& sourceData() const { return sourceData_; }

  void reloadItems(const QStringList& choices);
  // Recolours rows and separators for the current theme.
  void updateTheme();
  QList<PopItemView*> rows() const;
  QWidget* customView() const { return customView_; }

 private:
  void itemSelectNotify(const jv::Notification& note);

  QStringList sourceData_;
  QWidget* customView_;
  jv::NotificationCenter::Token token_ = 0;
};

/*
 * Holds the bound row and keeps the theme observers' tokens, which the destructor uses to
 * unregister them.
 */
#include "CastScreen/CastBaseCellView.h"

#include <QMouseEvent>
#include <QPointer>

#include "JVTheme/ThemeColorManager.h"

CastBaseCellView::CastBaseCellView(QWidget* parent) : QWidget(parent) {}

CastBaseCellView::~CastBaseCellView() {
  for (auto token : tokens_) jv::NotificationCenter::defaultCenter().removeObserver(token);
}

void CastBaseCellView::configure(const CastRowItemPtr& row) { viewModel_ = row; }

// Accepting the press keeps it from passing on to the parent widget.
void CastBaseCellView::mousePressEvent(QMouseEvent* event) { event->accept(); }

void CastBaseCellView::observeTheme() {
  // Becomes null once the widget is destroyed, so a late notification does nothing.
  QPointer<CastBaseCellView> self(this);
  tokens_.push_back(jv::NotificationCenter::defaultCenter().addObserver(
      ThemeColorManager::themeChangedNotification, [self](const jv::Notification&) {
        if (self) self->updateTheme();
      }));
}

#include "View/VisualEffectBackgroudView.h"

#include <QPainter>

#include "Main/ShellNotifications.h"
#include "platform/NotificationCenter.h"
#include "platform/SystemLog.h"

namespace {

void log(const char* line) {
  jv::SystemLog::shared()->write(QStringLiteral("com.jivcloud.jivplayer"),
                                 QStringLiteral("default"), jv::SystemLog::Type::Default,
                                 QString::fromLatin1(line));
}

}  // namespace

VisualEffectBackgroudView::VisualEffectBackgroudView(QWidget* parent) : QWidget(parent) {}

void VisualEffectBackgroudView::setDark(bool dark) {
  if (dark == dark_) return;
  dark_ = dark;
  update();
}

void VisualEffectBackgroudView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), materialColor(dark_));
}

void VisualEffectBackgroudView::mousePressEvent(QMouseEvent* event) {
  log("mouseDown");
  isMouseClick = true;
  if (isNeedHiddenAllSilder) {
    jv::NotificationCenter::defaultCenter().post(
        QString::fromLatin1(ShellNotifications::customViewMouseDown), QVariant::fromValue(event));
  }
  event->accept();  // not passed on
}

void VisualEffectBackgroudView::mouseReleaseEvent(QMouseEvent* event) {
  log("mouseUp");
  isMouseClick = false;
  event->accept();
}

void VisualEffectBackgroudView::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

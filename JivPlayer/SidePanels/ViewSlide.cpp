/*
 * Runs one named property animation per view and name, stopping an older one before the new one
 * starts from wherever the view then is.
 */
#include "SidePanels/ViewSlide.h"

#include <QPropertyAnimation>
#include <QWidget>

namespace view_slide {

void slide(QWidget* view, const char* property, const QVariant& end, const QString& name,
           std::function<void()> done) {
  if (auto* running = view->findChild<QPropertyAnimation*>(name, Qt::FindDirectChildrenOnly)) {
    // stop() does not emit finished, so the older completion never runs. The name is cleared at
    // once because deleteLater leaves the child findable until the event loop runs.
    running->stop();
    running->setObjectName(QString());
    running->deleteLater();
  }
  auto* animation = new QPropertyAnimation(view, property, view);
  animation->setObjectName(name);
  animation->setDuration(kSlideMs);
  animation->setEndValue(end);
  QObject::connect(animation, &QPropertyAnimation::finished, view,
                   [animation, done = std::move(done)] {
                     animation->setObjectName(QString());
                     animation->deleteLater();
                     if (done) done();
                   });
  animation->start();
}

}  // namespace view_slide

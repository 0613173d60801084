// A view's slide to a new place in 0.3 s, as the panels over the video
// move. A newer slide of the same view replaces one under way: the older
// completion is dropped with it, as the newer one does its work. While it
// runs, the animation is the view's direct child named `name` (callers and
// tests find it there); it goes once it ends.
//
// Main thread only.
#pragma once

#include <QString>
#include <QVariant>
#include <functional>

class QWidget;

namespace view_slide {
constexpr int kSlideMs = 300;

// Animates `property` of `view` ("geometry", "pos") to `end`, then calls
// `done` (when set).
void slide(QWidget* view, const char* property, const QVariant& end, const QString& name,
           std::function<void()> done);
}  // namespace view_slide

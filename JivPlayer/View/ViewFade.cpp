#include "View/ViewFade.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QLocale>
#include <cctype>
#include <optional>

#include "Main/MainController.h"
#include "platform/MainQueue.h"

namespace {

constexpr const char* kDurationKey = "RUDoraer.NSView.animateDuration";
constexpr qint64 kFadeStepMs = 50;
jv::rx::Scheduler* gScheduler = nullptr;

// The per-view countdown and fade, owned by the view.
class FadeState : public QObject {
 public:
  explicit FadeState(QWidget* view) : QObject(view) {
    setObjectName(QStringLiteral("RUDoraer.NSView.timer"));
  }
  ~FadeState() override {
    if (timer) timer->dispose();
    if (fade) fade->dispose();
  }
  std::optional<jv::rx::Disposable> timer;
  std::optional<jv::rx::Disposable> fade;
  double opacity = 1;
};

FadeState* stateOf(const QWidget* view, bool create) {
  auto* state = view->findChild<FadeState*>(QStringLiteral("RUDoraer.NSView.timer"),
                                            Qt::FindDirectChildrenOnly);
  if (!state && create) state = new FadeState(const_cast<QWidget*>(view));
  return state;
}

void setOpacity(QWidget* view, double opacity) {
  stateOf(view, true)->opacity = opacity;
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
  if (opacity >= 1) {
    if (effect) effect->setOpacity(1);
    return;
  }
  if (!effect) {
    effect = new QGraphicsOpacityEffect(view);
    view->setGraphicsEffect(effect);
  }
  effect->setOpacity(opacity);
}

// One step of the fade; the last one hides the view. A view deleted
// meanwhile is skipped.
void fadeStep(QPointer<QWidget> view, qint64 elapsed, double from) {
  if (!view) return;
  FadeState* state = stateOf(view, true);
  const double t = std::min(1.0, static_cast<double>(elapsed) / ViewFade::kFadeMs);
  setOpacity(view, from * (1 - t));
  if (t >= 1) {
    state->fade.reset();
    view->hide();
    return;
  }
  state->fade = ViewFade::scheduler().schedule(
      kFadeStepMs, [view, elapsed, from] { fadeStep(view, elapsed + kFadeStepMs, from); });
}

}  // namespace

void ViewFade::setScheduler(jv::rx::Scheduler* scheduler) { gScheduler = scheduler; }

jv::rx::Scheduler& ViewFade::scheduler() {
  return gScheduler ? *gScheduler : jv::rx::MainThreadScheduler::instance();
}

QString ViewFade::storedDuration(const QWidget* view) {
  const QVariant v = view->property(kDurationKey);
  return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

double ViewFade::disappearDuration(const QWidget* view) {
  const QVariant v = view->property(kDurationKey);
  if (v.typeId() != QMetaType::QString) return 2.0;
  const QByteArray text = v.toString().toLatin1();
  if (text.isEmpty() || std::isspace(static_cast<unsigned char>(text.front())) ||
      std::isspace(static_cast<unsigned char>(text.back())) || text.front() == '\0') {
    return 2.0;
  }
  // The C locale's conversion of the whole text.
  bool ok = false;
  const double value = QLocale::c().toDouble(QString::fromLatin1(text), &ok);
  return ok ? value : 2.0;
}

void ViewFade::setDisappearDuration(QWidget* view, double seconds) {
  // As the text of a double: 2.0, 0.0, 3.5.
  QString text = QString::number(seconds, 'g', 17);
  if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
    text += QStringLiteral(".0");
  view->setProperty(kDurationKey, text);
}

void ViewFade::show(QWidget* view) {
  FadeState* state = stateOf(view, true);
  if (state->fade) {
    state->fade->dispose();
    state->fade.reset();
  }
  setOpacity(view, 1);
  view->show();
  const double duration = disappearDuration(view);
  if (duration <= 0) return;
  if (state->timer) state->timer->dispose();
  QPointer<QWidget> guarded(view);
  state->timer = scheduler().schedule(static_cast<qint64>(duration * 1000), [guarded] {
    if (guarded) hideView(guarded);
  });
}

void ViewFade::hideView(QWidget* view) {
  FadeState* state = stateOf(view, true);
  if (state->fade) state->fade->dispose();
  const double from = state->opacity;
  QPointer<QWidget> guarded(view);
  state->fade =
      scheduler().schedule(kFadeStepMs, [guarded, from] { fadeStep(guarded, kFadeStepMs, from); });
  // The countdown ends when the fade starts, not when it ends.
  if (state->timer) state->timer->dispose();
  state->timer.reset();
}

bool ViewFade::hasTimer(const QWidget* view) {
  const FadeState* state = stateOf(view, false);
  return state && state->timer.has_value();
}

double ViewFade::opacity(const QWidget* view) {
  const FadeState* state = stateOf(view, false);
  return state ? state->opacity : 1.0;
}

bool isVisible(const QWidget* view) {
  if (view->isHidden()) return false;
  return !view->visibleRegion().isEmpty();
}

void sizeFitMessage(QLabel* field, const QString& message, std::function<void(QLabel*)> style) {
  QPointer<QLabel> guarded(field);
  jv::MainQueue::shared().async([guarded, message, style = std::move(style)] {
    if (!guarded) return;
    guarded->setText(message);
    MainWindowController* controller = mainController();
    QWidget* window = controller ? controller->window() : nullptr;
    if (!window) return;
    const QSize bound(window->width(), guarded->height());
    const QSize fitted = guarded->sizeHint().boundedTo(bound);
    guarded->resize(fitted.width() + 2, fitted.height() + 4);
    if (style) style(guarded);
  });
}

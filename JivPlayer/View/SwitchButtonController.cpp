/*
 * Turns a mouse press into a knob slide, and the end of that slide into a new track colour and,
 * where the stored value calls for it, a write through the injected environment. The press picks
 * turnOn() or turnOff() by the half it hits; both pass slide() a closure that holds the colour
 * change and the setting's update. The closure runs only when its animation reaches the end, so a
 * slide replaced midway neither recolours nor writes. Theme notifications reach the same track
 * colour by another path, without touching knob or setting.
 */
#include "View/SwitchButtonController.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "JVPlayerCore/OrbPlayerManager.h"
#include "JVTheme/ThemeColorManager.h"
#include "Main/DataStaticManager.h"

namespace {

// The engine keeps the text last written ("12.0" after an "on"), while the
// switch's values are the whole numbers 2 and 12: compare as numbers, so
// that a switch turned on can be turned off again.
bool holds(const QString& stored, double number) {
  // Text that is no number, such as the empty string, leaves ok false and matches neither side.
  // Exact equality is enough because 2 and 12 have exact double forms: "12.0" and "12" both match
  // 12.
  bool ok = false;
  const double value = stored.trimmed().toDouble(&ok);
  return ok && value == number;
}

QColor theme(int id) {
  return ThemeColorManager::color(static_cast<EnumUiObject>(id), static_cast<EnumShowState>(0));
}

// The knob: a round view in the knob colour.
class Knob : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(SwitchButtonController::knobColor());
    p.drawRoundedRect(QRectF(rect()), 8, 8);
  }
};

}  // namespace

// The lambdas look up the shared objects at call time, so building an environment does not touch
// them yet.
SwitchButtonController::Environment SwitchButtonController::defaultEnvironment() {
  return Environment{[](qint64 id) { return OrbPlayerManager::orbPlayerGetConfigShared(id); },
                     [](qint64 id, const QString& value) {
                       OrbPlayerManager::orbPlayerSetConfigShared(id, value);
                     },
                     [](const QString& button, const QString& attribution) {
                       DataStaticManager::shared().playAction(button, attribution);
                     }};
}

QColor SwitchButtonController::offColor() { return theme(61); }
QColor SwitchButtonController::borderColor() { return theme(62); }
QColor SwitchButtonController::knobColor() { return theme(63); }
QColor SwitchButtonController::onColor() { return theme(64); }

SwitchButtonController::SwitchButtonController(QWidget* parent, Environment environment)
    : QWidget(parent), env_(std::move(environment)), knob_(new Knob(this)) {
  setObjectName(QStringLiteral("SwitchButtonController"));
  knob_->setObjectName(QStringLiteral("switchTapView"));
  resize(36, 18);
  // A 16-wide knob at x 1 covers 1 to 17 and at x 19 covers 19 to 35, which leaves a margin of 1
  // at either end of the 36-wide track.
  knob_->setGeometry(QRect(kOffOrigin, QSize(kKnobSize, kKnobSize)));
  knob_->setAttribute(
      Qt::WA_TransparentForMouseEvents);  // clicks on the knob are clicks on the track
  // Gives track_ its first colour; until then it is a default, invalid QColor.
  themeChangedNotify();
  themeToken_ = jv::NotificationCenter::defaultCenter().addObserver(
      ThemeColorManager::themeChangedNotification,
      [this](const jv::Notification&) { themeChangedNotify(); });
}

SwitchButtonController::~SwitchButtonController() {
  // The observer captures this, so it has to be gone before the object is.
  jv::NotificationCenter::defaultCenter().removeObserver(themeToken_);
}

void SwitchButtonController::themeChangedNotify() {
  track_ = offColor();
  update();
  knob_->update();
}

void SwitchButtonController::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The pen is centred on the outline, so insetting by half its width keeps the whole border
  // inside the widget: an outline from 0.5 to 35.5 paints 0 to 36.
  const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(borderColor(), 1));
  p.setBrush(track_);
  p.drawRoundedRect(track, 9, 9);
}

void SwitchButtonController::mousePressEvent(QMouseEvent* event) {
  // The exact middle counts as off: at width 36, x 18 turns off and 18.5 turns on.
  if (event->position().x() > width() / 2.0) {
    turnOn();
  } else {
    turnOff();
  }
  event->accept();
}

// Starts from the knob's present position, so reversing midway shows no jump. Stopping an
// unfinished animation does not emit finished(), which is what drops the earlier completion.
void SwitchButtonController::slide(QPoint to, std::function<void()> completion) {
  if (animation_) {
    animation_->stop();
    animation_->deleteLater();
  }
  auto* animation = new QVariantAnimation(this);
  animation->setStartValue(QPointF(knob_->pos()));
  animation->setEndValue(QPointF(to));
  animation->setDuration(100);
  connect(animation, &QVariantAnimation::valueChanged, knob_,
          [knob = knob_](const QVariant& value) { knob->move(value.toPointF().toPoint()); });
  connect(animation, &QVariantAnimation::finished, this,
          [this, animation, to, completion = std::move(completion)] {
            knob_->move(to);
            completion();
            // Clears the pointer only if it still names this animation, in case the completion
            // started another slide. Deletion is deferred because this runs inside the animation's
            // own signal.
            if (animation_ == animation) animation_ = nullptr;
            animation->deleteLater();
          });
  animation_ = animation;
  animation->start();
}

void SwitchButtonController::turnOn() {
  slide(kOnOrigin, [this] {
    track_ = onColor();
    update();
    // Read on arrival rather than at the press, so a value changed during the slide is the one
    // compared.
    if (holds(env_.getConfig(kSurroundConfig), 2)) {
      env_.setConfig(kSurroundConfig, QStringLiteral("12.0"));
      env_.recordClick(QStringLiteral("surround_sound"),
                       QStringLiteral("wyv_player_setting_click"));
    }
  });
}

void SwitchButtonController::turnOff() {
  slide(kOffOrigin, [this] {
    track_ = offColor();
    update();
    if (holds(env_.getConfig(kSurroundConfig), 12))
      env_.setConfig(kSurroundConfig, QStringLiteral("2.0"));
  });
}

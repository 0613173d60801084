// The surround-sound switch of the audio settings: a pill-shaped track with
// a round knob. A click sets the side clicked (right half on, left half off;
// it does not toggle); the knob slides there in 0.1 s and, when it arrives,
// the track takes its colour and the engine's surround setting (config 425)
// follows: on turns 2 into "12.0" and records the "surround_sound" click,
// off turns 12 into "2.0" (values compared as numbers: the engine keeps the
// text written, "12.0"). Any other stored value is left alone, so a
// repeated click only re-runs the slide. The switch keeps no flag of its
// own: its state is where the knob stands and what the engine holds.
//
// A theme change repaints the track in its off colour whatever the knob's
// side (the switch is set again by the audio panel's next reset or click).
#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>

#include "platform/NotificationCenter.h"

class SwitchButtonController : public QWidget {
 public:
  // What the switch talks to; by default the shared player core and the
  // usage statistics.
  struct Environment {
    std::function<QString(qint64)> getConfig;
    std::function<void(qint64, const QString&)> setConfig;
    std::function<void(const QString& button, const QString& attribution)> recordClick;
  };
  static Environment defaultEnvironment();

  static constexpr qint64 kSurroundConfig = 425;
  static constexpr int kKnobSize = 16;
  static constexpr QPoint kOffOrigin{1, 1};
  static constexpr QPoint kOnOrigin{19, 1};

  explicit SwitchButtonController(QWidget* parent = nullptr,
                                  Environment environment = defaultEnvironment());
  ~SwitchButtonController() override;

  QWidget* switchTapView() const { return knob_; }
  QColor trackColor() const { return track_; }
  // The running slide, for tests that jump it to its end.
  QVariantAnimation* animation() const { return animation_; }

  void turnOn();
  void turnOff();

  // Theme colours 61 (track off), 62 (border), 63 (knob), 64 (track on).
  static QColor offColor();
  static QColor borderColor();
  static QColor knobColor();
  static QColor onColor();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void slide(QPoint to, std::function<void()> completion);
  void themeChangedNotify();

  Environment env_;
  QWidget* knob_;
  QColor track_;
  QPointer<QVariantAnimation> animation_;
  jv::NotificationCenter::Token themeToken_ = 0;
};

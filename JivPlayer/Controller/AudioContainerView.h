// The panel over the player view while a file without picture plays: the
// themed artwork, a small looping animation on its lower right corner that
// runs while playing, and the file name on one 22-point line below.
//
// 640 x 282 points, centred in its parent: 32 above the 180 x 180 artwork,
// 16 between it and the title, 22 for the title, 32 below.
//
// Main thread only.
#pragma once

#include <QImage>
#include <QLabel>
#include <QWidget>
#include <memory>

#include "platform/NotificationCenter.h"
#include "platform/reactive/Scheduler.h"

namespace rlottie {
class Animation;
}

class AudioContainerView : public QWidget {
 public:
  // `scheduler` paces the animation's frames.
  AudioContainerView(jv::rx::Scheduler& scheduler, QWidget* parent);
  ~AudioContainerView() override;

  // Builds the layout; the view then follows its parent's size.
  void setupViews();
  // Shows `name`; the size is not shown.
  void loadDataWithName(const QString& name, qint64 size);
  void applyTheme();
  // Runs the animation in a loop, or stops it where it is.
  void setAnimationPlaying(bool playing);
  bool isAnimationPlaying() const { return playing_; }
  // The frame the animation shows now.
  int currentFrame() const { return frame_; }

  static constexpr QSize kSize{640, 282};

  QLabel* iconImageView;
  QLabel* titleLabel;
  QLabel* audioAnimation;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void drawFrame();
  void scheduleNext();
  void centre();

  jv::rx::Scheduler& scheduler_;
  std::unique_ptr<rlottie::Animation> animation_;
  int frame_ = 0;
  bool playing_ = false;
  jv::rx::Disposable next_;
  jv::NotificationCenter::Token themeToken_ = 0;
};

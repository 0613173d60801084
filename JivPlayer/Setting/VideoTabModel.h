// What the settings panel's video tab decides: the five picture values and
// where they go, the picture ratio with the window fitted to it, quarter
// turns with the window reshaped, mirroring, and the ratio put back after a
// renderer switch. The tab's widgets show this state and forward the user's
// actions.
//
// Engine configs: 41 (rotation code), 46 (mirror code), 204 (displayed
// ratio), 104 (speed in percent, read). The ratio and the rotation belong
// to the settings store (SettingService), which recomputes and announces the
// displayed ratio.
//
// Window geometry is in the window system's top-left coordinates: "keeps
// its top-right corner" is (right - w, top, w, h).
//
// Main thread only.
#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "platform/orbplayer/OrbPlayerTypes.h"

class VideoTabModel {
 public:
  // The mirror state (names as the statistics and the menu know them).
  enum class Flip { none = 0, horizonal = 1, vertical = 2, hovizonal_vertical = 3 };

  struct Hooks {
    std::function<QString(qint64 id)> getConfig;
    std::function<int(qint64 id, const QString& value)> setConfig;
    // Statistics: one name with the attribution "wyv_player_setting_click".
    std::function<void(const QString& name)> count;
    // The open video's own display ratio (0 without a picture) and size.
    std::function<double()> videoAspectRatio;
    std::function<int()> videoWidth;
    std::function<int()> videoHeight;
    // The stored picture value of a type, and storing one (which also
    // tells the engine).
    std::function<double(VideoEqualizerType type)> equalizerValue;
    std::function<void(double value, VideoEqualizerType type)> setEqualizerValue;
    // The main window: its frame (empty without a window), its new frame
    // (displayed, animated), its resize aspect ratio, full screen, and the
    // main screen's visible area (none without a screen).
    std::function<QRectF()> windowFrame;
    std::function<void(const QRectF& frame)> setWindowFrame;
    std::function<void(const QSizeF& ratio)> setResizeAspectRatio;
    std::function<bool()> isFullScreen;
    std::function<std::optional<QRectF>()> screenVisibleArea;
  };

  struct Picture {
    VideoEqualizerType type;
    const char* statisticsName;
    const char* titleKey;
  };
  // In the order the sliders are listed: brightness, contrast, saturation,
  // hue, gamma.
  static const Picture kPictures[5];
  static constexpr int kRatioCount = 9;
  // The pop-up's titles; entry 0 is the video's own ratio.
  static const QStringList& ratioTitles();
  static constexpr double kMinWidth = 600;
  static constexpr double kMinHeight = 235;

  // Hooks left empty use the player: the shared engine, the settings
  // store, the statistics and no window.
  explicit VideoTabModel(Hooks hooks = {});

  // The five values, read from the settings store at creation.
  double picture(VideoEqualizerType type) const;
  // A slider's value changed: kept, stored (the engine gets
  // (value - 0.5) * 200) and counted under the picture's name.
  void setPicture(VideoEqualizerType type, double value);

  // The pop-up's selection; none before the first choice.
  std::optional<int> selectedRatio;
  // The ratio number of an entry (entry 0: the video's own ratio now);
  // none outside the list.
  std::optional<double> ratioNumber(int index) const;
  // The entry's ratio of the upright picture, what the store keeps and the
  // turns start from. The fixed entries name it; the video's own ratio is
  // read as the engine shows the picture, after the turn in force, so under
  // a quarter turn it is turned back.
  std::optional<double> uprightRatio(int index) const;
  // An entry chosen: the store's ratio, the engine's displayed ratio, the
  // window fitted, "aspectRatio" counted. Outside the list nothing happens.
  void changeRatio(int index);
  void fitWindowToRatio();

  // A rotate button: the turn (which may do nothing) and "rotate" counted.
  void turnLeftOrTurnRight(bool right);
  // A quarter turn, -90 or +90.
  void rotate(int delta);
  // The engine's code for a rotation in degrees: 0 "0", 90 "2", 180 "3",
  // 270 "1".
  static QString rotationCode(int degrees);

  Flip filpDirection = Flip::none;
  // kind 1 left-right, 2 top-bottom; anything else does nothing.
  void flip(int kind);

  // The reset button (the sliders animate back by themselves).
  void resetCounted();

  // Rotation and ratio apply to a flat picture only.
  bool rotationAndRatioEnabled() const;

  // A renderer switch ended: the entry to choose again, when exactly one
  // entry lies within 0.1 of the store's ratio and the speed is sane.
  std::optional<int> ratioAfterRendererSwitch() const;

  // The slider value as the tab's labels show it: the picture value the
  // engine gets, (x - 0.5) x 200 rounded, for x in 0...1 (-100...+100);
  // else 0. (A -10...+10 scale beside values that run to 100 read as a
  // number cut short.)
  static int equalizerTransform(std::optional<double> value);

 private:
  void fitTo(double width, double height);

  Hooks hooks_;
  double pictures_[7] = {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
};

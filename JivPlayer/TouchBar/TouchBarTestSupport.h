// A fake main window for the Touch Bar's tests: state to set, and every
// call it receives noted as a line.
#pragma once

#include <QStringList>

#include "TouchBar/TouchBarWindow.h"

// Operations append a line to calls in the order they arrive, so a test can compare the whole
// sequence. The state queries leave no line, and trace output goes to its own list so that it does
// not disturb that comparison.
class FakeTouchBarWindow : public TouchBarWindow {
 public:
  qint64 state = 0;
  bool gif = false;
  bool fullScreen = false;
  double volume = 50;
  bool muted = false;
  QStringList calls;
  QStringList traces;

  qint64 playState() const override { return state; }
  bool isGifMode() const override { return gif; }
  bool getIsFullScreen() const override { return fullScreen; }
  void clickPlay() override { calls << QStringLiteral("clickPlay"); }
  void clickEnterFullScreen() override { calls << QStringLiteral("clickEnterFullScreen"); }
  void clickSettingAction() override { calls << QStringLiteral("clickSettingAction"); }
  void clickOpenLocalFolderAction() override {
    calls << QStringLiteral("clickOpenLocalFolderAction");
  }
  void clickCloseAction() override { calls << QStringLiteral("clickCloseAction"); }
  // The step is written in milliseconds, for example "keyPressPlayForward back 5000".
  void keyPressPlayForward(bool forward, qint64 stepMs) override {
    calls << QStringLiteral("keyPressPlayForward %1 %2")
                 .arg(forward ? "forward" : "back")
                 .arg(stepMs);
  }
  void keyPressAdjustProgressUp() override { calls << QStringLiteral("keyPressAdjustProgressUp"); }
  void playNextFile(bool next) override {
    calls << QStringLiteral("playNextFile %1").arg(next ? "next" : "last");
  }
  void doExpandHistory() override { calls << QStringLiteral("doExpandHistory"); }
  // The default number format drops trailing zeros, so 42.0 is noted as 42.
  void moveProgressBarByTouchBar(int phase, double value) override {
    calls << QStringLiteral("moveProgressBarByTouchBar %1 %2").arg(phase).arg(value);
  }
  double getCurrentVolume() const override { return volume; }
  // Also stores the level, so a later getCurrentVolume returns it; the line has one fixed decimal,
  // 80 giving "80.0".
  void setCurrentVolume(double v) override {
    volume = v;
    calls << QStringLiteral("setCurrentVolume %1").arg(v, 0, 'f', 1);
  }
  bool getVoiceMuteState() const override { return muted; }
  // Really flips the flag, so that a speaker refresh afterwards sees the new mute state.
  void updateVoiceMute() override {
    muted = !muted;
    calls << QStringLiteral("updateVoiceMute");
  }
  void trace(const QString& line) override { traces << line; }
};

// The rules of the control bar's pop-up lists (resolution, speed, window
// size, cast devices) and of the toast's frame.
//
// A pop-up is open exactly while it is shown as a child of the main window.
// It closes when its button is pressed again, when a row is chosen or when
// it stops being the active window (a click elsewhere, or Escape); while
// one is open the control bar stays visible.
//
// Frames here are screen or window rectangles with y growing downwards.
// Widget-free; main thread only.
#pragma once

#include <QRect>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "Popups/PopupItems.h"

namespace popup {

constexpr int kListWidth = 100;
constexpr int kRowHeight = 32;
// How far left of its button's centre a list's left edge lies.
constexpr int kClarityOffset = 72;
constexpr int kSpeedOffset = 50;

// The speed the engine's speed text (config 104, a percentage) stands for,
// or 0 when it does not parse.
double currentSpeed(const QString& configText);
// The engine's speed text of a speed: "50", "100", "125", "150", "200", "300".
QString speedConfigText(VideoSpeedType type);

// The six speed rows, 3.0x on top; exactly the row of the engine's speed is
// selected (none when the text is none of the six); picking one calls
// `pick` with its speed.
std::vector<std::unique_ptr<VideoSpeedEvent>> speedRows(
    const QString& speedConfigText, bool isLocalVideo,
    const std::function<void(VideoSpeedType)>& pick);

// What choosing a speed does, in this order: the speed report, the
// engine's speed (config 104), the setting report, the menu's speed marks
// and the button's title.
struct SpeedChoicePorts {
  std::function<void(double speed)> reportSpeedClick;
  std::function<void(const QString& configText)> setEngineSpeed;
  std::function<void()> reportSettingClick;
  std::function<void()> checkSpeedMenuItemState;
  std::function<void(const QString& title)> setButtonTitle;
};
void chooseSpeed(VideoSpeedType type, const SpeedChoicePorts& ports);

// The resolution or speed list: `offset` left of the button's centre,
// standing on the top edge of the control bar in use.
QRect listFrame(const QRect& buttonOnScreen, const QRect& barOnScreen, int rowCount, int offset);

enum class Kind { clarity, speed, castDevices, windowSize };
// What closing a list restores on its button.
struct CloseSteps {
  bool resetButton;   // not highlighted, its title again in colour 67
  bool borderColour;  // the button layer's border in colour 67
};
CloseSteps closeSteps(Kind kind);

// The toast's frame for a text of `textWidth` x `textHeight` over `view`
// (in the window's content, y down): 46 wider and 10 higher than the text,
// its right part 60 right of the view's centre, standing on the view's top.
QRectF toastFrame(const QRectF& view, double textWidth, double textHeight);

}  // namespace popup

// The cast-device list as the main window sees it.
class CastDeviceList {
 public:
  virtual ~CastDeviceList() = default;
  virtual void setPlayUrl(const QString& url, bool isLocal) = 0;
  // Devices found so far: the maker's TV application and the others.
  virtual bool hasDevices() const = 0;
  virtual void researchDevices() = 0;
};

namespace popup {
// Opening the cast list: the play address goes to it, and a search starts
// only when no device was found yet.
void prepareCastList(CastDeviceList& list, const QString& url, bool isLocal);
}  // namespace popup

/*
 * Works out the rows, frames and closing steps of the pop-ups and runs the actions behind a
 * choice. Speeds cross to the engine as percentage texts, so currentSpeed() and speedConfigText()
 * are each other's inverse for the six speeds. Nothing is stored here: results are returned or
 * handed to the caller's ports and list.
 */
#include "Popups/PopupLists.h"

#include <cmath>

namespace popup {

double currentSpeed(const QString& configText) {
  bool ok = false;
  const float value = configText.trimmed().toFloat(&ok);
  // "125" becomes 1.25; the 0 for unreadable text equals no row's speed, so speedRows() then
  // selects nothing.
  return ok ? double(value / 100.0f) : 0.0;
}

QString speedConfigText(VideoSpeedType type) {
  return QString::number(std::lround(speedOf(type) * 100));
}

std::vector<std::unique_ptr<VideoSpeedEvent>> speedRows(
    const QString& speedText, bool isLocalVideo, const std::function<void(VideoSpeedType)>& pick) {
  const double current = currentSpeed(speedText);
  std::vector<std::unique_ptr<VideoSpeedEvent>> rows;
  for (VideoSpeedType type : {VideoSpeedType::x300, VideoSpeedType::x200, VideoSpeedType::x150,
                              VideoSpeedType::x125, VideoSpeedType::x100, VideoSpeedType::x050}) {
    auto row = std::make_unique<VideoSpeedEvent>(type, isLocalVideo);
    // Single precision, as the engine's text was read.
    row->isSelected = float(current) == float(speedOf(type));
    // The closure holds its own copy of `pick`, so the rows may outlive the argument.
    row->mouseDownHandler = [pick, type] {
      if (pick) pick(type);
    };
    rows.push_back(std::move(row));
  }
  return rows;
}

void chooseSpeed(VideoSpeedType type, const SpeedChoicePorts& ports) {
  const double v = speedOf(type);
  // Ports are checked one by one, so an unset one is skipped and the rest still run.
  if (ports.reportSpeedClick) ports.reportSpeedClick(v);
  if (ports.setEngineSpeed) ports.setEngineSpeed(speedConfigText(type));
  if (ports.reportSettingClick) ports.reportSettingClick();
  if (ports.checkSpeedMenuItemState) ports.checkSpeedMenuItemState();
  if (ports.setButtonTitle) ports.setButtonTitle(labelOf(type));
}

QRect listFrame(const QRect& button, const QRect& bar, int rowCount, int offset) {
  const int height = kRowHeight * rowCount;
  const double x = button.x() + 0.5 * button.width() - offset;
  // floor rounds to the left on negative coordinates too: -10.5 gives -11, where a bare cast would
  // give -10.
  return QRect(int(std::floor(x)), bar.y() - height, kListWidth, height);
}

CloseSteps closeSteps(Kind kind) {
  switch (kind) {
    case Kind::clarity:
    case Kind::speed:
      return {true, false};
    case Kind::castDevices:
      return {true, true};
    case Kind::windowSize:
      return {false, false};
  }
  return {false, false};
}

QRectF toastFrame(const QRectF& view, double textWidth, double textHeight) {
  const double w = textWidth + 46;
  const double h = textHeight + 10;
  // The right edge ends up at the centre + 60 whatever the text's width, so a longer text grows to
  // the left.
  const float x = float(view.center().x()) + 60.0f - float(w);
  const float top = float(view.top()) - float(h);
  return QRectF(x, top, w, h);
}

void prepareCastList(CastDeviceList& list, const QString& url, bool isLocal) {
  // The address goes first, so that it is already set when a search starts.
  list.setPlayUrl(url, isLocal);
  if (!list.hasDevices()) list.researchDevices();
}

}  // namespace popup

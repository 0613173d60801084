// The items of the main window's pop-up lists (resolutions, speeds, window
// sizes, cast devices): view models of one row each.
#pragma once

#include <QImage>
#include <QString>
#include <functional>
#include <optional>

using ItemAction = std::function<void()>;

class PrivilegeEvent {
 public:
  virtual ~PrivilegeEvent() = default;
  virtual QString displayName() const = 0;
  virtual std::optional<QImage> displayImg() const = 0;
  bool isSelected = false;
  ItemAction mouseDownHandler;
  ItemAction mouseEnteredHandler;
  ItemAction mouseExitedHandler;
};

enum class VideoSpeedType { x050, x100, x125, x150, x200, x300 };
double speedOf(VideoSpeedType type);
QString labelOf(VideoSpeedType type);
// The type of exactly that speed; x100 for any other.
VideoSpeedType videoSpeedTypeFromSpeed(double speed);

enum class WindowSizeType { defaultSize, longSide, width };
QString rawValueOf(WindowSizeType type);
QString localizationKeyOf(WindowSizeType type);
std::optional<WindowSizeType> windowSizeTypeFromRaw(const QString& raw);

class ClarityEvent : public PrivilegeEvent {
 public:
  ClarityEvent(QString clarity, std::optional<QString> iconUrl = std::nullopt);
  QString clarity;
  QString iconUrl;
  QString displayName() const override { return clarity; }
  // Loaded from the URL at each read; none when it is no valid local or
  // file URL or the image does not load.
  std::optional<QImage> displayImg() const override;
};

class VideoSpeedEvent : public PrivilegeEvent {
 public:
  VideoSpeedEvent(VideoSpeedType videoSpeed, bool isLocalVideo)
      : videoSpeed(videoSpeed), isLocalVideo(isLocalVideo) {}
  VideoSpeedType videoSpeed;
  bool isLocalVideo;
  QString displayName() const override { return labelOf(videoSpeed); }
  std::optional<QImage> displayImg() const override { return std::nullopt; }
};

class WindowSizeEvent : public PrivilegeEvent {
 public:
  WindowSizeEvent(WindowSizeType type, const std::function<QString(const QString&)>& localized);
  QString name;
  WindowSizeType type;
  QString displayName() const override { return name; }
  std::optional<QImage> displayImg() const override { return std::nullopt; }
};

struct CastDevice {
  QString friendlyName;
};

class CastDeviceEvent : public PrivilegeEvent {
 public:
  explicit CastDeviceEvent(std::optional<CastDevice> device)
      : device(std::move(device)), name(this->device ? this->device->friendlyName : QString()) {}
  std::optional<CastDevice> device;
  QString name;
  QString displayName() const override { return name; }
  std::optional<QImage> displayImg() const override { return std::nullopt; }
};

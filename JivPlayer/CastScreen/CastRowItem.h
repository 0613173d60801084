// The rows of the cast lists (the device list and the enhanced-cast panel):
// one model per row, shared by reference between the list and the cell
// that shows it.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/dlna/QJUpnpDevice.h"

// Kind of a TV-application row.
enum class DeviceStatu : qint32 {
  unkown = 0,  // no TV application found: an invitation to install it
  normal = 1,  // a TV application found now
  astray = 2,  // a TV application used before that is not found now
};
std::optional<DeviceStatu> deviceStatuFromRaw(qint32 raw);

// State of an enhanced-cast row.
enum class TrengthenType { none, tips, cloud, install, open, uncollection };

class CastBaseItem {
 public:
  virtual ~CastBaseItem() = default;

  std::function<void()> mouseDownHandler;
  std::function<void()> customDownHandler;
  double rowHeight = 40;
  bool isSelected = false;
  std::optional<QString> reuseId;
  std::optional<QString> nib;
  QString title;
  QString describe;
};

class CastRowItem : public CastBaseItem {
 public:
  double progress = 6.34;
  bool showLastUsing = true;
  bool isError = false;
  bool isNothing = false;
  bool showInstallationTutorialButton = false;
  bool enableClickCellEvent = true;
  QString friendlyName;
  QJUpnpDevicePtr deviceInfo;
  TrengthenType trengthenType = TrengthenType::none;
  DeviceStatu qjtvType = DeviceStatu::unkown;

  // The row's device is the renderer last cast to (by its identity).
  bool isLastCastDevice() const;
  // The same for the maker's TV application.
  bool isLastCastQJDevice() const;
};

using CastRowItemPtr = std::shared_ptr<CastRowItem>;

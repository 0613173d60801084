// The bars shown inside Touch Bar popovers.
//
// PopoverVolumeSliderTouchBar is the volume item's popover: a slider from 0
// to 100 whose label reads the level with a percent sign, and a speaker
// image at its left end that switches mute. Dragging sets the window's
// volume; the window's own volume changes move the slider (through the main
// bar's volume update) and refresh the speaker, leaving the label as the
// popover last set it.
//
// PopoverProgressSliderTouchBar holds one progress slider that scrubs
// through the window, only for a change made by one direct touch (a
// keyboard or accessibility change carries no touch and is ignored).
#pragma once

#include <QStringList>
#include <memory>
#include <optional>

#include "TouchBar/TouchBarItem.h"
#include "TouchBar/TouchBarWindow.h"

class PopoverVolumeSliderTouchBar {
 public:
  PopoverVolumeSliderTouchBar();

  TouchBarWindow* mainController = nullptr;
  std::shared_ptr<TouchBarItem> sliderItem;
  QStringList defaultItemIdentifiers;

  std::shared_ptr<TouchBarItem> makeItemForIdentifier(const QString& identifier);
  // The bar's item for the identifier, made when first asked for.
  std::shared_ptr<TouchBarItem> itemForIdentifier(const QString& identifier);

  // The slider's action, after the view has set its value.
  void sliderValueChanged(TouchBarItem* sender);
  void clickVolumeMute();
  void updateMuteAccessory();
};

class PopoverProgressSliderTouchBar {
 public:
  PopoverProgressSliderTouchBar();

  TouchBarWindow* mainController = nullptr;
  QStringList defaultItemIdentifiers;

  std::shared_ptr<TouchBarItem> makeItemForIdentifier(const QString& identifier);
  // `touch`: the event the change comes from (none without a touch).
  void sliderProgressValueChanged(TouchBarItem* sender,
                                  const std::optional<TouchbarSlider::TouchEvent>& touch);
};

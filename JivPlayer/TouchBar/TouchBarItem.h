// One item of the Touch Bar model, of the kinds the bar holds: an image or
// text button, a slider (the progress slider or a popover's slider), a
// popover that opens a bar of its own, and a time label. Views show an item
// from these fields and call its action; the model changes the fields.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "TouchBar/TouchbarSlider.h"

class PopoverVolumeSliderTouchBar;

struct TouchBarItem {
  enum class Kind { imageButton, textButton, slider, sliderItem, popover, label };

  QString identifier;
  Kind kind = Kind::textButton;
  QString customizationLabel;  // from the language tables
  QString title;
  QString image;  // a system template name or "theme:<number>"
  bool enabled = true;
  std::function<void()> action;

  // slider: the progress slider.
  std::shared_ptr<TouchbarSlider> slider;

  // sliderItem: a popover's slider, 0 to 100, with a label and an image at
  // its left end that has its own action.
  int integerValue = 0;
  double minValue = 0, maxValue = 100, altIncrement = 1;
  QString label;
  QString minimumValueAccessoryImage;
  std::function<void()> minimumValueAccessoryAction;

  // popover: what the collapsed item shows and the bar it opens.
  QString collapsedRepresentationImage;
  QString collapsedRepresentationLabel;
  bool showsCloseButton = false;
  std::shared_ptr<PopoverVolumeSliderTouchBar> popoverTouchBar;

  // label: its text and the width constraints installed on it (each a
  // shared constant, so the bar can keep a non-owning reference to one).
  QString text;
  std::vector<std::shared_ptr<double>> widthConstraints;
  int redisplays = 0;
};

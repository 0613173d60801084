/*
 * Builds the slider items shown inside the volume and progress popovers and passes their changes
 * on to the window through mainController. That pointer has to be set before an item is made,
 * since the starting level and the enabled state are read at that moment. The volume popover keeps
 * its slider, so later updates reach the same item the view shows; the progress popover makes a
 * new one at each request.
 */
#include "TouchBar/TouchBarPopovers.h"

#include "JVBasicService/LocalizableManager.h"
#include "TouchBar/TouchBarIdentifiers.h"

namespace {

QString L(const char* key) { return LocalizableManager::string(QString::fromLatin1(key)); }

}  // namespace

PopoverVolumeSliderTouchBar::PopoverVolumeSliderTouchBar()
    : defaultItemIdentifiers{touchbar::kVolumeSlider} {}

// Each successful call replaces sliderItem, so a view holding an earlier slider would no longer
// get updates; itemForIdentifier avoids that.
std::shared_ptr<TouchBarItem> PopoverVolumeSliderTouchBar::makeItemForIdentifier(
    const QString& identifier) {
  if (identifier != touchbar::kVolumeSlider) return nullptr;
  auto item = std::make_shared<TouchBarItem>();
  sliderItem = item;
  item->identifier = identifier;
  item->kind = TouchBarItem::Kind::sliderItem;
  item->minValue = 0;
  item->maxValue = 100;
  item->altIncrement = 2;
  // The fraction is dropped, so a volume of 35.9 shows as 35%; without a window the slider starts
  // at 0.
  const int volume = mainController ? static_cast<int>(mainController->getCurrentVolume()) : 0;
  item->integerValue = volume;
  item->label = QStringLiteral("%1%").arg(volume);
  item->minimumValueAccessoryImage = touchbar::kImageVolumeMedium;
  // Both callbacks capture this popover, so it has to outlive any use of the item.
  item->minimumValueAccessoryAction = [this] { clickVolumeMute(); };
  item->customizationLabel = L("touchbar_volume_slider");
  // A plain pointer, because the action is stored in the item itself: a shared one would make the
  // item own itself and never be freed.
  TouchBarItem* raw = item.get();
  item->action = [this, raw] { sliderValueChanged(raw); };
  return item;
}

std::shared_ptr<TouchBarItem> PopoverVolumeSliderTouchBar::itemForIdentifier(
    const QString& identifier) {
  if (sliderItem && sliderItem->identifier == identifier) return sliderItem;
  return makeItemForIdentifier(identifier);
}

void PopoverVolumeSliderTouchBar::sliderValueChanged(TouchBarItem* sender) {
  if (!sender || sender->kind != TouchBarItem::Kind::sliderItem) return;
  const int v = sender->integerValue;
  sender->label = QStringLiteral("%1%").arg(v);
  if (mainController) mainController->setCurrentVolume(static_cast<double>(v));
}

void PopoverVolumeSliderTouchBar::clickVolumeMute() {
  if (mainController) mainController->updateVoiceMute();
}

// Does nothing until the slider has been made; without a window it counts as not muted.
void PopoverVolumeSliderTouchBar::updateMuteAccessory() {
  if (!sliderItem) return;
  const bool muted = mainController && mainController->getVoiceMuteState();
  sliderItem->minimumValueAccessoryImage =
      muted ? touchbar::kImageVolumeMute : touchbar::kImageVolumeMedium;
  sliderItem->minimumValueAccessoryAction = [this] { clickVolumeMute(); };
}

// ---------------------------------------------------------------------------

PopoverProgressSliderTouchBar::PopoverProgressSliderTouchBar()
    : defaultItemIdentifiers{touchbar::kProgressSlider} {}

std::shared_ptr<TouchBarItem> PopoverProgressSliderTouchBar::makeItemForIdentifier(
    const QString& identifier) {
  if (identifier != touchbar::kProgressSlider) return nullptr;
  auto item = std::make_shared<TouchBarItem>();
  item->identifier = identifier;
  item->kind = TouchBarItem::Kind::sliderItem;
  item->minValue = 0;
  item->maxValue = 100;
  item->altIncrement = 1;
  item->customizationLabel = L("touchbar_progress_slider");
  // True for states 2 to 5, so a paused media (3) can be scrubbed while ready (0) and closing (6)
  // cannot.
  const bool open = mainController && touchBarMediaOpen(mainController->playState());
  item->enabled = open;
  if (!open) item->integerValue = 0;
  return item;
}

void PopoverProgressSliderTouchBar::sliderProgressValueChanged(
    TouchBarItem* sender, const std::optional<TouchbarSlider::TouchEvent>& touch) {
  if (!sender || sender->kind != TouchBarItem::Kind::sliderItem) return;
  const int v = sender->integerValue;
  // A seek needs exactly one touch: phases {2} passes, while {2, 2} and a missing touch are
  // dropped.
  if (!touch || touch->phases.size() != 1) return;
  if (!mainController) return;
  mainController->trace(
      QStringLiteral("sliderProgressValueChanged phasetype = %1").arg(touch->phases[0]));
  mainController->moveProgressBarByTouchBar(touch->phases[0], static_cast<double>(v));
}

/*
 * Builds the Touch Bar model, turns its presses and slider moves into calls on the main window,
 * and carries player state back into the items. The bar is made on first use and makes each item
 * when it is first looked up, then keeps it, so later updates change the same object that the
 * views hold. Updates do nothing until the bar exists, and several also need it to be visible.
 * After a change, notify tells the view to redraw.
 */
#include "TouchBar/TouchBarManager.h"

#include <QFont>
#include <QFontMetricsF>
#include <cmath>
#include <limits>

#include "JVBasicService/LocalizableManager.h"
#include "Main/ShellNotifications.h"
#include "TouchBar/TouchBarIdentifiers.h"
#include "platform/NotificationCenter.h"
#include "JVPlayerCore/PlayerContext.h"

namespace {

QString L(const char* key) { return LocalizableManager::string(QString::fromLatin1(key)); }

}  // namespace

// ---- Bar --------------------------------------------------------------------

QStringList TouchBar::shownIdentifiers() const {
  // The escape replacement comes first if one is set, then the bar's own items, and the volume
  // button last, whatever the list holds.
  QStringList shown;
  if (escapeKeyReplacementItemIdentifier) shown << *escapeKeyReplacementItemIdentifier;
  shown << itemIdentifiers << touchbar::kVolumeButton;
  return shown;
}

// Gives an item only if it is currently shown, and the same object on each call. A null result is
// not kept, so an identifier without an item is tried again next time.
std::shared_ptr<TouchBarItem> TouchBar::itemForIdentifier(const QString& identifier) {
  if (!shownIdentifiers().contains(identifier)) return nullptr;
  auto it = made_.find(identifier);
  if (it != made_.end()) return it->second;
  std::shared_ptr<TouchBarItem> item = makeItem ? makeItem(identifier) : nullptr;
  if (item) made_[identifier] = item;
  return item;
}

// ---- Manager ----------------------------------------------------------------

TouchBarManager::TouchBarManager(TouchBarWindow& window) : window_(window) {}

void TouchBarManager::notify() {
  if (changed) changed();
}

// Calls after the first return the same bar, with the items it has made so far.
std::shared_ptr<TouchBar> TouchBarManager::touchBar() {
  if (!bar_) bar_ = makeTouchBar();
  return bar_;
}

std::shared_ptr<TouchBar> TouchBarManager::makeTouchBar() {
  auto bar = std::make_shared<TouchBar>();
  // The bar calls back into this manager, so no item may be made through it once the manager is
  // gone.
  bar->makeItem = [this](const QString& identifier) { return makeItemForIdentifier(identifier); };
  bar->customizationIdentifier = touchbar::kBar;
  bar->defaultItemIdentifiers = touchbar::defaultItemIdentifiers();
  bar->customizationAllowedItemIdentifiers = touchbar::customizationAllowedItemIdentifiers();
  bar->itemIdentifiers = bar->defaultItemIdentifiers;
  return bar;
}

// Makes a complete item from the window's state at this moment; the title, image and enabled state
// are not bound to the player and change only through the update methods. An unknown identifier
// gives null.
std::shared_ptr<TouchBarItem> TouchBarManager::makeItemForIdentifier(const QString& id) {
  using K = TouchBarItem::Kind;
  namespace t = touchbar;
  const qint64 state = window_.playState();
  // Two states count as playing, and both make the play button offer pause.
  const bool playing =
      state == PlayerContext::State::playing || state == PlayerContext::State::play;
  auto item = std::make_shared<TouchBarItem>();
  item->identifier = id;
  // This helper and the two below fill in the one item made above and return it, so exactly one of
  // them may be used per call.
  auto imageButton = [&](const QString& label, const QString& image, std::function<void()> action) {
    item->kind = K::imageButton;
    item->customizationLabel = label;
    item->image = image;
    item->action = std::move(action);
    return item;
  };
  auto textButton = [&](const QString& title, std::function<void()> action) {
    item->kind = K::textButton;
    item->customizationLabel = title;
    item->title = title;
    item->action = std::move(action);
    return item;
  };
  auto timeLabel = [&](const QString& label) {
    item->kind = K::label;
    item->customizationLabel = label;
    item->text = QStringLiteral("00:00:00");
    // Keeps the label in the manager's own list too, because updateTouchBarLayout goes through
    // that list to set the widths.
    touchBarTimeLabels.push_back(item);
    return item;
  };
  if (id == t::kOpenFileButton)
    return imageButton(L("touchbar_open_file"), t::kImageFolder, [this] { clickOpenFileButton(); });
  if (id == t::kPlayButton) {
    return imageButton(playing ? L("touchbar_pause") : L("touchbar_play"),
                       playing ? t::kImagePause : t::kImagePlay, [this] { clickPlay(); });
  }
  if (id == t::kFullScreenButton) {
    const bool full = window_.getIsFullScreen();
    return imageButton(full ? L("touchbar_exit_full_screen") : L("touchbar_full_screen"),
                       full ? t::kImageExitFullScreen : t::kImageEnterFullScreen,
                       [this] { touchFullScreen(); });
  }
  if (id == t::kProgressButton) {
    item->kind = K::slider;
    item->customizationLabel = L("touchbar_progress");
    auto slider = std::make_shared<TouchbarSlider>();
    slider->minValue = 0;
    slider->maxValue = 100;
    slider->altIncrement = 1;
    slider->continuous = true;
    // The slider asks for the state and the previews when it needs them, so it sees the current
    // ones and not those from the time it was made.
    slider->enginePlayState = [this] { return window_.playState(); };
    slider->thumbnails = [this] { return thumbnails(); };
    // The count can come from a callback of its own; without one it is the length of the preview
    // list.
    slider->thumbnailCount = [this] {
      return thumbnailCount ? thumbnailCount() : static_cast<qint64>(thumbnails().size());
    };
    slider->action = [this](TouchbarSlider* sender) { sliderProgressValueChanged(sender); };
    slider->needsDisplay = [this] { notify(); };
    // Without open media the slider starts disabled and at 0. Later changes come through
    // updateTouchbarProgressValueWithValue and setTouchbarItemEnableState.
    slider->enabled = touchBarMediaOpen(state);
    if (!slider->enabled) slider->setDoubleValue(0);
    item->slider = slider;
    return item;
  }
  if (id == t::kVolumeButton) {
    item->kind = K::popover;
    item->customizationLabel = L("touchbar_volume");
    item->collapsedRepresentationImage = t::kImageVolumeMedium;
    item->collapsedRepresentationLabel = L("touchbar_volume");
    item->showsCloseButton = true;
    item->popoverTouchBar = std::make_shared<PopoverVolumeSliderTouchBar>();
    // A plain pointer, so the window must outlive the popover's bar.
    item->popoverTouchBar->mainController = &window_;
    return item;
  }
  if (id == t::kSettingButton)
    return textButton(L("touchbar_settings"), [this] { clickSubtitleButton(); });
  if (id == t::kEscButton) return textButton(L("touchbar_esc"), [this] { clickEsc(); });
  if (id == t::kSkipBack5SecondButton) {
    return imageButton(L("touchbar_skip_back_5"), t::themeImage(88),
                       [this] { clickSkipBack5SenondAction(); });
  }
  if (id == t::kSkipAhead5SecondButton) {
    return imageButton(L("touchbar_skip_ahead_5"), t::themeImage(86),
                       [this] { clickSkipAhead5SenondAction(); });
  }
  if (id == t::kSkipBack15SecondButton) {
    return imageButton(L("touchbar_skip_back_15"), t::themeImage(89),
                       [this] { clickSkipBack15SenondAction(); });
  }
  if (id == t::kSkipAhead15SecondButton) {
    return imageButton(L("touchbar_skip_ahead_15"), t::themeImage(87),
                       [this] { clickSkipAhead15SenondAction(); });
  }
  if (id == t::kLastVideoButton) {
    return imageButton(L("touchbar_last_video"), t::kImageSkipBack,
                       [this] { clickLastVideoButtonAction(); });
  }
  if (id == t::kNextVideoButton) {
    return imageButton(L("touchbar_next_video"), t::kImageSkipAhead,
                       [this] { clickNextVideoButtonAction(); });
  }
  if (id == t::kCurrentTimeButton) return timeLabel(L("touchbar_current_time"));
  if (id == t::kRemainingTimeButton) return timeLabel(L("touchbar_remaining_time"));
  return nullptr;
}

// ---- Actions ----------------------------------------------------------------

void TouchBarManager::clickPlay() { window_.clickPlay(); }

void TouchBarManager::touchFullScreen() { window_.clickEnterFullScreen(); }

// Does nothing in the ready and closing states; clickOpenFileButton acts in exactly those two, so
// for a given state only one of the two buttons works.
void TouchBarManager::clickSubtitleButton() {
  const qint64 state = window_.playState();
  if (state != PlayerContext::State::ready && state != PlayerContext::State::closing)
    window_.clickSettingAction();
}

void TouchBarManager::clickOpenFileButton() {
  const qint64 state = window_.playState();
  if (state == PlayerContext::State::ready || state == PlayerContext::State::closing)
    window_.clickOpenLocalFolderAction();
}

// Outside GIF mode the press is ignored.
void TouchBarManager::clickEsc() {
  if (window_.isGifMode()) window_.clickCloseAction();
}

// Shared by the four skip buttons. The name is only for the trace, and the step is in
// milliseconds, 5000 for five seconds. The step is made first and the progress adjustment is ended
// after it.
void TouchBarManager::skip(const char* name, bool forward, qint64 stepMs) {
  window_.trace(QString::fromLatin1(name));
  window_.keyPressPlayForward(forward, stepMs);
  window_.keyPressAdjustProgressUp();
}

void TouchBarManager::clickSkipBack5SenondAction() {
  skip("clickSkipBack5SenondAction", false, 5000);
}
void TouchBarManager::clickSkipAhead5SenondAction() {
  skip("clickSkipAhead5SenondAction", true, 5000);
}
void TouchBarManager::clickSkipBack15SenondAction() {
  skip("clickSkipBack15SenondAction", false, 15000);
}
void TouchBarManager::clickSkipAhead15SenondAction() {
  skip("clickSkipAhead15SenondAction", true, 15000);
}

void TouchBarManager::clickLastVideoButtonAction() {
  window_.trace(QStringLiteral("clickLastVideoButtonAction"));
  window_.playNextFile(false);
}

void TouchBarManager::clickNextVideoButtonAction() {
  window_.trace(QStringLiteral("clickNextVideoButtonAction"));
  window_.playNextFile(true);
}

void TouchBarManager::expandHistoryPanel() { window_.doExpandHistory(); }

// Runs for each change of the slider and passes the position on to the window only when a touch
// with a single phase caused it.
void TouchBarManager::sliderProgressValueChanged(TouchbarSlider* sender) {
  if (!sender) return;
  // The value is a whole number held in a double, so the trace shows 42 as 42.0.
  const double v = sender->integerValue();
  window_.trace(QStringLiteral("sliderProgressValueChanged = %1").arg(v, 0, 'f', 1));
  const qint64 state = window_.playState();
  if (state == PlayerContext::State::ready || state == PlayerContext::State::closing) {
    // There is nothing to seek in these states, so the knob goes back to 0 and the window is not
    // called.
    sender->setDoubleValue(0);
    sender->setNeedsDisplay();
    return;
  }
  // With no finger on the slider, the progress bar is told that the pointer has left it. This
  // comes before the event check, so it is also sent when there is no event.
  if (!sender->bisTouch) {
    jv::NotificationCenter::defaultCenter().post(
        QString::fromLatin1(ShellNotifications::progressBarMouseExit));
  }
  const auto& event = sender->currentEvent();
  // No event, no phase or several phases at once: none of these gives one clear phase to pass on.
  if (!event || event->phases.size() != 1) return;
  window_.trace(QStringLiteral("sliderProgressValueChanged phasetype = %1").arg(event->phases[0]));
  window_.moveProgressBarByTouchBar(event->phases[0], v);
}

// ---- Updates ----------------------------------------------------------------

void TouchBarManager::updateTouchBarItemTitleWithIdentifier(const QString& identifier,
                                                            const QString& title,
                                                            const QString& image) {
  if (!bar_) return;
  // Only the play and full-screen buttons change their look with the player's state; any other
  // identifier is ignored.
  if (identifier != touchbar::kPlayButton && identifier != touchbar::kFullScreenButton) return;
  const auto item = bar_->itemForIdentifier(identifier);
  if (!item || (item->kind != TouchBarItem::Kind::imageButton &&
                item->kind != TouchBarItem::Kind::textButton))
    return;
  item->title = title;
  item->image = image;
  // Each update sets the enabled state afresh: on, except in GIF mode. An earlier
  // setTouchbarItemEnableState(false) on this button is therefore undone here.
  item->enabled = true;
  if (window_.isGifMode()) item->enabled = false;
  notify();
}

// Two lookups: the popover on the main bar by identifier, then the slider on the popover's own bar
// by sliderIdentifier.
void TouchBarManager::updateTouchbarVolumeValueWithValue(double value, const QString& identifier,
                                                         const QString& sliderIdentifier) {
  if (!bar_) return;
  const auto item = bar_->itemForIdentifier(identifier);
  if (!item || item->kind != TouchBarItem::Kind::popover || !item->popoverTouchBar) return;
  const auto slider = item->popoverTouchBar->itemForIdentifier(sliderIdentifier);
  // Converting a double that does not fit an int is undefined, so such values, infinities and NaN
  // leave the slider as it was. The limits are one wider because the cast cuts off the fraction:
  // 2147483647.5 still becomes 2147483647.
  if (slider && slider->kind == TouchBarItem::Kind::sliderItem && std::isfinite(value) &&
      value > static_cast<double>(std::numeric_limits<int>::min()) - 1 &&
      value < static_cast<double>(std::numeric_limits<int>::max()) + 1) {
    slider->integerValue = static_cast<int>(value);
  }
  // Done even when the value was refused.
  item->popoverTouchBar->updateMuteAccessory();
  notify();
}

void TouchBarManager::setTouchbarItemEnableState(const QString& identifier, bool enabled) {
  if (!bar_ || !bar_->visible) return;
  const auto item = bar_->itemForIdentifier(identifier);
  if (!item) return;
  // The slider has an enabled flag of its own, and that one is changed, not the item's. Popovers
  // and labels are left alone, without a redraw.
  if (item->kind == TouchBarItem::Kind::slider && item->slider) {
    item->slider->enabled = enabled;
  } else if (item->kind == TouchBarItem::Kind::imageButton ||
             item->kind == TouchBarItem::Kind::textButton) {
    item->enabled = enabled;
  } else {
    return;
  }
  notify();
}

// The common check for the progress updates below: null when the bar is missing or hidden, or when
// the item is not a slider. Those callers then do nothing.
std::shared_ptr<TouchbarSlider> TouchBarManager::progressSlider(const QString& identifier) {
  if (!bar_ || !bar_->visible) return nullptr;
  const auto item = bar_->itemForIdentifier(identifier);
  if (!item || item->kind != TouchBarItem::Kind::slider) return nullptr;
  return item->slider;
}

void TouchBarManager::updateTouchbarProgressValueWithValue(double value, const QString& identifier,
                                                           const QString& /*sliderIdentifier*/,
                                                           bool state) {
  if (window_.isGifMode()) return;
  const auto slider = progressSlider(identifier);
  if (!slider || std::isnan(value)) return;
  // A negative value leaves the position alone but still applies the state below: -1 with false
  // disables the slider where it stands.
  if (value >= 0 && !slider->bisTouch) slider->setDoubleValue(value);  // the finger wins
  slider->enabled = state;
  notify();
}

void TouchBarManager::refreshProgressBar(const QString& identifier) {
  if (const auto slider = progressSlider(identifier)) slider->setNeedsDisplay();
}

void TouchBarManager::resetTouchbarData(const QString& identifier) {
  // Set to -1, which is no position in the preview list. The slider's value stays, and no redraw
  // is asked for.
  if (const auto slider = progressSlider(identifier)) slider->cell.thumbnailIndex = -1;
}

void TouchBarManager::updateTouchbarTimeValue(const QString& current, const QString& remaining) {
  if (window_.isGifMode() || !bar_ || !bar_->visible) return;
  const auto set = [this](const QString& identifier, const QString& text) {
    // An empty text means no change, so one label can be updated without touching the other.
    if (text.isEmpty()) return;
    const auto item = bar_->itemForIdentifier(identifier);
    if (item && item->kind == TouchBarItem::Kind::label) item->text = text;
  };
  set(touchbar::kCurrentTimeButton, current);
  set(touchbar::kRemainingTimeButton, remaining);
  notify();
}

// The width of five characters at 12 pixels plus 16 pixels of room. It depends on the
// application's default font and so is measured on each call.
double TouchBarManager::timeLabelWidth() {
  QFont font;
  font.setPixelSize(12);
  return QFontMetricsF(font).horizontalAdvance(QStringLiteral("00:00")) + 16;
}

void TouchBarManager::updateTouchBarLayout() {
  const double w = timeLabelWidth();
  if (touchBarTimeLabels.empty()) return;
  // The reference does not own the constraint; it can be locked only while a label still holds it.
  // In that case the stored number is rewritten and no further constraint is added.
  if (const std::shared_ptr<double> constraint = touchBarTimeLabelWidth.lock()) {
    *constraint = w;
    for (const auto& label : touchBarTimeLabels) ++label->redisplays;
    notify();
    return;
  }
  for (const auto& label : touchBarTimeLabels) {
    auto constraint = std::make_shared<double>(w);
    // The label owns its constraint; the manager keeps only the weak reference set in the next
    // line.
    label->widthConstraints.push_back(constraint);
    touchBarTimeLabelWidth = constraint;
  }
  notify();
}

// Makes the bar if there is none yet, so this call can be the first one. The updates that need a
// visible bar take effect only after it.
void TouchBarManager::setVisible(bool visible) { touchBar()->visible = visible; }

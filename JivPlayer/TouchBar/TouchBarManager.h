// The main window's Touch Bar, as a model of its items kept up to date by
// the window's playback calls. The bar is built when first read; its items
// are made on demand by the item factory. The window calls the update
// operations whenever playback changes (play image, full-screen image,
// progress, time texts, volume, enabled state); each does nothing when the
// bar, the item or the expected kind of item is missing, and those that
// check visibility also while the bar is not on screen (the strip under the
// control bar is what "on screen" means here; the next timer tick brings a
// bar that shows again up to date).
//
// The items' actions call the window's own playback operations; scrubbing
// with the progress slider pauses at a touch's beginning, seeks while it
// moves and at its end (see TouchbarSlider).
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "TouchBar/TouchBarItem.h"
#include "TouchBar/TouchBarPopovers.h"
#include "TouchBar/TouchBarWindow.h"

class TouchBar {
 public:
  QString customizationIdentifier;
  QStringList defaultItemIdentifiers;
  QStringList customizationAllowedItemIdentifiers;
  // What the bar shows, in order (its default items: there is no palette).
  QStringList itemIdentifiers;
  std::optional<QString> escapeKeyReplacementItemIdentifier;
  bool visible = false;  // on screen

  // The item for the identifier among the items the bar shows (made by the
  // factory the first time), none for an identifier it does not show.
  std::shared_ptr<TouchBarItem> itemForIdentifier(const QString& identifier);
  // Every identifier the bar shows: the escape-key replacement, its items,
  // and the volume popover the system's control strip shows at the end.
  QStringList shownIdentifiers() const;

  std::function<std::shared_ptr<TouchBarItem>(const QString&)> makeItem;

 private:
  std::map<QString, std::shared_ptr<TouchBarItem>> made_;
};

class TouchBarManager {
 public:
  explicit TouchBarManager(TouchBarWindow& window);

  // The thumbnail list's snapshot for the progress slider's filmstrip.
  std::function<std::vector<QImage>()> thumbnails = [] { return std::vector<QImage>(); };
  // Its length, without decoding the pictures; unset: the list's size.
  std::function<qint64()> thumbnailCount;
  // Called after any change a view must show.
  std::function<void()> changed;

  // The bar, built on first read.
  std::shared_ptr<TouchBar> touchBar();
  bool hasTouchBar() const { return bar_ != nullptr; }
  std::shared_ptr<TouchBar> makeTouchBar();
  std::shared_ptr<TouchBarItem> makeItemForIdentifier(const QString& identifier);

  // ---- Item actions.
  void clickPlay();
  void touchFullScreen();
  void clickSubtitleButton();
  void clickOpenFileButton();
  void clickEsc();
  void clickSkipBack5SenondAction();
  void clickSkipAhead5SenondAction();
  void clickSkipBack15SenondAction();
  void clickSkipAhead15SenondAction();
  void clickLastVideoButtonAction();
  void clickNextVideoButtonAction();
  void expandHistoryPanel();
  void sliderProgressValueChanged(TouchbarSlider* sender);

  // ---- Updates from the window.
  void updateTouchBarItemTitleWithIdentifier(const QString& identifier, const QString& title,
                                             const QString& image);
  void updateTouchbarVolumeValueWithValue(double value, const QString& identifier,
                                          const QString& sliderIdentifier);
  void setTouchbarItemEnableState(const QString& identifier, bool enabled);
  void updateTouchbarProgressValueWithValue(double value, const QString& identifier,
                                            const QString& sliderIdentifier, bool state);
  void refreshProgressBar(const QString& identifier);
  void resetTouchbarData(const QString& identifier);
  void updateTouchbarTimeValue(const QString& current, const QString& remaining);
  void updateTouchBarLayout();
  // Shown on screen or not (the strip tells).
  void setVisible(bool visible);

  std::vector<std::shared_ptr<TouchBarItem>> touchBarTimeLabels;
  std::weak_ptr<double> touchBarTimeLabelWidth;

  // The width a time label gets: "00:00" in its font, plus 16.
  static double timeLabelWidth();

 private:
  void skip(const char* name, bool forward, qint64 stepMs);
  void notify();
  std::shared_ptr<TouchbarSlider> progressSlider(const QString& identifier);

  TouchBarWindow& window_;
  std::shared_ptr<TouchBar> bar_;
};

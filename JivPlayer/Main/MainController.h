// The application's accessor of its main window controller, and what the
// shell asks of that controller. The controller registers itself when it is
// created and unregisters when it goes; callers do nothing (queries answer
// false or zero) while none is registered.
#pragma once

#include <QImage>
#include <QString>
#include <optional>
#include <vector>

#include "JVPlayInfo/PlayInfo.h"

class QWidget;
class MainMenuController;
class PlayHistoryStrip;

class MainWindowController {
 public:
  virtual ~MainWindowController() = default;
  virtual void registerDistributedNotificationCenter() {}
  virtual void setPlayerDirectoryCacheConfig() {}
  virtual void setPlayerLogDir(const QString& folder) {}
  virtual void loadingShow(const QString& text) {}
  virtual double playTimeinterval() const { return 0; }
  virtual double allTimeinterval() const { return 0; }
  virtual std::optional<QImage> getThumImageByPosition() const { return std::nullopt; }
  virtual bool isInMiniMode() const { return false; }
  virtual bool isPlaying() const { return false; }
  // The source of the current media, a URLOpenFrom value.
  virtual URLOpenFrom urlFromValue() const { return URLOpenFrom::local; }
  virtual QWidget* window() const { return nullptr; }
  virtual QWidget* filmReviewContainerView() const { return nullptr; }
  // The top bar that holds what the window's own title bar would; none
  // while the window has none.
  virtual QWidget* titleBar() const { return nullptr; }
  // The on-video tip text fields, in their order.
  virtual std::vector<QWidget*> tipsLabels() const { return {}; }
  virtual MainMenuController* menuController() const { return nullptr; }
  // The playlist strip, once the window has one.
  virtual PlayHistoryStrip* playHistoryStrip() { return nullptr; }
  // Shows the open-file panel for local media.
  virtual void clickOpenLocalFolderAction() {}
  // A typed text: a URL or path plays (at once when needPlay), other text
  // follows the window's own rules.
  virtual void parseURLTO(const QString& /*text*/, bool /*needPlay*/, bool /*quiet*/) {}
};

// The registered controller, or null. Main thread only.
MainWindowController* mainController();
void setMainController(MainWindowController* controller);

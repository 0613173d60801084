// Window levels of the player's windows, and the borderless pop-up window.
//
// The rule: level 2 (one below floating) when the window-front choice is 1
// (always), or 2 (while playing) and the engine state is 4 or 5 (playing);
// level 0 otherwise, and also when there is no main window controller or it
// has no window-front choice (no menu or submenu). On Linux level 2 is
// Qt::WindowStaysOnTopHint.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>

struct WindowLevelRule {
  // `frontChoice` is none when there is no controller, menu or submenu.
  static int level(std::optional<int> frontChoice, qint64 engineState);
};

class RUDoraerInstance {
 public:
  static RUDoraerInstance& shard();
  // Where the choice and the engine state come from; tests replace them.
  std::function<std::optional<int>()> frontChoice;
  std::function<qint64()> engineState;

  void doSetWindowLevel(QWidget* window);
  void makeWindowFront(QWidget* window);
  static void applyLevel(QWidget* window, int level);
  static int levelOf(const QWidget* window);

 private:
  RUDoraerInstance();
};

class ItemListViewController;

// A frameless tool window for the pop-up lists; it can take keyboard focus.
// Without other content it holds an item list.
class QJBorderlessWindow : public QWidget {
 public:
  explicit QJBorderlessWindow(QWidget* content = nullptr, QWidget* parent = nullptr);
  bool canBecomeKeyWindow() const { return true; }
  // The list it shows; null when it was made with other content.
  ItemListViewController* listController = nullptr;
};

// Window levels of the player's windows, and the borderless pop-up window.
// The levels follow WindowLevelRule: the window-front choice of the main
// menu and the engine state.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "Main/WindowLevelRule.h"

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

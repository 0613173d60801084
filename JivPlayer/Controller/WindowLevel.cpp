#include "Controller/WindowLevel.h"

#include <QVBoxLayout>

#include "Controller/ItemListView.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "Main/MainController.h"
#include "Main/MainMenuController.h"

int WindowLevelRule::level(std::optional<int> frontChoice, qint64 engineState) {
  if (!frontChoice) return 0;
  if (*frontChoice == 1) return 2;
  if (*frontChoice == 2 && (engineState == 4 || engineState == 5)) return 2;
  return 0;
}

RUDoraerInstance::RUDoraerInstance() {
  frontChoice = []() -> std::optional<int> {
    MainWindowController* c = mainController();
    if (!c || !c->menuController()) return std::nullopt;
    return c->menuController()->windowFrontTitle();
  };
  engineState = [] { return OrbPlayerManager::shard().orbPlayerGetState(); };
}

RUDoraerInstance& RUDoraerInstance::shard() {
  static RUDoraerInstance instance;
  return instance;
}

void RUDoraerInstance::applyLevel(QWidget* window, int level) {
  if (!window) return;
  const bool onTop = level == 2;
  if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop) return;
  const bool visible = window->isVisible();
  window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  if (visible) window->show();
}

int RUDoraerInstance::levelOf(const QWidget* window) {
  return window && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) ? 2 : 0;
}

void RUDoraerInstance::doSetWindowLevel(QWidget* window) {
  applyLevel(window, WindowLevelRule::level(frontChoice(), engineState()));
}

void RUDoraerInstance::makeWindowFront(QWidget* window) { applyLevel(window, 2); }

QJBorderlessWindow::QJBorderlessWindow(QWidget* content, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::StrongFocus);
  if (!content) content = listController = new ItemListViewController(this);
  {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
  }
}

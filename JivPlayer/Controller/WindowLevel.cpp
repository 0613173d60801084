/*
 * Applies window levels through WindowLevelRule and builds the frameless pop-up window. A level is
 * worked out afresh on each doSetWindowLevel call from two replaceable sources, so a changed
 * choice or engine state takes effect only when that is called again.
 */
#include "Controller/WindowLevel.h"

#include <QVBoxLayout>

#include "Popups/ItemListView.h"
#include "JVPlayerCore/OrbPlayerManager.h"

RUDoraerInstance::RUDoraerInstance() {
  frontChoice = [] { return WindowLevelRule::frontChoiceOfTheMenu(); };
  engineState = [] { return OrbPlayerManager::shard().orbPlayerGetState(); };
}

RUDoraerInstance& RUDoraerInstance::shard() {
  static RUDoraerInstance instance;
  return instance;
}

void RUDoraerInstance::applyLevel(QWidget* window, int level) {
  WindowLevelRule::apply(window, level);
}

int RUDoraerInstance::levelOf(const QWidget* window) { return WindowLevelRule::levelOf(window); }

void RUDoraerInstance::doSetWindowLevel(QWidget* window) {
  applyLevel(window, WindowLevelRule::level(frontChoice(), engineState()));
}

void RUDoraerInstance::makeWindowFront(QWidget* window) { applyLevel(window, 2); }

QJBorderlessWindow::QJBorderlessWindow(QWidget* content, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::StrongFocus);
  // The list is made only when no content is passed, so listController stays null otherwise. The
  // layout below makes either one a child of this window, which then deletes it.
  if (!content) content = listController = new ItemListViewController(this);
  {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
  }
}

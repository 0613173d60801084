#include "Controller/RendererMenu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "Controller/RendererChoice.h"
#include "JVBasicService/LocalizableManager.h"

namespace {

struct Item {
  const char* title;  // the fixed title the switch reads
  const char* key;    // the text users see
};
// In the order of the configurations: 0 automatic, 1 software, 2 GPU.
constexpr Item kItems[] = {{renderer_choice::autoTitle, "menu_item_title_intelligent"},
                           {renderer_choice::openGLTitle, "menu_item_title_opengl"},
                           {renderer_choice::metalTitle, "menu_item_title_metal"}};

QString L(const char* key) { return LocalizableManager::string(QString::fromLatin1(key)); }

}  // namespace

RendererMenu::RendererMenu(QMenuBar& bar, std::function<void(const QString& title)> choose) {
  video_ = bar.addMenu(QString());
  video_->setObjectName(QString::fromLatin1(videoMenuName));
  renderer_ = video_->addMenu(QString());
  renderer_->setObjectName(QString::fromLatin1(rendererMenuName));
  for (const Item& item : kItems) {
    QAction* action = renderer_->addAction(QString());
    action->setData(QString::fromUtf8(item.title));
    action->setCheckable(true);
    QObject::connect(action, &QAction::triggered, action, [action, choose] {
      // The tick follows the configuration, not the click: the switch ticks
      // the new item itself once the choice holds.
      action->setChecked(!action->isChecked());
      if (choose) choose(action->data().toString());
    });
  }
  updateLocalizableText();
}

void RendererMenu::updateLocalizableText() {
  if (!video_ || !renderer_) return;
  video_->setTitle(L("menu_item_title_video"));
  renderer_->setTitle(L("menu_item_title_rendering_techniques"));
  const QList<QAction*> actions = renderer_->actions();
  for (int i = 0; i < actions.size() && i < 3; ++i) actions[i]->setText(L(kItems[i].key));
}

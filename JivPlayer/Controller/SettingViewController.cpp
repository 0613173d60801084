/*
 * Builds the settings panel as a row of exclusive buttons above a stack of pages and keeps button,
 * title and page in step. A click reaches selectTab through the button group, and code can call
 * the same method directly. A language change passes through updateLocalizableText to the titles
 * and on to the audio and more tabs. A chosen subtitle file is handed to the loadSubtitle
 * callback.
 */
#include "Controller/SettingViewController.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Controller/AudioViewController.h"
#include "Controller/MoreViewController.h"
#include "JVBasicService/LocalizableManager.h"
#include "Main/DataStaticManager.h"

namespace {

// Indexed by the Tab values, so the order must match that enum.
const char* const kTabKeys[] = {"subtitle_title", "menu_item_title_audio", "more_setting_title"};

}  // namespace

SettingViewController::SettingViewController(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("settingPanel"));
  // A QWidget subclass does not paint a style sheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral(
      "#settingPanel { background: #202020; }"
      "QPushButton { color: #C6C6C6; background: transparent; border: none; padding: 6px; }"
      "QPushButton:checked { color: #FFFFFF; border-bottom: 2px solid #3F85FF; }"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 40, 16, 16);
  auto* row = new QHBoxLayout;
  group_ = new QButtonGroup(this);
  group_->setExclusive(true);
  for (int i = 0; i < 3; ++i) {
    tabs_[i] = new QPushButton(this);
    tabs_[i]->setCheckable(true);
    tabs_[i]->setFocusPolicy(Qt::NoFocus);
    // The group id equals the tab index, so idClicked can feed selectTab unchanged.
    group_->addButton(tabs_[i], i);
    row->addWidget(tabs_[i]);
  }
  column->addLayout(row);
  pages_ = new QStackedWidget(this);
  pageTitle_ = new QLabel(pages_);
  pageTitle_->setAlignment(Qt::AlignCenter);
  pages_->addWidget(pageTitle_);
  AudioTabModel::Hooks audioHooks;
  audioHooks.trackPick = [] {
    DataStaticManager::shared().playAction(QStringLiteral("selectAudioTrack"),
                                           QStringLiteral("wyv_player_setting_click"));
  };
  audioTab_ = new AudioViewController(pages_, std::move(audioHooks));
  pages_->addWidget(audioTab_);
  MoreTabModel::Hooks moreHooks;
  moreHooks.reportClick = [](const QString& clickId) {
    DataStaticManager::shared().playlistClickWithClickid(clickId);
  };
  moreTab_ = new MoreViewController(pages_, std::move(moreHooks));
  pages_->addWidget(moreTab_);
  column->addWidget(pages_, 1);
  QObject::connect(group_, &QButtonGroup::idClicked, this, [this](int id) { selectTab(id); });
  // The titles must be in place first, because selectTab copies the button's text into the page
  // title.
  updateLocalizableText();
  selectTab(subtitle);
}

void SettingViewController::selectTab(int tab) {
  // Also keeps tab within the bounds of tabs_.
  if (tab < subtitle || tab > more) return;
  selectedTab_ = tab;
  // setChecked does not emit idClicked, so selecting from code does not call back into this
  // method.
  tabs_[tab]->setChecked(true);
  pageTitle_->setText(tabs_[tab]->text());
  if (tab == audio) {
    audioTab_->resetAudioTracks();
    pages_->setCurrentWidget(audioTab_);
  } else if (tab == more) {
    pages_->setCurrentWidget(moreTab_);
  } else {
    pages_->setCurrentWidget(pageTitle_);
  }
}

void SettingViewController::applySubtitleWithLocalPath(const QString& path) {
  // An empty path is ignored, and so is any path while no loader is set, since calling an empty
  // std::function throws.
  if (path.isEmpty() || !loadSubtitle) return;
  loadSubtitle(path);
}

void SettingViewController::updateLocalizableText() {
  for (int i = 0; i < 3; ++i)
    tabs_[i]->setText(LocalizableManager::string(QString::fromLatin1(kTabKeys[i])));
  pageTitle_->setText(tabs_[selectedTab_]->text());
  if (audioTab_) audioTab_->applyLanguage();
  if (moreTab_) moreTab_->applyLanguage();
}

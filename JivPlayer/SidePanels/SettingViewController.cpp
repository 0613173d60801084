#include "SidePanels/SettingViewController.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "View/AdjustmentBrickControl.h"
#include "SidePanels/AudioViewController.h"
#include "View/FlatSegmentControl.h"
#include "SidePanels/MoreViewController.h"
#include "View/FlatButton.h"
#include "SidePanels/SubtitleTabPage.h"
#include "Subtitle/SubtitleManager.h"
#include "SidePanels/VideoViewController.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "JVTheme/AppTheme.h"
#include "JVTheme/ThemeColorManager.h"
#include "Main/DataStaticManager.h"
#include "Setting/SettingService.h"
#include "platform/NotificationCenter.h"
#include "platform/orbplayer/OrbConfigId.h"

namespace {

const char* const kTabKeys[] = {"subtitle_title", "audio_title", "more_setting_title",
                                "video_setting_title"};
constexpr int kRowHeight = 32;
constexpr int kMargin = 16;
constexpr int kScrollerWidth = 15;

}  // namespace

SettingViewController::SettingViewController(QWidget* parent)
    : SettingViewController(parent, Hooks()) {}

SettingViewController::SettingViewController(QWidget* parent, Hooks hooks)
    : QWidget(parent), hooks_(std::move(hooks)) {
  if (!hooks_.getConfig) {
    hooks_.getConfig = [](qint64 id) { return OrbPlayerManager::orbPlayerGetConfigShared(id); };
  }
  if (!hooks_.setConfig) {
    hooks_.setConfig = [](qint64 id, const QString& v) {
      return OrbPlayerManager::orbPlayerSetConfigShared(id, v);
    };
  }
  if (!hooks_.audio.trackPick) {
    hooks_.audio.trackPick = [] {
      DataStaticManager::shared().playAction(QStringLiteral("selectAudioTrack"),
                                             QStringLiteral("wyv_player_setting_click"));
    };
  }
  if (!hooks_.more.reportClick) {
    hooks_.more.reportClick = [](const QString& clickId) {
      DataStaticManager::shared().playlistClickWithClickid(clickId);
    };
  }
  setObjectName(QStringLiteral("settingPanel"));
  setAttribute(Qt::WA_StyledBackground);
  segmentControl_ = new FlatSegmentControl(this);
  segmentControl_->setObjectName(QStringLiteral("settingSegmentControl"));
  segmentControl_->action = [this](FlatSegmentControl* sender) {
    changeSegmentControlSelection(sender);
  };
  scrollView_ = new QScrollArea(this);
  scrollView_->setObjectName(QStringLiteral("settingScroll"));
  scrollView_->setFrameShape(QFrame::NoFrame);
  scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollView_->setWidgetResizable(false);
  documentView_ = new QWidget;
  documentView_->setObjectName(QStringLiteral("settingDocument"));
  scrollView_->setWidget(documentView_);
  // The titles first, so that laying out the row builds its tabs with them.
  updateLocalizableText();
  placeSegmentRow();
  // The theme in force now: a panel made after the theme was set (as at
  // every start with a stored choice) has no change to wait for.
  applyTheme(ThemeColorManager::shard().appTheme.rawValue());
  selectTab(subtitle);
}

void SettingViewController::placeSegmentRow() {
  const QRect row(kMargin, segmentTop_, std::max(0, this->width() - 2 * kMargin), kRowHeight);
  const bool resized = row.size() != segmentControl_->size();
  segmentControl_->setGeometry(row);
  // The control keeps its tabs where they are when it is resized: its
  // owner rebuilds them for the new width.
  if (resized) {
    segmentControl_->setupTabs();
    segmentControl_->updateLayers();
  }
  const int top = segmentTop_ + kRowHeight + 12;
  scrollView_->setGeometry(kMargin, top, this->width() - 2 * kMargin,
                           std::max(0, height() - top - kMargin));
  updateDocumentViewFrame();
}

void SettingViewController::mousePressEvent(QMouseEvent* event) {
  event->accept();
  jv::NotificationCenter::defaultCenter().post(backgroundClickNotification);
}

void SettingViewController::mouseMoveEvent(QMouseEvent* event) { event->accept(); }
void SettingViewController::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void SettingViewController::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void SettingViewController::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeSegmentRow();
}

QWidget* SettingViewController::tabView(int tab) {
  switch (tab) {
    case subtitle:
      if (!subtitleTab_) {
        subtitleTab_ = new SubtitleTabPage(documentView_);
        subtitleTab_->openSubtitleFile = [this] {
          if (hooks_.openSubtitleFile) hooks_.openSubtitleFile();
        };
        subtitleTab_->showResultTip = [this](const QString& text) {
          if (hooks_.subtitleResultTip) hooks_.subtitleResultTip(text);
        };
        subtitleTab_->applyTheme(theme_);
      }
      return subtitleTab_;
    case audio:
      if (!audioTab_) {
        audioTab_ = new AudioViewController(documentView_, hooks_.audio);
        audioTab_->applyTheme(theme_);
        audioTab_->resetAudioTracks();
      }
      return audioTab_;
    case more:
      if (!moreTab_) {
        moreTab_ = new MoreViewController(documentView_, hooks_.more);
        moreTab_->applyTheme(theme_);
      }
      return moreTab_;
    case video:
      return ensureVideoTab();
    default:
      return nullptr;
  }
}

VideoViewController* SettingViewController::ensureVideoTab() {
  if (!videoTab_) {
    jv::rx::Scheduler& scheduler =
        hooks_.scheduler ? *hooks_.scheduler : jv::rx::MainThreadScheduler::instance();
    videoTab_ = new VideoViewController(documentView_, hooks_.video, scheduler);
    videoTab_->applyTheme(theme_);
    videoTab_->hide();
  }
  return videoTab_;
}

void SettingViewController::selectTab(int tab) {
  if (tab < subtitle || tab >= kTabCount) return;
  segmentControl_->selectedIndex = tab;
  segmentControl_->updateLayers();
  changeSegmentControlSelection(segmentControl_);
}

void SettingViewController::changeSegmentControlSelection(FlatSegmentControl* sender) {
  if (!sender) return;
  const int tab = sender->selectedIndex;
  if (tab < subtitle || tab >= kTabCount) return;
  selectedTab_ = tab;
  for (QWidget* page : documentView_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    page->hide();
  documentView_->resize(scrollView_->width(), kDocumentHeight);
  QWidget* page = tabView(tab);
  if (!page) return;
  page->setGeometry(0, 0, scrollView_->width(), kDocumentHeight);
  page->show();
  updateDocumentViewFrame();
}

void SettingViewController::updateDocumentViewFrame() {
  if (!documentView_) return;
  const bool scroller = scrollView_->verticalScrollBar()->isVisible();
  const int width = scrollView_->width() - (scroller ? kScrollerWidth : 0);
  documentView_->resize(width, documentView_->height());
  for (QWidget* page : documentView_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (page->isVisibleTo(documentView_)) page->resize(width, page->height());
  }
}

QSize SettingViewController::documentSize() const { return documentView_->size(); }

void SettingViewController::resetData() {
  if (subtitleTab_ && hooks_.resetSubtitleSize) hooks_.resetSubtitleSize();
  hooks_.setConfig(orbConfigNumber(OrbConfigId::speed), QStringLiteral("100"));
  SettingService::setRotation(0);
  hooks_.setConfig(orbConfigNumber(OrbConfigId::rotation), QStringLiteral("0"));
  if (audioTab_) {
    audioTab_->resetAudioTracks();
    audioTab_->offsetAdjustmentControl()->setValue(0);
    hooks_.setConfig(orbConfigNumber(OrbConfigId::audioOffset), QStringLiteral("0"));
    SettingService::setAudioOffset(0);
    if (selectedTab_ == audio) {
      const int n = std::max(1, static_cast<int>(audioTab_->model().audioTracks.size()));
      const int height = n < 6 ? n * 30 + 181 : 346;
      documentView_->resize(audioTab_->width() + 10, height);
      audioTab_->move(0, 0);
    }
  }
  if (subtitleTab_) subtitleTab_->move(0, 0);
}

void SettingViewController::updateUIElementState(bool enabled) {
  if (subtitleTab_) subtitleTab_->addSubtitleBtn()->setEnabled(enabled);
}

void SettingViewController::beginHandleSubtitle(
    const std::function<void(std::function<void()>)>& defer) {
  if (subtitleTab_) {
    subtitleTab_->beginHandleSubtitle(defer);
  } else {
    // The tab comes with its first showing; the subtitles of the new media
    // show all the same.
    SubtitleManager::shard().hideSubtitle(false, true);
  }
}

void SettingViewController::applySubtitleWithLocalPath(const QString& path) {
  if (path.isEmpty()) return;
  if (subtitleTab_) {
    subtitleTab_->applySubtitleWithLocalPath(path);
  } else if (loadSubtitle) {
    loadSubtitle(path);
  }
}

void SettingViewController::changeVideoRatio(int index) {
  if (index < 0 || index >= VideoTabModel::kRatioCount) return;
  ensureVideoTab()->changeRatioByIndex(index);
}

void SettingViewController::setVideoRotatingOrFliping(int kind) {
  if (kind < 0 || kind > 3) return;
  ensureVideoTab()->rotateOrFlip(kind);
}

int SettingViewController::getCurrentRatioIndex() const {
  return videoTab_ ? videoTab_->currentRatioIndex() : 0;
}

void SettingViewController::changeVideoPlaySpeed(double step) {
  bool ok = false;
  const double percent =
      hooks_.getConfig(orbConfigNumber(OrbConfigId::speed)).trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(percent) || !std::isfinite(step)) return;
  const double speed = std::clamp(step + percent / 100, 0.5, 3.0);
  hooks_.setConfig(orbConfigNumber(OrbConfigId::speed), QString::number(std::lround(speed * 100)));
}

void SettingViewController::enterFullScreen() {
  segmentTop_ = kSegmentTopFullScreen;
  placeSegmentRow();
}

void SettingViewController::exitFullScreen() {
  segmentTop_ = kSegmentTop;
  placeSegmentRow();
}

void SettingViewController::updateLocalizableText() {
  QStringList titles;
  for (const char* key : kTabKeys) titles << LocalizableManager::string(QString::fromLatin1(key));
  segmentControl_->setTitles(titles);
  if (subtitleTab_) subtitleTab_->applyLanguage();
  if (audioTab_) audioTab_->applyLanguage();
  if (moreTab_) moreTab_->applyLanguage();
  if (videoTab_) videoTab_->applyLanguage();
}

void SettingViewController::applyTheme(int theme) {
  theme_ = theme;
  const bool light = theme == 1;
  setStyleSheet(QStringLiteral("#settingPanel { background: %1; }"
                               "#settingScroll, #settingDocument { background: transparent; }"
                               // The audio and More tabs' texts and lists.
                               "#settingPanel QLabel { color: %2; background: transparent; }"
                               "#settingPanel QListWidget { color: %3; background: transparent; }")
                    .arg(light ? QStringLiteral("#F2F2F2") : QStringLiteral("#202020"),
                         light ? QStringLiteral("#222222") : QStringLiteral("#FFFFFF"),
                         light ? QStringLiteral("#555555") : QStringLiteral("#CACACA")));
  const AppTheme& colours = light ? AppTheme::light : AppTheme::dark;
  segmentControl_->setTextColor(light ? QColor(34, 34, 34) : QColor(Qt::white));
  segmentControl_->setActiveTextColor(Qt::white);
  segmentControl_->setActiveTabColor(QColor(0x45, 0x7C, 0xFF));
  segmentControl_->setTabColor(colours.tabBackgroundColor());
  segmentControl_->setPressedTabColor(colours.pressedTabBackgroundColor());
  segmentControl_->updateLayers();
  if (subtitleTab_) subtitleTab_->applyTheme(theme);
  if (audioTab_) audioTab_->applyTheme(theme);
  if (moreTab_) moreTab_->applyTheme(theme);
  if (videoTab_) videoTab_->applyTheme(theme);
}

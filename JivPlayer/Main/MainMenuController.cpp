/*
 * Builds the main menus from a row table and keeps their titles, ticks and enabled states in line
 * with the player. Items are found by object name under the menu bar, so buildMenuBar has to run
 * first; until then lookups give null. State flows through facts(), which takes a snapshot from
 * the host; free functions turn it into a decision, and the methods here apply that to the items.
 * Clicks go back through the host's callbacks, with lasting choices written to the defaults store.
 * Host callbacks are optional and tested before use.
 */
#include "Main/MainMenuController.h"

#include <QAction>
#include <QCoreApplication>
#include <QJsonValue>
#include <QActionGroup>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QWidgetAction>
#include <QMenuBar>
#include <QMessageBox>
#include <QOperatingSystemVersion>
#include <QPushButton>
#include <QScreen>
#include <QSysInfo>
#include <QWidget>

#include "JVBasicService/LocalizableManager.h"
#include "JVPublic/Common.h"
#include "Main/BundleManager.h"
#include "Main/DataStaticManager.h"
#include "Main/MainMenuConstant.h"
#include "MediaInfo/MediaInfoWindow.h"
#include "Main/PlaylistBrowser.h"
#include "platform/DefaultsStore.h"
#include "platform/orbplayer/OrbConfigId.h"

using namespace main_menu;

namespace {

// Dynamic property that holds an action's title key rather than its text, so that retitle can look
// the text up again after a language change.
constexpr const char* kTitleKey = "titleKey";
// The state groups of an item (a mask of main_menu::group), from its row.
constexpr const char* kGroupsKey = "menuGroups";
constexpr const char* kAppearanceKey = "appearanceKey";
constexpr const char* kSystemVersionKey = "systemVersionKey";
constexpr const char* kDynamicImageFormatKey = "dynamicImageFormatKey";
constexpr const char* kFrameSeekKey = "frameSeekKey";
constexpr const char* kQualityLevelKey = "qualityLevelKey";
// The usage events' attribution of the play menu's settings.
constexpr const char* kPlaySettingClick = "wyv_player_play_setting_click";

QString L(const char* key) { return LocalizableManager::string(QString::fromLatin1(key)); }
QString K(const char* key) { return QString::fromLatin1(key); }
jv::DefaultsStore& defaults() { return jv::DefaultsStore::standard(); }

// The running system's version as major.minor: the distribution's version
// ("24.04"), else the kernel's.
QString systemVersion() {
  QString v = QSysInfo::productVersion();
  if (v.isEmpty() || v == QLatin1String("unknown")) v = QSysInfo::kernelVersion();
  // Only the first two parts count, so "24.04.1" and "24.04" compare equal. A version without a
  // dot is used whole.
  const QStringList parts = v.split(QLatin1Char('.'));
  return parts.size() >= 2 ? parts[0] + QLatin1Char('.') + parts[1] : v;
}

// Accepts the null that item() gives for a missing name. Ticking from code does not emit
// triggered, so the click handlers below do not run from it.
void setChecked(QAction* a, bool on) {
  if (a) a->setChecked(on);
}
void setEnabled(QAction* a, bool on) {
  if (a) a->setEnabled(on);
}

// Hides the menu bar in full screen and shows it again after.
class FullScreenWatcher : public QObject {
 public:
  // The bar is the parent, so the watcher goes when the bar does and bar_ cannot outlive it.
  explicit FullScreenWatcher(QMenuBar* bar) : QObject(bar), bar_(bar) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowStateChange) {
      if (auto* w = qobject_cast<QWidget*>(watched)) bar_->setVisible(!w->isFullScreen());
    }
    // False lets the event carry on to the window, which still has to handle its own state change.
    return false;
  }

 private:
  QMenuBar* bar_;
};

}  // namespace

MainMenuController::MainMenuController() = default;

MainMenuController::~MainMenuController() {
  // Observers go first, so no language notice reaches a controller whose menus are being deleted.
  // The menus are held by QPointer: one already deleted with its bar reads as null, and deleting
  // null does nothing. Menus in foreignMenus_ were made elsewhere and are left alone.
  for (auto token : tokens_) jv::NotificationCenter::defaultCenter().removeObserver(token);
  for (auto& m : menus_) delete m.data();
}

// The key is kept on the action beside the translated text, which makes the item part of later
// retitling. Items added without this method, such as audio tracks and filters, carry no key and
// keep their text.
QAction* MainMenuController::add(QMenu* menu, const char* name, const char* titleKey,
                                 bool checkable) {
  QAction* a = menu->addAction(L(titleKey));
  a->setObjectName(K(name));
  a->setProperty(kTitleKey, K(titleKey));
  a->setCheckable(checkable);
  return a;
}

QMenu* MainMenuController::addMenu(QMenu* parent, const char* name, const char* titleKey) {
  QMenu* m = parent->addMenu(L(titleKey));
  m->setObjectName(K(name));
  // A submenu has two names, one for the QMenu and one for the action that shows it:
  // "panoramaMenu" gets "panoramaMenuItem". Enabling goes through the action, filling through the
  // menu. A table row's itemName can replace the action's name.
  m->menuAction()->setObjectName(K(name) + QLatin1String("Item"));
  m->menuAction()->setProperty(kTitleKey, K(titleKey));
  return m;
}

// Searches all levels below the bar. The result is best not kept across calls, since several
// submenus delete and remake their actions whenever they are refilled.
QAction* MainMenuController::item(const char* name) const {
  return bar_ ? bar_->findChild<QAction*>(K(name)) : nullptr;
}
QMenu* MainMenuController::menu(const char* name) const {
  return bar_ ? bar_->findChild<QMenu*>(K(name)) : nullptr;
}

// The bar as parent is what lets item() and menu() find everything below this menu. Listing it in
// menus_ makes it retitled on a language change and deleted with the controller. A null before
// puts it at the end.
QMenu* MainMenuController::addTopMenu(QMenuBar& bar, const MenuRow& row, QAction* before) {
  QMenu* m = new QMenu(L(row.titleKey), &bar);
  m->setObjectName(K(row.name));
  m->menuAction()->setProperty(kTitleKey, K(row.titleKey));
  if (before)
    bar.insertMenu(before, m);
  else
    bar.addMenu(m);
  menus_.push_back(m);
  return m;
}

void MainMenuController::buildFromTable(QMenuBar& bar) {
  // A menu the bar holds already (the renderer's video menu) takes its rows
  // below its own items; the menus before it go in front of it, the others
  // at the end.
  QAction* before = nullptr;
  // Finds the first table menu that the bar already holds. Only top-level menu rows are looked at,
  // and with none held, before stays null and new menus are appended.
  for (const MenuRow& row : table()) {
    if (row.kind != RowKind::menu) continue;
    if (QMenu* held = bar.findChild<QMenu*>(K(row.name))) {
      before = held->menuAction();
      break;
    }
  }
  // The stack of menus being filled, innermost last. A row goes into the top one, so the table has
  // to open a menu before its first item row and close every menu and submenu with an end row;
  // otherwise later rows land in the wrong menu or have none.
  std::vector<QMenu*> open;
  for (const MenuRow& row : table()) {
    QMenu* into = open.empty() ? nullptr : open.back();
    switch (row.kind) {
      case RowKind::menu: {
        QMenu* m = bar.findChild<QMenu*>(K(row.name));
        if (m) {
          foreignMenus_.push_back(m);
          // The held menu is now passed, so new menus from here on are appended rather than put in
          // front of it.
          before = nullptr;
        } else {
          m = addTopMenu(bar, row, before);
        }
        watchShow(m, row);
        open.push_back(m);
        break;
      }
      case RowKind::submenu: {
        QMenu* m = addMenu(into, row.name, row.titleKey);
        // Replaces the name that addMenu derived, for rows whose action is looked up under another
        // name.
        if (row.itemName) m->menuAction()->setObjectName(K(row.itemName));
        markRow(m->menuAction(), row);
        watchShow(m, row);
        if (row.fill) row.fill(*this, m);
        open.push_back(m);
        break;
      }
      case RowKind::end:
        open.pop_back();
        break;
      case RowKind::separator:
        into->addSeparator();
        break;
      case RowKind::label:
        // A label is an ordinary item switched off, so it is still retitled like the others.
        add(into, row.name, row.titleKey)->setEnabled(false);
        break;
      case RowKind::item:
      case RowKind::check:
        addRowItem(into, row);
        break;
      case RowKind::list: {
        // The filler adds a number of items not known here, so the count before it marks where
        // they start. With 2 actions before and 3 added, the loop marks indexes 2 to 4 and leaves
        // the earlier rows' groups untouched.
        const qsizetype had = into->actions().size();
        row.fill(*this, into);
        const QList<QAction*> all = into->actions();
        for (qsizetype i = had; i < all.size(); ++i) markRow(all[i], row);
        break;
      }
    }
  }
}

void MainMenuController::addRowItem(QMenu* into, const MenuRow& row) {
  QAction* a = add(into, row.name, row.titleKey, row.kind == RowKind::check);
  markRow(a, row);
  if (row.shortcut) a->setShortcut(QKeySequence(QString::fromLatin1(row.shortcut)));
  // The action itself is the connection's context, so the handler is dropped when the item is
  // deleted. The row's function is copied into the handler, and rows without one get no
  // connection.
  if (auto action = row.action)
    QObject::connect(a, &QAction::triggered, a, [this, a, action] { action(*this, a); });
}

void MainMenuController::markRow(QAction* a, const MenuRow& row) {
  // Rows of no group get no property. It then reads as 0 in setGroupEnabled, which matches no
  // mask.
  if (row.reflects != group::none) a->setProperty(kGroupsKey, row.reflects);
}

void MainMenuController::watchShow(QMenu* m, const MenuRow& row) {
  // Lets a row refresh its menu just before it opens, so its contents need not follow each change
  // of the player while it is closed.
  if (auto onShow = row.onShow)
    QObject::connect(m, &QMenu::aboutToShow, m, [this, m, onShow] { onShow(*this, m); });
}

void MainMenuController::setGroupEnabled(unsigned groups, bool on) {
  if (!bar_) return;
  for (QAction* a : bar_->findChildren<QAction*>()) {
    // One shared bit is enough. An item marked with two groups is switched by a call for either of
    // them, so the later call decides, and the order of calls in the state checks matters.
    if (a->property(kGroupsKey).toUInt() & groups) a->setEnabled(on);
  }
}

void MainMenuController::buildMenuBar(QMenuBar& bar, MainMenuHost host) {
  // A second call does nothing: the first bar and host stay, and no item or observer is added
  // twice.
  if (bar_) return;
  // The bar and host are set before the table is read, because lookups search under bar_ and the
  // fillers are handed this controller.
  bar_ = &bar;
  host_ = std::move(host);
  buildFromTable(bar);
  if (QAction* quit = item("quitItem")) quit->setMenuRole(QAction::QuitRole);
  // Kept from here on because the window-front methods use it directly; restoreWindowFront below
  // already needs it to set the tick.
  windowFrontMenu = menu("windowFrontMenu");
  fillImageScaleSubmenu();
  checkVideoMenuState();

  // Start-up: stored choices and the first states.
  const QString version = systemVersion();
  // The old version has to be read before the new one is stored. The other way round both would be
  // the same and an upgrade could not be seen.
  const std::optional<QString> storedVersion = defaults().string(K(kSystemVersionKey));
  defaults().set(K(kSystemVersionKey), version);
  // An appearance that follows from the version change takes precedence over the stored one, which
  // is restored only when there is none.
  if (auto upgrade = appearanceAfterUpgrade(storedVersion, version)) {
    applyAppearance(*upgrade);
  } else {
    restoreAppearance();
  }
  if (host_.initTheme) host_.initTheme();
  const CaptureFormat f = captureFormatFromStored(defaults().string(K(kDynamicImageFormatKey)));
  setChecked(item("gifItem"), f.gif);
  setChecked(item("apngItem"), !f.gif);
  // Written only when the reading of the stored value asks for it, so a usable stored choice is
  // not overwritten.
  if (f.storeGif) defaults().set(K(kDynamicImageFormatKey), QStringLiteral("gif"));
  restorePictureQuality();
  restoreWindowFront();
  checkScreenShotMenuState();
  checkPlayMenuState();
  checkWindowMenuState();
  // Comes after the play menu's check, so the items of this group end up enabled even where that
  // check switched them off.
  setGroupEnabled(group::speedSteps, true);

  // The menu bar goes while the window is in full screen.
  if (host_.window) {
    auto* watcher = new FullScreenWatcher(bar_);
    host_.window->installEventFilter(watcher);
  }

  // Lets the observer notice that the controller is gone. It captures this, which must not be used
  // once the weak pointer no longer locks.
  std::weak_ptr<int> alive = alive_;
  tokens_.push_back(jv::NotificationCenter::defaultCenter().addObserver(
      QString::fromLatin1(LocalizableManager::Constant::languageChanged),
      [this, alive](const jv::Notification&) {
        if (alive.lock()) updateLocalizableText();
      }));
  updateLocalizableText();
}

// Works in two passes. First each item gets the plain text of its key, which undoes anything
// filled in at run time, such as a "%@" replaced by a speed. Then the titles that depend on the
// player are made again: count, speed, play, full screen and audio.
void MainMenuController::updateLocalizableText() {
  for (const QPointer<QMenu>& m : menus_) {
    if (!m) continue;
    m->setTitle(L(m->menuAction()->property(kTitleKey).toByteArray().constData()));
    retitle(m);
  }
  for (const QPointer<QMenu>& m : foreignMenus_) {
    if (m) retitle(m);
  }
  // A negative count means there is no count to show, so the label is left as it is.
  if (playlistCount_ >= 0) updatePlaylistCount(playlistCount_);
  if (auto* field =
          bar_ ? bar_->findChild<QLineEdit*>(QStringLiteral("playlistSearchField")) : nullptr) {
    field->setPlaceholderText(L("menu_item_title_playlist_search"));
  }
  // The speed title carries the current speed.
  if (QAction* speed = item("speedTitleItem")) {
    // Unlike checkSpeedMenuItemState, which keeps the old title when there is no speed text, this
    // has to put something in place of "%@", because retitle has just brought the placeholder
    // back. It uses "1".
    const SpeedItems s = speedItems(facts());
    QString text = L("menu_item_title_speed");
    text.replace(QLatin1String("%@"),
                 s.titleArgument.isEmpty() ? QStringLiteral("1") : s.titleArgument);
    speed->setText(text);
  }
  // Only the play title is taken from this result. The fixed seek id stands in for the stored one,
  // and the ticks and stores that the result may ask for are not applied here.
  const PlayMenu p = playMenu(facts(), QStringLiteral("keyFrameSeekID"));
  if (p.playTitleKey && item("playItem")) item("playItem")->setText(L(p.playTitleKey));
  if (QAction* full = item("fullScreenItem"))
    full->setText(L(windowMenu(facts()).fullScreenTitleKey));
  checkAudioMenuState();
}

// Asks the host anew on each call, so methods that need one consistent view keep the result in a
// local. Without the callback it gives default facts.
PlayerFacts MainMenuController::facts() const {
  return host_.facts ? host_.facts() : PlayerFacts{};
}

namespace {

// The window's title bar and borders as the window manager draws them
// (none before the window is framed).
QMargins decorationsOf(const QWidget* w) {
  return w ? main_menu::decorationsOf(w->frameGeometry(), w->geometry()) : QMargins();
}

QRect availableAreaOf(const QWidget* w) {
  // A window with no screen yet falls back to the primary one. With no screen at all the result is
  // an empty rectangle, which callers take to mean that no limit is known.
  QScreen* s = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  return s ? s->availableGeometry() : QRect();
}

}  // namespace

Screen MainMenuController::screen() const {
  const QRect r = availableAreaOf(host_.window);
  if (r.isEmpty()) return {};
  // The window's sizes are its content's: the decorations take their share
  // of the screen.
  return contentRoom(r, decorationsOf(host_.window));
}

double MainMenuController::playlistAllowance() const {
  // 88 is used when the host gives no allowance of its own.
  return host_.playlistAllowance ? host_.playlistAllowance() : 88;
}

// ---- Appearance and capture format ----------------------------------------------

void MainMenuController::applyAppearance(const AppearanceTicks& t) {
  // All three ticks are set from one decision, so a tick left by the previous appearance is
  // cleared as well. The system item is only ever made visible here, never hidden, and the store
  // is written only when the decision carries a value.
  setChecked(item("systemAppearanceItem"), t.system);
  setChecked(item("lightAppearanceItem"), t.light);
  setChecked(item("darkAppearanceItem"), t.dark);
  if (t.showSystem) {
    if (QAction* a = item("systemAppearanceItem")) a->setVisible(true);
  }
  if (t.store) defaults().set(K(kAppearanceKey), *t.store);
}

void MainMenuController::restoreAppearance() {
  if (auto t = appearanceFromStored(defaults().string(K(kAppearanceKey)))) applyAppearance(*t);
}

void MainMenuController::chooseAppearance(const char* stored) {
  // Ticks, store and theme change in this order. The store here is unconditional, whereas
  // applyAppearance writes only when its decision asks for it.
  if (auto t = appearanceFromStored(K(stored))) applyAppearance(*t);
  defaults().set(K(kAppearanceKey), K(stored));
  if (host_.selectTheme) host_.selectTheme(K(stored));
  // Counted after the store: the event names the appearance now kept.
  DataStaticManager::shared().apperanceSetting();
}

void MainMenuController::chooseCaptureFormat(bool gif) {
  // Setting both ticks from the choice also covers a click on the item already ticked: Qt has just
  // unticked it, and this ticks it again.
  setChecked(item("gifItem"), gif);
  setChecked(item("apngItem"), !gif);
  defaults().set(K(kDynamicImageFormatKey), gif ? QStringLiteral("gif") : QStringLiteral("apng"));
}

// ---- Play menu ------------------------------------------------------------------

void MainMenuController::tickSeekMode(SeekMode mode) {
  setChecked(item("keyFrameSeekItem"), mode == SeekMode::keyFrame);
  setChecked(item("accurateSeekItem"), mode == SeekMode::accurate);
  setChecked(item("shotcutFrameSeekItem"), mode == SeekMode::shortcut);
  // Has to follow the three ticks, because getIsaccurateSeek reads them back to work out the
  // accuracy for mouse seeks. Asked earlier, it would report the previous mode.
  if (host_.seekAccuracyChanged) host_.seekAccuracyChanged(getIsaccurateSeek(EventKind::mouse));
}

// Applies playMenu's decision in stages, two of which end the method early. With the group
// disabled nothing else is touched. When the key-frame mode has to be stored, the tick is set and
// the mode saved, and the step, live and speed items keep their state until the next check.
void MainMenuController::checkPlayMenuState() {
  const PlayerFacts f = facts();
  const PlayMenu m = playMenu(f, defaults().string(K(kFrameSeekKey)));
  if (m.groupDisabled) {
    setGroupEnabled(group::playback, false);
    return;
  }
  setEnabled(item("playItem"), m.playEnabled);
  if (m.playTitleKey && item("playItem")) item("playItem")->setText(L(m.playTitleKey));
  if (m.seekTick) tickSeekMode(*m.seekTick);
  if (m.storeKeyFrame) {
    defaults().set(K(kFrameSeekKey), K(seekModeId(SeekMode::keyFrame)));
    return;
  }
  setGroupEnabled(group::playSteps, m.stepsEnabled);
  if (m.checkLive) checkisLiveStream();
  if (m.checkSpeed) checkSpeedMenuItemState();
}

void MainMenuController::checkSpeedMenuItemState() {
  const SpeedItems s = speedItems(facts());
  setEnabled(item("addSpeedItem"), s.faster);
  setEnabled(item("reduceSpeedItem"), s.slower);
  setEnabled(item("resetSpeedItem"), s.reset);
  // Without a speed text the title stays as it was, so the last known speed remains visible. The
  // translated text carries "%@" where the speed goes.
  if (!s.titleArgument.isEmpty()) {
    if (QAction* title = item("speedTitleItem")) {
      QString text = L("menu_item_title_speed");
      title->setText(text.replace(QLatin1String("%@"), s.titleArgument));
    }
  }
}

void MainMenuController::checkisLiveStream() {
  // Runs after the step items have been set, so for an item in both groups the live-stream rule
  // wins.
  setGroupEnabled(group::liveStream, liveGroupEnabled(facts()));
}

void MainMenuController::setWindowMenuItemState(bool enabled) {
  setEnabled(item("forwardSeekItem"), enabled);
  setEnabled(item("backwardSeekItem"), enabled);
}

void MainMenuController::stepSeek(bool forward) {
  if (host_.hideSidePanels) host_.hideSidePanels();
  if (host_.stepSeek) host_.stepSeek(forward);
}

void MainMenuController::playFromBegin() {
  if (host_.hideSidePanels) host_.hideSidePanels();
  if (hasMedia(facts()) && host_.playFromBegin) host_.playFromBegin();
}

void MainMenuController::playNext(bool next) {
  if (host_.playNextFile) host_.playNextFile(next);
  if (host_.hideSidePanels) host_.hideSidePanels();
}

// Takes the step from the speed the player shows and falls back to the engine's value when that
// text is empty. The side panels close even if the engine cannot be reached. The check at the end
// brings the title and the faster, slower and reset items up to date with the new speed.
void MainMenuController::clickChangeSpeedAction(SpeedStep step) {
  if (host_.hideSidePanels) host_.hideSidePanels();
  if (!host_.getConfig || !host_.setConfig) return;
  const QString engineSpeed = host_.getConfig(OrbConfigId::speed);
  const PlayerFacts f = facts();
  const QString current = f.speedText.isEmpty() ? engineSpeed : f.speedText;
  host_.setConfig(OrbConfigId::speed,
                  QString::number(nextSpeedPercent(current, step, engineSpeed)));
  checkSpeedMenuItemState();
}

// The stored mode and the clicked one decide together between doing nothing, applying at once and
// asking first.
void MainMenuController::clickFrameSeekAction(SeekMode mode) {
  const SeekChoice choice = seekChoice(mode, defaults().string(K(kFrameSeekKey)));
  if (choice == SeekChoice::nothing) return;
  // Captures by value because the confirmation may run it long after this method has returned.
  auto apply = [this, mode] {
    tickSeekMode(mode);
    defaults().set(K(kFrameSeekKey), K(seekModeId(mode)));
    // The shortcut mode is not counted.
    if (mode == SeekMode::keyFrame) {
      DataStaticManager::shared().playAction(QStringLiteral("key_frame_search"),
                                             K(kPlaySettingClick));
    } else if (mode == SeekMode::accurate) {
      DataStaticManager::shared().playAction(QStringLiteral("accurate_frame_search"),
                                             K(kPlaySettingClick));
    }
  };
  if (choice == SeekChoice::apply) {
    apply();
    return;
  }
  // A window-modal confirmation: the first button (response 1000) applies.
  auto* box = new QMessageBox(host_.window);
  // The box deletes itself once it is closed, as nothing here waits for it: open() returns at once
  // and the answer arrives in buttonClicked.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("seekModeAlert"));
  box->setWindowModality(Qt::WindowModal);
  box->setText(QStringLiteral("提示"));
  box->setInformativeText(
      mode == SeekMode::accurate
          ? QStringLiteral("精确查找可能造成卡顿, 确定要设置吗？")
          : QStringLiteral("精确查找可能造成卡顿，如果设置为使用快捷键查找关键帧，在使用键盘← "
                           "→按钮及播放菜单中的快进快退选项时仍使用关键帧查找，直接指定跳转到特定"
                           "位置时使用精确查找。确定要设置吗？"));
  QPushButton* ok = box->addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
  ok->setObjectName(QStringLiteral("alertFirstButton"));
  QPushButton* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
  cancel->setObjectName(QStringLiteral("alertSecondButton"));
  std::weak_ptr<int> alive = alive_;
  QObject::connect(box, &QMessageBox::buttonClicked, box,
                   [alive, ok, apply](QAbstractButton* clicked) {
                     const int response = clicked == ok ? 1000 : 1001;
                     // The check of alive comes first, since apply works through this controller
                     // and the box could be answered after it is gone. Anything but the first
                     // button gives 1001 and changes nothing.
                     if (alive.lock() && response == 1000) apply();
                   });
  alert_ = box;
  box->open();
}

QWidget* MainMenuController::pendingAlert() const { return alert_; }

// Reads the mode from the ticks rather than the store, so it is right only once tickSeekMode has
// run. The first ticked item counts, in the order accurate, key frame, shortcut; with none ticked
// the empty value goes to isAccurateSeek, which settles it together with the kind of event.
bool MainMenuController::getIsaccurateSeek(EventKind kind) const {
  std::optional<SeekMode> ticked;
  if (QAction* a = item("accurateSeekItem"); a && a->isChecked())
    ticked = SeekMode::accurate;
  else if (QAction* k = item("keyFrameSeekItem"); k && k->isChecked())
    ticked = SeekMode::keyFrame;
  else if (QAction* s = item("shotcutFrameSeekItem"); s && s->isChecked())
    ticked = SeekMode::shortcut;
  return isAccurateSeek(ticked, kind);
}

void MainMenuController::clickJumpAction() {
  if (host_.hideSidePanels) host_.hideSidePanels();
  if (!host_.askJumpPosition) return;
  const qint64 answer = host_.askJumpPosition();
  // The answer is judged against the duration, taken as 0 when the host gives none. The outcome
  // may be to close the media instead of seeking, so the answer must not go to seekPrecisely
  // without this step.
  switch (jumpOutcome(answer, host_.duration ? host_.duration() : 0)) {
    case JumpOutcome::nothing:
      break;
    case JumpOutcome::closeMedia:
      if (host_.closeMedia) host_.closeMedia();
      break;
    case JumpOutcome::seekPrecisely:
      if (host_.seekPrecisely) host_.seekPrecisely(answer);
      break;
  }
}

void MainMenuController::rebuildLoopMenu() {
  QMenu* loop = menu("loopModeMenu");
  if (!loop) return;
  // actions() returns a copy of the list, so deleting while looping does not disturb it. Each
  // deleted action also leaves the menu.
  for (QAction* a : loop->actions()) delete a;
  const char* names[] = {"loopListItem", "loopRepeatItem", "loopPauseItem"};
  const char* keys[] = {"more_loop_mode_list_title", "more_loop_mode_repeat_title",
                        "more_loop_mode_pause_title"};
  const int current = host_.loopMode ? host_.loopMode() : 0;
  // The index is the loop mode itself: it selects the name and key, is handed to the host and is
  // compared with the current mode. The order of both arrays therefore has to match the host's
  // modes.
  for (int mode = 0; mode < 3; ++mode) {
    QAction* a = add(loop, names[mode], keys[mode], true);
    a->setData(mode);
    a->setChecked(mode == current);
    QObject::connect(a, &QAction::triggered, a, [this, mode] {
      if (host_.setLoopMode) host_.setLoopMode(mode);
      // Last in the handler on purpose: it deletes the action whose signal is being handled, so
      // nothing of that action may be used afterwards. The new items take their tick from the mode
      // the host reports.
      rebuildLoopMenu();
    });
  }
}

// ---- Window menu -------------------------------------------------------------------

void MainMenuController::checkWindowMenuState() {
  const WindowMenu w = windowMenu(facts());
  setGroupEnabled(group::windowSizes, w.sizesEnabled);
  // The double-size item has a rule of its own, set after the group so that it wins if the item
  // belongs to it.
  setEnabled(item("doubleSizeItem"), w.doubleEnabled);
  if (QAction* full = item("fullScreenItem")) {
    full->setEnabled(w.fullScreenEnabled);
    full->setText(L(w.fullScreenTitleKey));
  }
}

void MainMenuController::toggleZoom() {
  if (!host_.window) return;
  if (host_.window->isMaximized())
    host_.window->showNormal();
  else
    host_.window->showMaximized();
}

void MainMenuController::enterFullScreen() {
  if (hasMedia(facts()) && host_.enterFullScreen) host_.enterFullScreen();
}

void MainMenuController::bringWindowFront() {
  if (!host_.window) return;
  host_.window->raise();
  host_.window->activateWindow();
}

void MainMenuController::resizeWindowTo(const QSizeF& size) {
  QWidget* w = host_.window;
  if (!w) return;
  // The window's geometry leaves out its decorations, so they are passed separately when the frame
  // is kept inside the screen.
  const QRect resized = resizeAboutCentre(QRectF(w->geometry()), size);
  const QRect available = availableAreaOf(w);
  // Grown about its centre, a window near an edge would reach past it.
  w->setGeometry(available.isEmpty() ? resized
                                     : keepFrameInside(resized, decorationsOf(w), available));
}

// Goes from a proposal to a fitted size. The engine's aspect ratio and the routine propose a size,
// which is then fitted to the ratio, the minimum width for the player's state, the screen and the
// room kept for the playlist. With no readable ratio or no proposal the window stays as it is.
void MainMenuController::applyWindowSize(SizeRoutine routine) {
  QWidget* w = host_.window;
  if (!w || !host_.getConfig) return;
  const PlayerFacts f = facts();
  const std::optional<double> r = aspectRatio(host_.getConfig(OrbConfigId::pictureAspectRatio));
  if (!r) return;
  const Screen s = screen();
  const auto proposal = sizeRoutineProposal(routine, f, *r, w->width(), s);
  if (!proposal) return;
  resizeWindowTo(fitWindowSize(proposal->width(), proposal->height(), *r,
                               minimumWindowWidth(f.state, f.gifMode), s, playlistAllowance()));
}

void MainMenuController::applyLongSideWindowSize() {
  QWidget* w = host_.window;
  if (!w || !host_.getConfig) return;
  const PlayerFacts f = facts();
  // A full-screen window is not resized, and a video side below 1 means there is no picture to fit
  // to.
  if (f.fullScreen || f.videoWidth < 1 || f.videoHeight < 1) return;
  const std::optional<double> r = aspectRatio(host_.getConfig(OrbConfigId::pictureAspectRatio));
  if (!r) return;
  // Taken from the window before it is resized.
  longSide_ = std::max(w->width(), w->height());
  const QSizeF proposal = longSideProposal(QSizeF(w->size()), *r);
  const QSizeF fitted =
      fitWindowSize(proposal.width(), proposal.height(), *r, minimumWindowWidth(f.state, f.gifMode),
                    screen(), playlistAllowance());
  // The horizontal centre stays, and so does the bottom edge.
  const QRect g = w->geometry();
  const int width = static_cast<int>(std::lround(fitted.width()));
  const int height = static_cast<int>(std::lround(fitted.height()));
  // From x 100, y 200, 1000 by 500 to 800 by 600: x becomes 100 + 100 = 200 and y becomes 200 +
  // 500 - 600 = 100. The centre stays at 600 and the bottom at 700, unless keeping the frame on
  // the screen moves it.
  const QRect resized(g.x() - (width - g.width()) / 2, g.y() + g.height() - height, width, height);
  const QRect available = availableAreaOf(w);
  w->setGeometry(available.isEmpty() ? resized
                                     : keepFrameInside(resized, decorationsOf(w), available));
}

// Gives the position of the ticked item, which is also the mode. No menu, a menu with fewer than
// two items, or no tick among the first three all give 0.
int MainMenuController::windowFrontTitle() const {
  if (!windowFrontMenu) return 0;
  const QList<QAction*> items = windowFrontMenu->actions();
  if (items.size() <= 1) return 0;
  for (int i = 0; i < items.size() && i < 3; ++i) {
    if (items[i]->isChecked()) return i;
  }
  return 0;
}

void MainMenuController::clickWindowFrontAction(int mode) {
  if (windowFrontMenu) {
    const QList<QAction*> items = windowFrontMenu->actions();
    // The item's position is the mode, so the menu's order has to follow the mode values. Every
    // tick is set, which leaves exactly the chosen one on, even when it was clicked while already
    // ticked.
    for (int i = 0; i < items.size(); ++i) items[i]->setChecked(i == mode);
  }
  defaults().set(K(mainMenuConstant::windowFrontKey), mode);
  if (host_.windowFrontChanged) host_.windowFrontChanged(windowFrontFromStored(mode));
  // The plug-ins' windows follow the choice as the main window does.
  BundleManager::shared().applyWindowLevels();
}

void MainMenuController::restoreWindowFront() {
  // Goes through the click path so that the tick, the host and the plug-ins' windows all take up
  // the stored mode at start. The stored number is turned into a mode first, and that mode is
  // written back.
  clickWindowFrontAction(
      windowFrontFromStored(defaults().integer(K(mainMenuConstant::windowFrontKey))));
}

// ---- Capture menu --------------------------------------------------------------------

void MainMenuController::checkScreenShotMenuState() {
  const CaptureMenu c = captureMenu(facts());
  // The media-file group is also set by checkFileMenuState from another condition, so whichever
  // check ran last decides.
  setGroupEnabled(group::capture, c.captureItems);
  setGroupEnabled(group::mediaFile, c.fileItems);
}

double MainMenuController::screenShotFrameRate() const {
  std::optional<QString> ticked;
  if (QMenu* quality = menu("qualityMenu")) {
    // With none ticked the empty value is passed on, and frameIntervalFor chooses what to give for
    // it.
    for (QAction* a : quality->actions()) {
      if (a->isChecked()) ticked = a->data().toString();
    }
  }
  return frameIntervalFor(ticked);
}

void MainMenuController::clickPictureQuality(const QString& id) {
  if (QMenu* quality = menu("qualityMenu")) {
    for (QAction* a : quality->actions()) a->setChecked(a->data().toString() == id);
  }
  // The store keeps the level, not the id, and restorePictureQuality maps it back through
  // qualityIdForLevel. The two mappings have to agree, or the choice is lost at the next start.
  defaults().set(K(kQualityLevelKey), qualityFor(id).level);
  defaults().synchronize();
}

void MainMenuController::fillQualityItems(QMenu* quality) {
  int count = 0;
  const Quality* table = qualityTable(&count);
  for (int i = 0; i < count; ++i) {
    const QString id = QString::fromUtf8(table[i].id);
    // The object name is made from the level, so level 1 gives "quality1Item". The temporary bytes
    // live until add returns, and add copies them into a string.
    QAction* a = add(
        quality, (QByteArray("quality") + QByteArray::number(table[i].level) + "Item").constData(),
        table[i].titleKey, true);
    a->setData(id);
    QObject::connect(a, &QAction::triggered, a, [this, id] { clickPictureQuality(id); });
  }
}

void MainMenuController::restorePictureQuality() {
  if (!menu("qualityMenu")) return;
  const QJsonValue stored = defaults().value(K(kQualityLevelKey));
  // A missing value has to be told apart from a stored number, so it is tested before it is read
  // as an integer. Nothing stored selects and saves level 1, which the table must therefore
  // contain. A stored level unknown to the table ticks nothing and is left as it is.
  if (stored.isUndefined() || stored.isNull()) {
    clickPictureQuality(*qualityIdForLevel(1));
    return;
  }
  if (auto id = qualityIdForLevel(defaults().integer(K(kQualityLevelKey))))
    clickPictureQuality(*id);
}

// ---- Audio menu ---------------------------------------------------------------------

void MainMenuController::chooseAudioChannel(int mode) {
  const int current = host_.audioChannel ? host_.audioChannel() : 0;
  if (mode != current) {
    if (host_.setConfig) host_.setConfig(OrbConfigId::channelMode, QString::number(mode));
    if (host_.audioChannelChosen) host_.audioChannelChosen(mode);
  }
  // Runs even when the mode has not changed: clicking the ticked item has just unticked it, and
  // this restores the tick from the host's current mode.
  tickAudioChannel();
}

void MainMenuController::tickAudioChannel() {
  const int current = host_.audioChannel ? host_.audioChannel() : 0;
  // The position in this array is the channel mode: 0 stereo, 1 left, 2 right.
  const char* names[] = {"audioStereoItem", "audioLeftItem", "audioRightItem"};
  for (int mode = 0; mode < 3; ++mode) setChecked(item(names[mode]), mode == current);
}

void MainMenuController::rebuildAudioTrackMenu() {
  QMenu* m = menu("audioTrackMenu");
  if (!m) return;
  for (QAction* a : m->actions()) delete a;
  const std::vector<Track> tracks = host_.audioTracks ? host_.audioTracks() : std::vector<Track>{};
  const QString current = host_.getConfig ? host_.getConfig(OrbConfigId::audioTrack) : QString();
  for (const TrackItem& t : trackItems(tracks, current)) {
    // A disabled entry is the placeholder shown when there is no track to choose. It is made
    // through add so that its text follows the language, while real tracks show their own titles.
    QAction* a = t.enabled ? m->addAction(t.title)
                           : add(m, "audioTrackNoneItem", "menu_item_title_audio_none");
    a->setCheckable(t.enabled);
    a->setChecked(t.checked);
    a->setEnabled(t.enabled);
    if (!t.enabled) continue;
    a->setObjectName(QStringLiteral("audioTrack%1Item").arg(t.id));
    const int id = t.id;
    QObject::connect(a, &QAction::triggered, a, [this, a, id] {
      // The click has flipped the tick already: it was ticked when it is off now.
      const bool wasTicked = !a->isChecked();
      // The tracks are read again at the click, since the media may have changed after the menu
      // was built. The choice is then made from the old tick, the clicked id and this fresh list.
      const std::vector<Track> now = host_.audioTracks ? host_.audioTracks() : std::vector<Track>{};
      const int chosen = chosenTrack(wasTicked, id, now);
      if (host_.setConfig) host_.setConfig(OrbConfigId::audioTrack, QString::number(chosen));
      if (host_.audioTrackChosen) host_.audioTrackChosen(chosen);
      // Deletes the clicked action, so it comes after the last use of it. The ticks are then made
      // from the engine's track, not from Qt's flip.
      rebuildAudioTrackMenu();
    });
  }
}

void MainMenuController::checkAudioMenuState() {
  const PlayerFacts f = facts();
  if (QAction* volume = item("currentVolumeItem")) {
    // The cast drops the fraction, so 49.9 is shown as ": 49%". The second percent sign in the
    // pattern is plain text.
    const int v = host_.volume ? static_cast<int>(host_.volume()) : 0;
    volume->setText(L("menu_item_title_audio_volume_current") + QStringLiteral(": %1%").arg(v));
  }
  if (QAction* offset = item("audioOffsetItem")) {
    const double seconds = host_.audioOffset ? host_.audioOffset() : 0;
    offset->setText(L("menu_item_title_audio_track_offset") + QStringLiteral(": ") +
                    audioOffsetTitleArgument(seconds) + QStringLiteral("s"));
  }
  if (QAction* mute = item("muteItem")) {
    const bool muted = host_.muted && host_.muted();
    // The title names what a click will do, so a muted player offers to cancel the muting.
    mute->setText(L(muted ? "menu_item_title_audio_mute_cancel" : "menu_item_title_audio_mute"));
  }
  setEnabled(item("quickSetItem"), isActive(f.state));
  const std::vector<Track> tracks = host_.audioTracks ? host_.audioTracks() : std::vector<Track>{};
  const bool offsets = offsetItemsEnabled(
      tracks, host_.getConfig ? host_.getConfig(OrbConfigId::audioTrack) : QString());
  setGroupEnabled(group::audioOffset, offsets);
  // GIF and cover modes switch off the whole audio menu through its own action, whatever the
  // states of the items inside.
  if (QMenu* audio = menu("audioMenu")) audio->menuAction()->setEnabled(!f.gifMode && !f.coverMode);
}

void MainMenuController::changeAudioOffset(OffsetStep step) {
  const double next = nextAudioOffset(host_.audioOffset ? host_.audioOffset() : 0, step);
  if (host_.setConfig) host_.setConfig(OrbConfigId::audioOffset, audioOffsetConfig(next));
  if (host_.audioOffsetChanged) host_.audioOffsetChanged(next);
  // The title is built from the offset the host reports, not from next, so the host has to have
  // taken the new value in by this point.
  checkAudioMenuState();
}

void MainMenuController::clickWindowFrontAction(QAction* chosen) {
  if (!windowFrontMenu || !chosen) return;
  const int index = static_cast<int>(windowFrontMenu->actions().indexOf(chosen));
  // An action that is not in the menu has index -1 and is ignored, as is anything after the first
  // three. The rest is left to the overload that takes a mode.
  if (index >= 0 && index < 3) clickWindowFrontAction(index);
}

void MainMenuController::retitle(QMenu* m) {
  // Reaches nested submenus too, so one call per top menu is enough. Actions without a key are
  // skipped, which spares separators, tracks, devices and the items a foreign menu brought along.
  const QList<QAction*> all = m->findChildren<QAction*>();
  for (QAction* a : all) {
    const QByteArray key = a->property(kTitleKey).toByteArray();
    if (key.isEmpty()) continue;
    if (QMenu* sub = a->menu()) sub->setTitle(L(key.constData()));
    a->setText(L(key.constData()));
  }
}

// ---- File menu ---------------------------------------------------------------------

void MainMenuController::checkFileMenuState() {
  setGroupEnabled(group::mediaFile, hasVideo(facts()));
}

void MainMenuController::fillAutoAddChoices(QMenu* autoAdd) {
  for (const mainMenuConstant::AutoAddChoice& c : mainMenuConstant::autoAddChoices()) {
    QAction* a = add(autoAdd, c.name, c.titleKey, true);
    const QString identifier = QString::fromLatin1(c.identifier);
    // The identifier is what the store keeps and what both ticking methods compare, so the items
    // can be reordered freely.
    a->setData(identifier);
    QObject::connect(a, &QAction::triggered, a,
                     [this, identifier] { clickAudoAddFileToPlaylist(identifier); });
  }
}

void MainMenuController::tickAutoAddChoice(QMenu* autoAdd) {
  const QString stored = defaults().value(QStringLiteral("isAutoAddFilesKey")).toString();
  for (QAction* a : autoAdd->actions()) a->setChecked(a->data().toString() == stored);
}

void MainMenuController::closeWindow() {
  if (host_.window) host_.window->close();
}

void MainMenuController::clickAudoAddFileToPlaylist(const QString& identifier) {
  QMenu* m = menu("autoAddMenu");
  if (!m) return;
  // An identifier that no item carries clears all ticks but leaves the stored choice alone.
  bool known = false;
  for (QAction* a : m->actions()) {
    const bool on = a->data().toString() == identifier;
    a->setChecked(on);
    known = known || on;
  }
  if (known) defaults().set(QStringLiteral("isAutoAddFilesKey"), identifier);
}

void MainMenuController::changeMenuState(bool disable) {
  // Capture mode owns the picture: every item of the video and file menus
  // goes off, but the file menu's close item stays as it is.
  for (const char* name : {"videoMenu", "fileMenu"}) {
    QMenu* m = menu(name);
    if (!m) continue;
    for (QAction* a : m->actions()) {
      // Only direct items are visited; a submenu is switched off through its action. Leaving
      // capture mode enables every one of them whatever its group's state was, so the state checks
      // have to run afterwards to narrow them again.
      if (a->isSeparator() || a->objectName() == QLatin1String("closeItem")) continue;
      a->setEnabled(!disable);
    }
  }
}

void MainMenuController::clickMediaInfoAction() {
  // Made on first use and then reused, so repeated clicks refresh one window instead of opening
  // more. The facts are set before it is shown.
  if (!mediaInfoController_) mediaInfoController_ = new MediaInfoWindowController(host_.window);
  auto* w = static_cast<MediaInfoWindowController*>(mediaInfoController_.data());
  w->updateMediaInfo(host_.mediaFacts ? host_.mediaFacts() : MediaFacts{});
  DataStaticManager::shared().playAction(
      DataStaticConstant::textOf(DataStaticConstant::SettingActionId::meida_info),
      QStringLiteral("wyv_player_setting_click"));
  w->show();
  w->raise();
}

// ---- Video menu: cover, ratio, rotation, panorama and style filters ---------------------

void MainMenuController::addRotationItems(QMenu* video) {
  for (const RotationItem& r : rotationItems()) {
    QAction* a = add(video, r.name, r.titleKey);
    const int kind = r.kind;
    QObject::connect(a, &QAction::triggered, a, [this, kind] {
      if (host_.rotateOrFlip) host_.rotateOrFlip(kind);
    });
  }
}

void MainMenuController::fillPanoramaItems(QMenu* panorama) {
  for (const PanoramaItem& p : panoramaItems()) {
    QAction* a = add(panorama, p.name, p.titleKey, true);
    // The raw value is what selectPanorama compares, but checkAdvanceMenuState ticks by position,
    // so these items have to stay in the order of the panorama list.
    a->setData(p.raw);
    const int raw = p.raw;
    QObject::connect(a, &QAction::triggered, a, [this, raw] { selectPanorama(raw); });
  }
}

void MainMenuController::checkVideoMenuState() {
  const VideoMenu v = videoMenu(facts());
  setGroupEnabled(group::picture, v.pictureEnabled);
  // Set after the picture group, so the cover item's own rule wins if the item is in that group.
  setEnabled(item("subtitleCoverItem"), v.coverEnabled);
}

// Rebuilds the ratio list from nothing, both at start and after each click, so the tick comes from
// the host's index rather than from Qt's flip. The tag is the position in the title keys and is
// what the host receives: tag 3 becomes "imageScale3Item". Separators are extra actions, so a menu
// position is not a tag.
void MainMenuController::fillImageScaleSubmenu() {
  QMenu* m = menu("imageScaleMenu");
  if (!m) return;
  for (QAction* a : m->actions()) delete a;
  const int current = host_.currentRatioIndex ? host_.currentRatioIndex() : 0;
  const auto& keys = aspectRatioTitleKeys();
  for (int tag = 0; tag < static_cast<int>(keys.size()); ++tag) {
    if (separatorBeforeRatio(tag)) m->addSeparator();
    QAction* a = add(m, QByteArray("imageScale" + QByteArray::number(tag) + "Item").constData(),
                     keys[tag], true);
    a->setData(tag);
    a->setChecked(tag == current);
    QObject::connect(a, &QAction::triggered, a, [this, tag] {
      if (host_.changeVideoRatio) host_.changeVideoRatio(tag);
      fillImageScaleSubmenu();
    });
  }
}

void MainMenuController::checkAdvanceMenuState() {
  const PlayerFacts f = facts();
  // Panorama: the stored mode's item alone, none for a value of no mode.
  if (QMenu* panorama = menu("panoramaMenu")) {
    // An empty tick leaves every item off. Otherwise the value is a position in the menu.
    const auto tick = panoramaTick(host_.panoramaMode ? host_.panoramaMode() : 0);
    const QList<QAction*> items = panorama->actions();
    for (qsizetype i = 0; i < items.size(); ++i)
      items[i]->setChecked(tick && static_cast<qsizetype>(*tick) == i);
  }
  // Style filters.
  rebuildFilterMenu();
  if (QMenu* filters = menu("styleFilterMenu")) {
    const FilterOption option = filterOption(defaults().value(QStringLiteral("filterOptionsKey")));
    // Writes a first value when the store has none that can be used, so later reads find the
    // option set.
    if (option.storeYes) {
      defaults().set(QStringLiteral("filterOptionsKey"), true);
      defaults().synchronize();
    }
    setChecked(item("filterOptionItem"), option.on);
    const QString current =
        host_.currentFilterName ? host_.currentFilterName() : originalFilterName();
    // Settles three things at once: which filter to tick, whether the host has to be told another
    // name, and whether that name is stored. The filter items were made anew just above and have
    // no ticks yet.
    const FilterTick t =
        filterTick(option.on, defaults().string(QStringLiteral("currentFilterNameKey")), current);
    if (t.currentName && host_.setCurrentFilterName) host_.setCurrentFilterName(*t.currentName);
    // The stored text is currentName, so filterTick has to supply that name whenever it sets
    // storeName.
    if (t.storeName) {
      defaults().set(QStringLiteral("currentFilterNameKey"), *t.storeName);
      defaults().synchronize();
    }
    for (QAction* a : filters->actions()) {
      if (a->isSeparator() || a->objectName() == QLatin1String("filterOptionItem")) continue;
      a->setChecked(a->data().toString() == t.name);
    }
  }
  setEnabled(item("panoramaMenuItem"), hasMedia(f));
  setEnabled(item("styleFilterMenuItem"), hasMedia(f));
}

void MainMenuController::selectPanorama(int raw) {
  const qint64 stored = host_.panoramaMode ? host_.panoramaMode() : 0;
  QMenu* panorama = menu("panoramaMenu");
  // Asked before any tick is touched. Clicking the current mode has already flipped its tick, and
  // checkAdvanceMenuState puts it back from the host's mode. Any other click moves the tick and
  // tells the host.
  if (!panoramaClickActs(raw, stored)) {
    // The current mode clicked again: the ticks stay as they were.
    checkAdvanceMenuState();
    return;
  }
  if (panorama) {
    for (QAction* a : panorama->actions()) a->setChecked(a->data().toInt() == raw);
  }
  if (host_.selectPanorama) host_.selectPanorama(raw);
}

void MainMenuController::rebuildFilterMenu() {
  QMenu* m = menu("styleFilterMenu");
  if (!m) return;
  for (QAction* a : m->actions()) delete a;
  const std::vector<FilterEntry> list =
      host_.filterList ? host_.filterList() : std::vector<FilterEntry>{};
  for (const FilterEntry& e : list) {
    QAction* a = m->addAction(e.title.isEmpty() ? e.name : e.title);
    a->setCheckable(true);
    // The title is only for show and falls back to the name when empty. Lookups, ticks and the
    // store all use the name held here.
    a->setData(e.name);
    QObject::connect(a, &QAction::triggered, a, [this, a] { selectFilter(a); });
  }
  // The separator only makes sense below some filters. The option item is added in either case, as
  // the last one, and changeFilterOptionState finds it by name.
  if (!list.empty()) m->addSeparator();
  QAction* option = add(m, "filterOptionItem", "menu_item_title_filter_always", true);
  QObject::connect(option, &QAction::triggered, option, [this] { changeFilterOptionState(); });
}

void MainMenuController::selectFilter(QAction* clicked) {
  QMenu* m = menu("styleFilterMenu");
  if (!m || !clicked) return;
  const QString name = clicked->data().toString();
  const QString current =
      host_.currentFilterName ? host_.currentFilterName() : originalFilterName();
  QList<QAction*> filterItems;
  for (QAction* a : m->actions()) {
    // Leaves out the separator and the option item, so positions here line up with the host's
    // filter list, from which rebuildFilterMenu made these items in the same order. filterForClick
    // relies on that when it is given an index.
    if (!a->isSeparator() && a->objectName() != QLatin1String("filterOptionItem")) filterItems << a;
  }
  if (name == current) {
    // The current filter chosen again: not even the ticks change.
    clicked->setChecked(!clicked->isChecked());
    return;
  }
  for (QAction* a : filterItems) a->setChecked(a == clicked);
  const std::vector<FilterEntry> list =
      host_.filterList ? host_.filterList() : std::vector<FilterEntry>{};
  const auto choice =
      filterForClick(name, static_cast<int>(filterItems.indexOf(clicked)), current, list);
  // With no choice the tick has moved, but nothing is applied or stored.
  if (!choice) return;
  if (host_.applyFilter) host_.applyFilter(*choice);
  defaults().set(QStringLiteral("currentFilterNameKey"), choice->name);
  defaults().synchronize();
}

void MainMenuController::changeFilterOptionState() {
  // The click has flipped the tick already: that is the new state.
  QAction* option = item("filterOptionItem");
  if (!option) return;
  defaults().set(QStringLiteral("filterOptionsKey"), option->isChecked());
  defaults().synchronize();
}

// Picks the filter for newly opened media from the option, the stored name and the filters now
// available. No choice leaves the picture as it is. The ticks are not touched;
// checkAdvanceMenuState sets them.
void MainMenuController::setFilterAtOpenVideo() {
  const FilterOption option = filterOption(defaults().value(QStringLiteral("filterOptionsKey")));
  if (option.storeYes) {
    defaults().set(QStringLiteral("filterOptionsKey"), true);
    defaults().synchronize();
  }
  const std::vector<FilterEntry> list =
      host_.filterList ? host_.filterList() : std::vector<FilterEntry>{};
  QStringList names;
  for (const FilterEntry& e : list) names << e.name;
  const auto choice = filterAtOpen(
      option.on, defaults().string(QStringLiteral("currentFilterNameKey")), list, names);
  if (choice && host_.applyFilter) host_.applyFilter(*choice);
}

void MainMenuController::clickSubtitleCoverAction() {
  QAction* cover = item("subtitleCoverItem");
  if (!cover) return;
  if (cover->isChecked()) {
    if (host_.setCoverViewHiddenState) host_.setCoverViewHiddenState(true);
    DataStaticManager::shared().playAction(QStringLiteral("subtitle_cover"), K(kPlaySettingClick));
  } else if (host_.enterSubtitleCoverMode) {
    host_.enterSubtitleCoverMode();
  }
}

void MainMenuController::resetSubtitleCoverItemState() {
  setChecked(item("subtitleCoverItem"), false);
  if (host_.clearSubtitleCover) host_.clearSubtitleCover();
}

// ---- Sound output --------------------------------------------------------------------

void MainMenuController::fillOutputDeviceMenu() {
  QMenu* m = menu("audioOutputDeviceMenu");
  if (!m) return;
  for (QAction* a : m->actions()) delete a;
  if (!host_.outputDevices) return;
  // The default output first, then every device: the sound-output service
  // keeps the last list it read, and a chosen title is looked up in it.
  const std::vector<OutputDevice> defaultOutput = host_.outputDevices(true);
  const auto items = outputDeviceItems(host_.outputDevices(false), defaultOutput);
  int index = 0;
  for (const DeviceItem& d : items) {
    QAction* a = m->addAction(d.title);
    // Named by position because device titles come from the system. They have no title key either,
    // so a language change leaves them alone.
    a->setObjectName(QStringLiteral("audioOutputDevice%1Item").arg(index++));
    a->setCheckable(true);
    a->setChecked(d.checked);
    const QString title = d.title;
    QObject::connect(a, &QAction::triggered, a, [this, title] {
      if (host_.setDefaultOutputDevice) host_.setDefaultOutputDevice(title);
      // Filled again after the change so that the tick shows the default device the host now
      // reports, even if the switch did not happen.
      fillOutputDeviceMenu();
    });
  }
}

void MainMenuController::fillOutputLayoutMenu() {
  QMenu* m = menu("audioOutputLayoutMenu");
  if (!m) return;
  // Decides from whether there is media and how many items the menu already has. Keeping a filled
  // menu also keeps the ticked layout, which a refill would put back to the recommended one.
  switch (layoutFill(hasMedia(facts()), static_cast<int>(m->actions().size()))) {
    case LayoutFill::keep:
      return;
    case LayoutFill::none: {
      for (QAction* a : m->actions()) delete a;
      QAction* none = add(m, "audioOutputLayoutNoneItem", "menu_item_title_audio_none");
      none->setEnabled(false);
      return;
    }
    case LayoutFill::fill:
      break;
  }
  for (QAction* a : m->actions()) delete a;
  int index = 0;
  for (const LayoutRow& row : speakerLayoutRows()) {
    QAction* a =
        add(m, QByteArray("audioOutputLayout" + QByteArray::number(index++) + "Item").constData(),
            row.titleKey, true);
    // The text is the layout's identity: it is compared for the tick and handed to the host, while
    // the visible title is translated.
    const QString text = QString::fromUtf8(row.text);
    a->setData(text);
    a->setChecked(text == recommendedLayout());
    QObject::connect(a, &QAction::triggered, a, [this, text] { selectOutputLayout(text); });
  }
}

void MainMenuController::selectOutputLayout(const QString& layoutText) {
  Common::log(QStringLiteral("selecttAudioOutPutChannel = ") + layoutText);
  if (QMenu* m = menu("audioOutputLayoutMenu")) {
    for (QAction* a : m->actions()) a->setChecked(a->data().toString() == layoutText);
  }
  if (host_.changeChannelFormat) host_.changeChannelFormat(layoutText);
}

void MainMenuController::setDefaultAudioOutputChannel(const QString& layoutText) {
  QMenu* m = menu("audioOutputLayoutMenu");
  // A menu with fewer than two items is empty or shows only the placeholder, so there is no layout
  // to tick.
  if (!m || m->actions().size() < 2) return;
  for (QAction* a : m->actions()) {
    const bool on = a->data().toString() == layoutText;
    a->setChecked(on);
    // The engine is told only when a row matches. A text that is not listed just clears the ticks.
    if (on && host_.setConfig) host_.setConfig(OrbConfigId::channelLayout, QStringLiteral("2"));
  }
}

// ---- Playlist browser ----------------------------------------------------------------

namespace {
// The search field takes every key as text while it has focus: the menu
// around it gets none of them (Escape still closes the menu).
class PlaylistSearchField : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::ShortcutOverride) {
      auto* k = static_cast<QKeyEvent*>(e);
      if (k->key() != Qt::Key_Escape) {
        // Qt sends this event before it looks for shortcuts. Accepting it makes the key arrive as
        // an ordinary key press, so typing a letter that is also a menu shortcut does not set off
        // that item.
        e->accept();
        return true;
      }
    }
    return QLineEdit::event(e);
  }
  void keyPressEvent(QKeyEvent* e) override {
    QLineEdit::keyPressEvent(e);
    // The line edit may ignore a key it has no use for, and the event would then pass on to the
    // menu around it. Accepting it after the base class stops that; Escape keeps whatever the base
    // class decided.
    if (e->key() != Qt::Key_Escape) e->accept();
  }
};
}  // namespace

// Puts a search field and a count label into the menu as one widget item. It has to be the menu's
// first action, because controlTextDidChange keeps index 0 and deletes the rest.
void MainMenuController::buildPlaylistBrowser(QMenu* browser) {
  auto* searchItem = new QWidgetAction(browser);
  searchItem->setObjectName(QStringLiteral("playlistSearchItem"));
  auto* box = new QWidget(browser);
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(8, 4, 8, 4);
  auto* field = new PlaylistSearchField(box);
  field->setObjectName(QStringLiteral("playlistSearchField"));
  field->setClearButtonEnabled(true);
  field->setPlaceholderText(L("menu_item_title_playlist_search"));
  auto* count = new QLabel(box);
  count->setObjectName(QStringLiteral("playlistCountLabel"));
  row->addWidget(field, 1);
  row->addWidget(count);
  searchItem->setDefaultWidget(box);
  browser->addAction(searchItem);
  QObject::connect(field, &QLineEdit::textChanged, field,
                   [this](const QString& text) { controlTextDidChange(text); });
  // Closing clears the field; the listed files stay.
  QObject::connect(browser, &QMenu::aboutToHide, browser, [field] {
    // Without the blocker, clearing the field would emit textChanged and run controlTextDidChange,
    // which would replace the listed files with those for an empty search.
    const QSignalBlocker quiet(field);
    field->clear();
  });
  QObject::connect(browser, &QMenu::aboutToShow, browser,
                   [field] { field->setFocus(Qt::PopupFocusReason); });
}

void MainMenuController::updatePlaylistCount(int count) {
  // Remembered even when the label is missing, so updateLocalizableText can write the count again
  // in another language.
  playlistCount_ = count;
  if (auto* label =
          bar_ ? bar_->findChild<QLabel*>(QStringLiteral("playlistCountLabel")) : nullptr) {
    QString text = L("menu_item_title_playlist_count");
    label->setText(text.replace(QLatin1String("%@"), QString::number(count)));
  }
}

void MainMenuController::controlTextDidChange(const QString& text) {
  Common::log(QStringLiteral("searchValue = ") + text.trimmed());
  // The search gets the text as typed; only the log line is trimmed.
  const QStringList listed = playlistBrowserList(playlistDatas, text);
  QMenu* browser = menu("playlistBrowserMenu");
  if (!browser) return;
  updatePlaylistCount(static_cast<int>(listed.size()));
  const QList<QAction*> items = browser->actions();
  if (items.isEmpty()) return;
  // Everything but the search item, from the last one down.
  for (qsizetype i = items.size() - 1; i >= 1; --i) delete items[i];
  for (const QString& path : listed) {
    QAction* a = browser->addAction(playlistBrowserTitle(path));
    // The title is a shortened form made for display, so the tip keeps the full path.
    a->setToolTip(path);
  }
  // Only ever enables the menu: a search without matches must not disable it, or the field could
  // not be reached to type another.
  if (!listed.isEmpty()) browser->menuAction()->setEnabled(true);
}

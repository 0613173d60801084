// The playlist strip at the bottom of the main window: its 28-point title
// bar (PlaylistTopView) with the current item's place, and under it an
// 88-point content area with a row of cover tiles (PlaylistCell) between two
// page arrows, and a veil that dims it while the controls are hidden.
// Collapsed, the strip stands 88 points below the window's bottom edge so
// that only its title bar shows; the window's PlaylistStrip decides when it
// moves. It places itself at the bottom of its parent whenever the parent
// changes size.
//
// What the strip knows and decides lives in PlaylistModel and
// PlaylistGeometry; this view shows it. Redisplays run on the scheduler:
// the tiles on the next turn, the title, the window's skip buttons and the
// selection 0.1 s after that.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <vector>

#include "View/HoverButton.h"
#include "PlayList/PlaylistCell.h"
#include "PlayList/PlaylistGeometry.h"
#include "PlayList/PlaylistModel.h"
#include "PlayList/PlaylistTopView.h"
#include "Main/JVHorizonScrollView.h"
#include "platform/NotificationCenter.h"
#include "platform/reactive/Scheduler.h"

class PlaylistView : public QWidget {
 public:
  // `scheduler` runs the redisplays (the main thread's when none).
  explicit PlaylistView(QWidget* parent, jv::rx::Scheduler* scheduler = nullptr,
                        PlaylistModel::Services services = PlaylistModel::defaultServices());
  ~PlaylistView() override;

  PlaylistModel model;
  PlaylistTopView* topView;
  QWidget* contentView;
  // Dims the tiles while the controls are hidden.
  QWidget* maskView;
  JVHoverButton* leftArrow;
  JVHoverButton* rightArrow;
  JVHorizonScrollView* scrollView;
  // The row of tiles, 86 points per item.
  QWidget* collectionView;
  bool isShow = false;
  // The title bar's click: true to expand, false to collapse.
  std::function<void(bool)> topBarAction;
  // The main window's previous and next buttons.
  std::function<void(const playlist::SkipButtons&)> updateSkipButtons;
  // Where the tiles' covers come from (tests).
  jv::ImageLoader* imageLoader = nullptr;

  const std::vector<FileKind>& datas() const { return model.datas(); }
  int playlistCount() const { return static_cast<int>(model.datas().size()); }
  double displayHeight() const { return playlist::displayHeight(isShow); }

  // The local list; needPlay and path are not used: the first path is the
  // current item.
  void updatePlaylists(const QStringList& paths, bool needPlay, const QString& path);
  void setPlaylist(const std::optional<std::vector<FileKind>>& items,
                   const std::optional<FileKind>& selected);
  void reloadData();
  void resetArrows();
  void leftArrowButtonAction();
  void rightArrowButtonAction();
  // Scrolls the row to `x` in 0.35 s, then lays the arrows out again.
  void scrollTo(double x);
  void playLast() { model.playLast(); }
  void playNext() { model.playNext(); }
  void autoPlayNextHandle() { model.autoPlayNextHandle(); }
  // Marks the strip expanded or not and turns the title bar's arrow.
  void refreshViewsWithShow(bool show);
  // The strip's bottom edge against its parent's: 0 expanded, -88 collapsed.
  void setBottomOffset(double offset);
  void onThemeChange();
  void onLanguageChange();

  // The tiles in use, one per item.
  std::vector<PlaylistCell*> visibleCells() const;
  double scrollPosition() const;
  bool isPaging() const { return page_ && page_->state() == QAbstractAnimation::Running; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // The strip keeps pointer and wheel events that reach it from the player
  // view behind it.
  void mousePressEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  void place();
  void layoutContent();
  void reloadCells();
  void refreshSelection();
  void selectItem(int index);

  jv::rx::Scheduler& scheduler_;
  std::vector<PlaylistCell*> cells_;
  QWidget* document_;
  double inset_ = 0;
  QPointer<QVariantAnimation> page_;
  double bottomOffset_ = -88;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  jv::NotificationCenter::Token themeToken_{};
  jv::NotificationCenter::Token languageToken_{};
};

// The playlist strip at the bottom of the main window: its top bar
// (PlaylistTopView) and, below it, the entries of the history list, the
// current one selected. Collapsed, the strip stands 88 points below the
// window's bottom edge so that only its top bar shows; the window's
// PlaylistStrip decides when it moves. It places itself at the bottom of its
// parent whenever the parent changes size.
#pragma once

#include <QListWidget>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "Controller/PlaylistTopView.h"

class PlaylistView : public QWidget {
 public:
  explicit PlaylistView(QWidget* parent);

  PlaylistTopView* topView;
  // Covers the top bar while the controls are hidden.
  QWidget* maskView;
  QListWidget* listView;
  bool isShow = false;
  // The top bar's click: true to expand, false to collapse.
  std::function<void(bool)> topBarAction;
  // An entry was chosen (double click or Return).
  std::function<void(const QString& path)> playAction;

  // The entries and the current one; the top bar shows its place.
  void updatePlaylists(const QStringList& paths, bool needPlay, const QString& path);
  const QStringList& datas() const { return datas_; }
  // Marks the strip expanded or not and turns the top bar's arrow.
  void refreshViewsWithShow(bool show);
  // The strip's bottom edge against its parent's: 0 expanded, -88 collapsed.
  void setBottomOffset(double offset);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();

  QStringList datas_;
  double bottomOffset_ = -88;
};

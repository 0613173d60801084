// The media-information window: the file name in its header and below it a
// read-only table of 30-point rows (MediaInfoRows): the summary, the
// encoding quality and the audio tracks, the current track checked. The
// main menu makes it once and calls updateMediaInfo() each time the command
// is chosen; it then shows the window, not modally. Nothing in it can be
// chosen or edited. It follows the theme.
//
// Main thread only.
#pragma once

#include <QLabel>
#include <QTableWidget>
#include <QWidget>

#include "MediaInfo/MediaInfoRows.h"
#include "platform/NotificationCenter.h"

// One row of the table: the check image, the kind icon and the text.
class MedioInfoCellView : public QWidget {
 public:
  static inline const QString identifier = QStringLiteral("medioInfoIdentifier");
  explicit MedioInfoCellView(QWidget* parent = nullptr);
  QLabel* stateImageView;
  QLabel* iconImageView;
  QLabel* nameTextField;
};

class MediaInfoWindowController : public QWidget {
 public:
  static constexpr int headerHeight = 92;
  static constexpr int tableRowHeight = 30;

  explicit MediaInfoWindowController(QWidget* parent);
  ~MediaInfoWindowController() override;

  QLabel* fileNameTextField;
  QTableWidget* tableView;
  std::vector<main_menu::MediaInfoModel> mediaInfoDatas;
  main_menu::MediaInfoBuilder builder;

  // Rebuilds the header and the rows; the table and the window's size
  // follow after the current event.
  void updateMediaInfo(const main_menu::MediaFacts& facts);
  void themeChangedNotify();
  MedioInfoCellView* cellView(int row) const;

 private:
  void reloadTable();
  void resizeToRows();
  jv::NotificationCenter::Token themeToken_{};
};

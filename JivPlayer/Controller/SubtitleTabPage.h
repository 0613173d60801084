// The settings panel's subtitle tab as far as the panel reaches it: the
// button that adds a local subtitle file (enabled while a file is open) and
// the hand-over of a chosen subtitle file to the playing media. The
// subtitle lists, sizes and positions belong to the subtitle layer.
//
// Main thread only.
#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

class SubtitleTabPage : public QWidget {
 public:
  explicit SubtitleTabPage(QWidget* parent = nullptr);

  // Asks the user for a file (the add button); set by the panel.
  std::function<void()> openSubtitleFile;
  // Loads a file into the playing media; set by the panel.
  std::function<void(const QString& path)> loadSubtitle;

  // A file opened: the tab starts over.
  void beginHandleSubtitle();
  void applySubtitleWithLocalPath(const QString& path);
  // The panel came up: its entries (off, and the file given, if any) go
  // to the usage statistics.
  void reportSubtitleSidebarShow() const;
  void applyLanguage();
  void applyTheme(int theme);

  QPushButton* addSubtitleBtn() const { return addSubtitleBtn_; }
  // The file given last (shown under the button); empty when none.
  QString currentFile() const { return currentFile_; }

 private:
  QLabel* title_ = nullptr;
  QPushButton* addSubtitleBtn_ = nullptr;
  QLabel* fileLabel_ = nullptr;
  QString currentFile_;
};

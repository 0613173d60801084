// The media-info window: a small window of labelled rows (mediaInfoRows)
// over the main window, refilled on every request. Its labels follow the
// language at each refill.
//
// Main thread only.
#pragma once

#include <QWidget>

#include "Main/MediaInfoRows.h"

class QFormLayout;

class MediaInfoWindowController : public QWidget {
 public:
  explicit MediaInfoWindowController(QWidget* parent);
  // Replaces the rows.
  void updateMediaInfo(const main_menu::MediaFacts& facts);

 private:
  QFormLayout* form_;
};

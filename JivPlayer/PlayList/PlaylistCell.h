// One tile of the playlist strip: 84 × 84, the cover of one item filling
// it, or, for the current item, the selection frame around a 76 × 76 cover
// inset by 4 points. Tiles are reused for other items, so configure() sets
// everything the tile shows, and every cover goes through the image loader
// so that a load still running for the tile's earlier item cannot replace
// the new cover.
//
// The themed images follow the theme at each configure(); the names shown
// are kept in the views' "imageName" property.
#pragma once

#include <QLabel>
#include <QWidget>
#include <functional>

#include "View/AspectFillImageView.h"
#include "PlayList/PlaylistCover.h"

namespace jv {
class ImageLoader;
}

class PlaylistCell : public QWidget {
 public:
  static inline const QString itemIdentifier = QStringLiteral("PlaylistCell");

  explicit PlaylistCell(QWidget* parent = nullptr);

  QWidget* bgView;
  AspectFillImageView* coverImageView;
  QLabel* selectedImageView;
  // A click on the tile.
  std::function<void()> clicked;

  void configure(const FileKind& item, bool isSelected);

  // Where covers come from; the shared loader and the play history unless
  // a test sets them.
  jv::ImageLoader* loader = nullptr;
  playlist::StoredCover storedCover;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void showThemed(EnumImage image);
};

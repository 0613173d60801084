/*
 * Builds one playlist tile and fills it for an item. configure() sets the selection frame, asks
 * playlist::coverFor() which cover applies, and passes it to the image loader under the cover
 * view, whether it must be fetched or is already at hand. The callbacks may run after the tile is
 * gone, so they hold guarded pointers. A left click released inside the tile is reported through
 * clicked.
 */
#include "PlayList/PlaylistCell.h"

#include <QMouseEvent>
#include <QPointer>

#include "PlayList/PlaylistGeometry.h"
#include "View/ThemeImages.h"
#include "JVPublic/Common.h"
#include "JVTheme/ThemeColorManager.h"
#include "platform/imageloader/ImageLoader.h"

namespace {

// An image without a name for the current theme gives an empty string.
QString themedName(EnumImage image) {
  return ThemeImageTable::imageName(image, EnumShowState::normal,
                                    ThemeColorManager::shard().appTheme)
      .value_or(QString());
}

}  // namespace

PlaylistCell::PlaylistCell(QWidget* parent) : QWidget(parent) {
  ensureThemeImages();
  setObjectName(itemIdentifier);
  const int side = static_cast<int>(playlist::kTileSide);
  setFixedSize(side, side);
  // The child views have the tile as parent, so Qt deletes them with it.
  bgView = new QWidget(this);
  bgView->setObjectName(QStringLiteral("playlistCellBackground"));
  bgView->setGeometry(0, 0, side, side);
  coverImageView = new AspectFillImageView(this);
  coverImageView->setObjectName(QStringLiteral("playlistCellCover"));
  selectedImageView = new QLabel(this);
  selectedImageView->setObjectName(QStringLiteral("playlistCellFrame"));
  selectedImageView->setScaledContents(true);
  selectedImageView->setGeometry(0, 0, side, side);
  // Neither image view takes the keyboard focus from a click.
  coverImageView->setFocusPolicy(Qt::NoFocus);
  selectedImageView->setFocusPolicy(Qt::NoFocus);
  // The views let mouse events through, so a click on the picture reaches the tile's own
  // mouseReleaseEvent().
  selectedImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
  coverImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
  storedCover = [](const QString& path) { return Common::shared().getPlayThumForLocalFile(path); };
}

void PlaylistCell::showThemed(EnumImage image) {
  coverImageView->setProperty("imageName", themedName(image));
  coverImageView->setImage(ThemeColorManager::image(image, EnumShowState::normal));
}

void PlaylistCell::configure(const FileKind& item, bool isSelected) {
  selectedImageView->setPixmap(QPixmap::fromImage(
      ThemeColorManager::image(EnumImage::playlistItemSelected, EnumShowState::normal)));
  selectedImageView->setProperty("imageName", themedName(EnumImage::playlistItemSelected));
  if (isSelected) {
    selectedImageView->show();
    coverImageView->setGeometry(4, 4, 76, 76);
  } else {
    selectedImageView->hide();
    coverImageView->setGeometry(0, 0, 84, 84);
  }
  // The frame has to lie above the cover, or the cover would hide its inner part.
  selectedImageView->raise();

  jv::ImageLoader& images = loader ? *loader : jv::ImageLoader::shared();
  const playlist::Cover cover = playlist::coverFor(item, storedCover);
  // Turns null when the view is destroyed, which the callbacks check before touching it.
  QPointer<AspectFillImageView> view(coverImageView);
  const auto show = [view](const QImage& image) {
    if (view) view->setImage(image);
  };
  switch (cover.kind) {
    case playlist::Cover::Kind::load: {
      coverImageView->setProperty("imageName", themedName(cover.image));
      QPointer<PlaylistCell> self(this);
      const QString url = cover.url.toString();
      // The loader shows the placeholder first, then the picture.
      auto placeholderShown = std::make_shared<bool>(false);
      images.load(
          coverImageView, cover.url, ThemeColorManager::image(cover.image, EnumShowState::normal),
          [view, url, placeholderShown](const QImage& image) {
            if (!view) return;
            view->setImage(image);
            // The first run delivers the placeholder and keeps its themed name; the next one
            // brings the picture, and only then does the name become the link.
            if (*placeholderShown) view->setProperty("imageName", url);
            *placeholderShown = true;
          },
          [self](const QImage& image, const QString& error) {
            // The failed cover appears only when there is no picture and an error text is given.
            if (!self || !image.isNull() || error.isEmpty()) return;
            self->coverImageView->setProperty("imageName",
                                              themedName(EnumImage::playlistVideoFailed));
            self->coverImageView->setImage(
                ThemeColorManager::image(EnumImage::playlistVideoFailed, EnumShowState::normal));
          });
      break;
    }
    case playlist::Cover::Kind::stored:
      coverImageView->setProperty("imageName", QStringLiteral("stored"));
      // Data that did not decode arrives here as a null image, and the view is given that.
      images.set(coverImageView, cover.stored, show);
      break;
    case playlist::Cover::Kind::themed:
      coverImageView->setProperty("imageName", themedName(cover.image));
      images.set(coverImageView, ThemeColorManager::image(cover.image, EnumShowState::normal),
                 show);
      break;
  }
}

void PlaylistCell::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  // The position is relative to the tile, so a press dragged off it before release does not count.
  // An unset clicked is skipped, since calling an empty std::function throws.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && clicked)
    clicked();
}

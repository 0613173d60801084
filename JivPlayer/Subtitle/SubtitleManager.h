// The player's own subtitle drawing: libmpv draws none, the engine hands
// over the due items and the manager shows them in three text fields over
// the player view (top, middle, bottom), styled, sized to the view's height
// and placed; it keeps the display settings the subtitle tab and the
// position slider change (font, size, the bottom line's position), measures
// the default subtitle area the cover box starts from, and writes single
// settings into the settings file.
//
// Frames and y values are the player view's, origin at its bottom left;
// the fields are placed in the widget's own (top-left) coordinates from
// them. The widgets are used on the main thread only; `snapshot()` may be
// read from any thread (the captures).
#pragma once

#include <QList>
#include <QMap>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <mutex>

#include "Subtitle/SubtitleOverlay.h"
#include "Subtitle/SubtitleTextField.h"
#include "platform/orbplayer/OrbPlayerTypes.h"

class QWidget;

class SubtitleManager {
 public:
  SubtitleManager() = default;
  // The process's instance, made on first use.
  static SubtitleManager& shard();

  // The control bar covers the bottom `inset` points of the player view (0
  // when no bar shows): the bottom subtitles move above it.
  void setBottomInset(double inset);
  double bottomInset() const { return bottomInset_; }

  // The main window's player view, which the fields lie over; read for its
  // frame. Restores the stored position and size.
  void setMainController(QWidget* playerView);
  // The three fields, top, middle and bottom, made on first call (as
  // children of the player view once it is set).
  QList<SubtitleTextField*> getSubtitleView();

  // The player view's new bounds: the fields laid out for them.
  void updateSubtitleFrame(const QRectF& rect);
  // Shows the engine's items for a player view of bounds `rect`; nothing
  // at all while the subtitles are hidden. An empty list (or one without
  // text) hides and empties the fields; a field whose places get no text
  // keeps its text and visibility.
  void showSubtitleArray(const QList<OrbSubtitle>& items, const QRectF& rect);
  // Hides (or shows) all three fields; `clear` empties their texts too.
  void hideSubtitle(bool hide, bool clear);
  // Measures, places and styles `field` for a player view of `viewSize`;
  // a field without text keeps its frame.
  void layoutTextField(SubtitleTextField* field, const QSizeF& viewSize);
  // The bottom place again for the current position: its y, then its
  // layout at the size of `playerViewRect`.
  void placeBottomField();
  // The zero rectangle while hidden; the bottom field's frame once it has a
  // height; else the size of a two-line sample text at the current size.
  QRectF defaultSubtitleRect();
  // Writes one text entry into the settings file on a later turn of the
  // main thread.
  static void saveSettingInfo(const QString& key, const QString& value);

  // ---- The display settings and what is on screen.
  QMap<QString, QString> subtitleDic() const;
  double size() const;
  void setSize(double size);
  QString fontName() const;
  void setFontName(const QString& name);
  double sliderDoubleValue() const;
  void setSliderDoubleValue(double value);
  double bottomCenterTextFieldY() const;
  bool isHideSubtitle() const;
  // The flag alone; `showHiddenFields` makes the fields visible again with
  // their texts (a subtitle chosen after "no subtitle").
  void setIsHideSubtitle(bool hidden);
  void showHiddenFields();
  QRectF playerViewRect() const;
  void setPlayerViewRect(const QRectF& rect);
  // A field's frame in the player view's coordinates (origin bottom left).
  QRectF frameOf(const SubtitleTextField* field) const;

  SubtitleTextField* topCenterTextField() const { return top_; }
  SubtitleTextField* middleCenterTextField() const { return middle_; }
  SubtitleTextField* bottomCenterTextField() const { return bottom_; }

  // Everything a capture needs, read at once.
  subtitle_overlay::Snapshot snapshot() const;

  // The sample text the default subtitle area is measured from.
  static QString sampleText();

 private:
  void setupTextFields();
  void clearSubtitles();
  void showSubtitleDic();
  void setFrame(SubtitleTextField* field, const QRectF& frame, double viewHeight);

  mutable std::mutex mutex_;  // the members a snapshot reads
  QMap<QString, QString> subtitleDic_;
  double size_ = 50;
  QString fontName_ = QStringLiteral("Heiti SC");
  double sliderDoubleValue_ = 100;
  // The points at the bottom of the player view that the shown control bar
  // covers: the bottom field stays above them.
  double bottomInset_ = 0;
  double bottomCenterTextFieldY_ = 0;
  bool isHideSubtitle_ = false;
  QRectF playerViewRect_;

  QPointer<QWidget> playerView_;
  QPointer<SubtitleTextField> top_;
  QPointer<SubtitleTextField> middle_;
  QPointer<SubtitleTextField> bottom_;
  QMap<const SubtitleTextField*, QRectF> frames_;
};

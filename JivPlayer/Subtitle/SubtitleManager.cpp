/*
 * Puts the engine's subtitle items on three text widgets laid over the player view.
 * showSubtitleArray stores the texts by place code, showSubtitleDic hands each to its field, and
 * layoutTextField measures the text, computes a frame and applies it through setFrame. Settings,
 * texts and the view's rectangle are guarded by mutex_, which the getters take themselves, so no
 * getter may be called while it is held. The widgets, frames_ and bottomInset_ are used outside
 * that lock.
 */
#include "Subtitle/SubtitleManager.h"

#include <QCoreApplication>
#include <algorithm>
#include <QWidget>

#include "Subtitle/SubtitleLayout.h"
#include "JVLogger/GlobalLoggers.h"
#include "JVPublic/Common.h"

namespace {

using subtitle_layout::Field;

}  // namespace

// Built on the first call and shared by every caller from then on.
SubtitleManager& SubtitleManager::shard() {
  static SubtitleManager manager;
  return manager;
}

void SubtitleManager::setMainController(QWidget* playerView) {
  playerView_ = playerView;
  for (SubtitleTextField* field : {top_.data(), middle_.data(), bottom_.data()}) {
    if (field && playerView) field->setParent(playerView);
  }
  const Common& common = Common::shared();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    sliderDoubleValue_ = subtitle_layout::positionForStoredText(
        common.getSettingInfo(QStringLiteral("subtitlePositionKey")));
    // A stored "90" becomes 40 on the slider and 90 here again; a text that is no number ends as
    // size 50.
    size_ = 50 + subtitle_layout::sizeSliderForStoredText(
                     common.getSettingInfo(QStringLiteral("fontsize")));
  }
}

QList<SubtitleTextField*> SubtitleManager::getSubtitleView() {
  setupTextFields();
  return {top_, middle_, bottom_};
}

void SubtitleManager::setupTextFields() {
  // The QPointers turn null when a field is destroyed, for instance along with its parent view, so
  // each call replaces just the fields that are gone.
  for (QPointer<SubtitleTextField>* field : {&top_, &middle_, &bottom_}) {
    if (*field) continue;
    auto* made = new SubtitleTextField(playerView_);
    frames_.remove(made);  // a frame kept for a field gone before
    made->applyTextStyle(fontName(), 50, subtitle_layout::lineHeightMultiple(fontName()),
                         Qt::AlignHCenter);
    made->hide();
    *field = made;
  }
  top_->setObjectName(QStringLiteral("topCenterTextField"));
  middle_->setObjectName(QStringLiteral("middleCenterTextField"));
  bottom_->setObjectName(QStringLiteral("bottomCenterTextField"));
}

void SubtitleManager::updateSubtitleFrame(const QRectF& rect) {
  // Stored before the layout, because layoutTextField takes the bottom field's view height from
  // the stored rectangle and not from its argument.
  setPlayerViewRect(rect);
  for (SubtitleTextField* field : {bottom_.data(), middle_.data(), top_.data()}) {
    if (field) layoutTextField(field, rect.size());
  }
  const double fieldHeight = bottom_ ? frameOf(bottom_).height() : 0;
  std::lock_guard<std::mutex> lock(mutex_);
  bottomCenterTextFieldY_ =
      subtitle_layout::bottomFieldY(rect.height(), fieldHeight, sliderDoubleValue_);
}

void SubtitleManager::showSubtitleArray(const QList<OrbSubtitle>& items, const QRectF& rect) {
  if (logger().logLevel() == Logger::Level::trace) {
    QString texts;
    for (const OrbSubtitle& item : items) texts += item.text;
    logger().trace(QStringLiteral("subtitle: ") + texts);
  }
  // Items arriving while subtitles are hidden are dropped here: neither the stored texts nor the
  // view's rectangle changes.
  if (isHideSubtitle()) return;
  setPlayerViewRect(rect);
  const QMap<QString, QString> table = subtitle_layout::positionTable(items);
  // Empty when there are no items or none has text, which takes the current subtitle off the
  // screen.
  if (table.isEmpty()) {
    clearSubtitles();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    subtitleDic_ = table;
  }
  showSubtitleDic();
}

void SubtitleManager::showSubtitleDic() {
  setupTextFields();
  // A copy, so that the mutex is free while the widgets are laid out; layoutTextField locks it
  // again.
  const QMap<QString, QString> table = subtitleDic();
  const QSizeF viewSize = playerViewRect().size();
  for (auto it = table.cbegin(); it != table.cend(); ++it) {
    bool ok = false;
    const int code = it.key().toInt(&ok);
    SubtitleTextField* field = nullptr;
    switch (ok ? subtitle_layout::fieldOf(code) : Field::none) {
      case Field::top:
        field = top_;
        break;
      case Field::middle:
        field = middle_;
        break;
      case Field::bottom:
        field = bottom_;
        break;
      case Field::none:
        break;
    }
    if (!field) continue;
    field->show();
    field->raise();
    // The text has to be set before the layout, which measures the field's own text and does
    // nothing for an empty one.
    field->setText(it.value());
    layoutTextField(field, viewSize);
  }
}

void SubtitleManager::clearSubtitles() {
  for (SubtitleTextField* field : {top_.data(), middle_.data(), bottom_.data()}) {
    if (!field) continue;
    field->hide();
    field->setText(QString());
  }
  std::lock_guard<std::mutex> lock(mutex_);
  subtitleDic_.clear();
}

// Clearing empties the widgets but not the stored texts, so snapshot() still returns those,
// together with the hidden flag.
void SubtitleManager::hideSubtitle(bool hide, bool clear) {
  setIsHideSubtitle(hide);
  for (SubtitleTextField* field : {top_.data(), middle_.data(), bottom_.data()}) {
    if (!field) continue;
    field->setVisible(!hide);
    if (clear) field->setText(QString());
  }
}

void SubtitleManager::showHiddenFields() {
  setIsHideSubtitle(false);
  for (SubtitleTextField* field : {top_.data(), middle_.data(), bottom_.data()}) {
    if (field) field->show();
  }
}

// Measures the field's text at the view's width and derives its frame from that height. In a view
// 720 high, a text 60 high gets y 330 in the middle and 660 at the top; at the bottom, position
// 100 gives 0 before the inset is applied. An empty text leaves frame and style as they were.
void SubtitleManager::layoutTextField(SubtitleTextField* field, const QSizeF& viewSize) {
  if (!field) return;
  const QString font = fontName();
  const double fontSize = subtitle_layout::fontPointSize(viewSize.height(), size());
  const double lineHeight = subtitle_layout::lineHeightMultiple(font);
  if (field->text().isEmpty()) return;
  const double textHeight =
      SubtitleTextField::textHeight(field->text(), font, fontSize, lineHeight, viewSize.width());
  QRectF frame = frameOf(field);
  // 5, 2 and 8 are the middle codes of their rows, so alignmentOf centres the text in all three
  // fields.
  int style = 5;
  if (field == middle_) {
    const double playerHeight = playerView_ ? playerView_->height() : viewSize.height();
    frame = QRectF(0, (playerHeight - textHeight) * 0.5, viewSize.width(), textHeight);
  } else if (field == bottom_) {
    const double viewHeight = playerViewRect().height();
    const double y = subtitle_layout::bottomFieldYClear(
        subtitle_layout::bottomFieldY(viewHeight, textHeight, sliderDoubleValue()), viewHeight,
        textHeight, bottomInset_);
    {
      // Held just for this assignment: the getters used above take the same non-recursive mutex
      // and would deadlock inside it.
      std::lock_guard<std::mutex> lock(mutex_);
      bottomCenterTextFieldY_ = y;
    }
    frame = QRectF(0, y, viewSize.width(), textHeight);
    style = 2;
  } else if (field == top_) {
    frame = QRectF(0, viewSize.height() - textHeight, viewSize.width(), textHeight);
    style = 8;
  }
  setFrame(field, frame, viewSize.height());
  field->applyTextStyle(font, fontSize, lineHeight, subtitle_layout::alignmentOf(style));
}

// Keeps the frame with its origin at the bottom left, as the other methods expect, and gives the
// widget the flipped one: y 0 and height 60 in a view 720 high become y 660. toAlignedRect rounds
// outwards to whole pixels, so a fractional height is not cut.
void SubtitleManager::setFrame(SubtitleTextField* field, const QRectF& frame, double viewHeight) {
  frames_.insert(field, frame);
  // The widget counts y from the top of the view.
  const QRectF flipped(frame.x(), viewHeight - frame.y() - frame.height(), frame.width(),
                       frame.height());
  field->setGeometry(flipped.toAlignedRect());
}

// A field that was never laid out yields a null rectangle, whose height of 0 the callers rely on.
QRectF SubtitleManager::frameOf(const SubtitleTextField* field) const {
  return frames_.value(field);
}

// A negative inset counts as 0. The bottom field is laid out again at once if it has text;
// otherwise the new inset waits for the next layout.
void SubtitleManager::setBottomInset(double inset) {
  inset = std::max(0.0, inset);
  if (inset == bottomInset_) return;
  bottomInset_ = inset;
  if (bottom_) layoutTextField(bottom_, playerViewRect().size());
}

void SubtitleManager::placeBottomField() {
  if (!bottom_) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Without a field its height counts as 0: a 720 view at position 90 gives 72. The members are
    // read directly because the lock is already held.
    bottomCenterTextFieldY_ =
        subtitle_layout::bottomFieldY(playerViewRect_.height(), 0, sliderDoubleValue_);
    return;
  }
  const QRectF rect = playerViewRect();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // This value stands when the field has no text; otherwise layoutTextField replaces it with one
    // measured afresh and kept clear of the inset.
    bottomCenterTextFieldY_ = subtitle_layout::bottomFieldY(
        rect.height(), frames_.value(bottom_).height(), sliderDoubleValue_);
  }
  layoutTextField(bottom_, rect.size());
}

QString SubtitleManager::sampleText() {
  // Latin letters and CJK characters mixed, long enough for two lines.
  QString text;
  for (int i = 0; i < 8; ++i) text += QStringLiteral("JivPlayer播放");
  return text + QStringLiteral("放");
}

// Gives the bottom field's real frame once it has one, else an estimate: the sample text's height
// at the current font and size, placed at y 0 whatever the position setting. Hidden subtitles give
// a null rectangle.
QRectF SubtitleManager::defaultSubtitleRect() {
  if (isHideSubtitle()) return {};
  if (bottom_ && frameOf(bottom_).height() > 0) return frameOf(bottom_);
  const QRectF view = playerViewRect();
  const QString font = fontName();
  const double height = SubtitleTextField::textHeight(
      sampleText(), font, subtitle_layout::fontPointSize(view.height(), size()),
      subtitle_layout::lineHeightMultiple(font), view.width());
  const QRectF rect(0, 0, view.width(), height);
  logger().info(QStringLiteral("defaultSubtitleRect = (%1, %2, %3, %4)")
                    .arg(rect.x())
                    .arg(rect.y())
                    .arg(rect.width())
                    .arg(rect.height()));
  return rect;
}

void SubtitleManager::saveSettingInfo(const QString& key, const QString& value) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    (void)Common::shared().saveSettingInfo(key, value);
    return;
  }
  // Queued to the application object's thread, so the write happens there after this call has
  // returned; the lambda therefore holds its own copies of key and value. Without an application
  // there is no event loop to queue to, and the write is direct.
  QMetaObject::invokeMethod(
      app, [key, value] { (void)Common::shared().saveSettingInfo(key, value); },
      Qt::QueuedConnection);
}

QMap<QString, QString> SubtitleManager::subtitleDic() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return subtitleDic_;
}

double SubtitleManager::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return size_;
}

// Stores the value without redrawing; the fields take it up at their next layout. The same holds
// for the font name and the position.
void SubtitleManager::setSize(double size) {
  std::lock_guard<std::mutex> lock(mutex_);
  size_ = size;
}

QString SubtitleManager::fontName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fontName_;
}

void SubtitleManager::setFontName(const QString& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  fontName_ = name;
}

double SubtitleManager::sliderDoubleValue() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sliderDoubleValue_;
}

void SubtitleManager::setSliderDoubleValue(double value) {
  std::lock_guard<std::mutex> lock(mutex_);
  sliderDoubleValue_ = value;
}

double SubtitleManager::bottomCenterTextFieldY() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bottomCenterTextFieldY_;
}

bool SubtitleManager::isHideSubtitle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return isHideSubtitle_;
}

void SubtitleManager::setIsHideSubtitle(bool hidden) {
  std::lock_guard<std::mutex> lock(mutex_);
  isHideSubtitle_ = hidden;
}

QRectF SubtitleManager::playerViewRect() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return playerViewRect_;
}

void SubtitleManager::setPlayerViewRect(const QRectF& rect) {
  std::lock_guard<std::mutex> lock(mutex_);
  playerViewRect_ = rect;
}

// Everything is copied under one lock, so the texts, style and geometry belong to the same moment,
// which separate getter calls could not ensure.
subtitle_overlay::Snapshot SubtitleManager::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  subtitle_overlay::Snapshot s;
  s.texts = subtitleDic_;
  s.hidden = isHideSubtitle_;
  s.fontName = fontName_;
  s.size = size_;
  s.bottomY = bottomCenterTextFieldY_;
  s.viewHeight = playerViewRect_.height();
  return s;
}

/*
 * Turns the video tab's choices into settings-store updates, engine config writes, window frames
 * and statistics counts. Engine, window and statistics are reached through hooks; ratio and
 * rotation live in the settings store, while the model holds the chosen entry, the mirror state
 * and a copy of the picture values. A ratio choice records the entry, updates store and engine,
 * then fits the window. Turns start from that recorded entry, so rotate does nothing before a
 * choice. The ratio shown is the upright ratio, or its inverse under a quarter turn.
 */
#include "Setting/VideoTabModel.h"

#include <QLocale>
#include <algorithm>
#include <cmath>

#include "JVPlayerCore/OrbPlayerManager.h"
#include "Setting/SettingService.h"
#include "platform/orbplayer/OrbConfigId.h"

namespace {

// In C++ -90 % 360 is -90, so 360 is added before the second remainder: -90 becomes 270 and 450
// becomes 90.
bool quarterTurned(int degrees) {
  const int d = ((degrees % 360) + 360) % 360;
  return d == 90 || d == 270;
}

// The shortest decimal text that reads back as the same double.
QString decimal(double value) {
  // 2.35 is sent as "2.35" and 16.0 / 9 as "1.7777777777777777".
  return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

}  // namespace

// Also decides which types setPicture accepts and which slots the constructor fills; a type
// without a row here is ignored.
const VideoTabModel::Picture VideoTabModel::kPictures[5] = {
    {VideoEqualizerTypeBrightness, "frameBrightness", "video_brightness_title"},
    {VideoEqualizerTypeContrast, "frameContrast", "video_contrast_title"},
    {VideoEqualizerTypeSaturation, "frameSaturation", "video_saturation_title"},
    {VideoEqualizerTypeHue, "frameHue", "video_hue_title"},
    {VideoEqualizerTypeGamma, "frameGamma", "video_gamma_title"},
};

// The order must match the number table in ratioNumber, since both are indexed by the same entry.
const QStringList& VideoTabModel::ratioTitles() {
  static const QStringList titles = {QStringLiteral("默认"),
                                     "4:3",
                                     "16:9",
                                     "1.66:1",
                                     "1.85:1",
                                     "2.35:1",
                                     "2.39:1",
                                     "1.43:1",
                                     "1.89:1"};
  return titles;
}

// Empty hooks are filled in first, so later code can call each one without a check, as the loop at
// the end already does with equalizerValue. The default window frame is empty, which makes the
// window steps return early.
VideoTabModel::VideoTabModel(Hooks hooks) : hooks_(std::move(hooks)) {
  if (!hooks_.getConfig) {
    hooks_.getConfig = [](qint64 id) { return OrbPlayerManager::orbPlayerGetConfigShared(id); };
  }
  if (!hooks_.setConfig) {
    hooks_.setConfig = [](qint64 id, const QString& v) {
      return OrbPlayerManager::orbPlayerSetConfigShared(id, v);
    };
  }
  if (!hooks_.count) hooks_.count = [](const QString&) {};
  if (!hooks_.videoAspectRatio) hooks_.videoAspectRatio = [] { return currentVideoAspectRatio(); };
  if (!hooks_.videoWidth)
    hooks_.videoWidth = [] { return OrbPlayerManager::shard().orbPlayerGetVideoWidth(); };
  if (!hooks_.videoHeight) {
    hooks_.videoHeight = [] { return OrbPlayerManager::shard().orbPlayerGetVideoHeight(); };
  }
  if (!hooks_.equalizerValue) hooks_.equalizerValue = &SettingService::equalizerValue;
  if (!hooks_.setEqualizerValue) hooks_.setEqualizerValue = &SettingService::setEqualizerValue;
  if (!hooks_.windowFrame) hooks_.windowFrame = [] { return QRectF(); };
  if (!hooks_.setWindowFrame) hooks_.setWindowFrame = [](const QRectF&) {};
  if (!hooks_.setResizeAspectRatio) hooks_.setResizeAspectRatio = [](const QSizeF&) {};
  if (!hooks_.isFullScreen) hooks_.isFullScreen = [] { return false; };
  if (!hooks_.screenVisibleArea) hooks_.screenVisibleArea = [] { return std::optional<QRectF>(); };
  for (const Picture& p : kPictures) pictures_[p.type] = hooks_.equalizerValue(p.type);
}

// The array has seven slots; those without a row in kPictures keep 0.5, the middle value.
double VideoTabModel::picture(VideoEqualizerType type) const {
  return type < 7 ? pictures_[type] : 0.5;
}

void VideoTabModel::setPicture(VideoEqualizerType type, double value) {
  for (const Picture& p : kPictures) {
    if (p.type != type) continue;
    pictures_[type] = value;
    hooks_.setEqualizerValue(value, type);
    hooks_.count(QString::fromLatin1(p.statisticsName));
  }
}

std::optional<double> VideoTabModel::ratioNumber(int index) const {
  static const double fixed[kRatioCount] = {0,    4.0 / 3.0, 16.0 / 9.0, 1.66, 1.85,
                                            2.35, 2.39,      1.43,       1.89};
  if (index < 0 || index >= kRatioCount) return std::nullopt;
  // The 0 in slot 0 of the table only holds the place; entry 0 is asked for on each call, because
  // it changes with the video.
  return index == 0 ? hooks_.videoAspectRatio() : fixed[index];
}

std::optional<double> VideoTabModel::uprightRatio(int index) const {
  const std::optional<double> r = ratioNumber(index);
  // An own ratio of 0.5625 read at 90 degrees becomes 1.7778. Zero, meaning no picture, is passed
  // through and not divided by.
  if (index == 0 && r && *r != 0 && quarterTurned(SettingService::rotation())) return 1 / *r;
  return r;
}

void VideoTabModel::changeRatio(int index) {
  const std::optional<double> r = uprightRatio(index);
  if (!r) return;
  selectedRatio = index;
  // Without a picture the choice is still kept and counted, but neither store nor engine is given
  // a ratio of 0.
  if (*r != 0) {
    SettingService::setAspectRatio(*r);
    // Read after setAspectRatio, so that the engine gets the displayed ratio belonging to the new
    // choice.
    hooks_.setConfig(orbConfigNumber(OrbConfigId::displayAspectRatio),
                     decimal(SettingService::displayAspectRatio()));
  }
  fitWindowToRatio();
  hooks_.count(QStringLiteral("aspectRatio"));
}

void VideoTabModel::fitWindowToRatio() {
  const QRectF window = hooks_.windowFrame();
  if (window.isEmpty() || !selectedRatio) return;
  const std::optional<double> b = uprightRatio(*selectedRatio);
  if (!b || *b == 0) return;
  // The window follows the picture as shown: 16:9 at 90 degrees needs a window of 0.5625.
  const double r = quarterTurned(SettingService::rotation()) ? 1 / *b : *b;
  if (!(r > 0)) return;
  const double h = window.width() / r;
  // Width leads unless the height would fall under 235. At 2.35, a width of 500 gives 212.8, so
  // 552.25 x 235 is asked for and fitTo widens it to 600.
  if (std::trunc(h) < kMinHeight) {
    fitTo(r * kMinHeight, kMinHeight);
  } else {
    fitTo(window.width(), h);
  }
}

void VideoTabModel::fitTo(double width, double height) {
  const double w = std::max(width, kMinWidth);
  // Set before the full-screen check, so the resize ratio follows the choice even while the frame
  // is left alone.
  hooks_.setResizeAspectRatio(QSizeF(w, height));
  if (hooks_.isFullScreen()) return;
  const QRectF old = hooks_.windowFrame();
  // The top-right corner stays where it was.
  hooks_.setWindowFrame(QRectF(old.right() - w, old.top(), w, height));
}

QString VideoTabModel::rotationCode(int degrees) {
  switch (((degrees % 360) + 360) % 360) {
    case 90:
      return QStringLiteral("2");
    case 180:
      return QStringLiteral("3");
    case 270:
      return QStringLiteral("1");
    default:
      return QStringLiteral("0");
  }
}

void VideoTabModel::turnLeftOrTurnRight(bool right) {
  rotate(right ? 90 : -90);
  hooks_.count(QStringLiteral("rotate"));
}

void VideoTabModel::rotate(int delta) {
  if (!selectedRatio) return;
  // Must be read before the rotation changes, because uprightRatio judges the video's own ratio by
  // the turn in force.
  const std::optional<double> c = uprightRatio(*selectedRatio);
  if (!c || *c == 0) return;
  const int old = SettingService::rotation();
  // The ratio shown before the turn; a quarter turn either way inverts it, so 1.7778 upright is
  // sent as 0.5625.
  const double e = quarterTurned(old) ? 1 / *c : *c;
  const int turned = (((old + delta) % 360) + 360) % 360;
  hooks_.setConfig(orbConfigNumber(OrbConfigId::rotation), rotationCode(turned));
  SettingService::setRotation(turned);
  hooks_.setConfig(orbConfigNumber(OrbConfigId::displayAspectRatio), decimal(1 / e));
  const QRectF window = hooks_.windowFrame();
  const std::optional<QRectF> screen = hooks_.screenVisibleArea();
  if (window.isEmpty() || !screen || !selectedRatio) return;
  const double W = window.width();
  const double H = window.height();
  QSizeF size(H, W);
  // The old height becomes the new width. Below 600 both sides grow in proportion: 1000 x 562.5
  // turns into 600 x 1066.7, not 562.5 x 1000.
  if (H < kMinWidth) size = QSizeF(kMinWidth, kMinWidth * W / H);
  hooks_.setResizeAspectRatio(size);
  if (hooks_.isFullScreen()) return;
  QRectF frame(QPointF(), size);
  frame.moveCenter(screen->center());
  hooks_.setWindowFrame(frame);
}

// Each kind toggles its own axis and leaves the other, and the code sent describes the whole
// resulting state. From none at 90 degrees, kind 1 gives horizonal with code "2"; kind 2 then
// gives both with "3".
void VideoTabModel::flip(int kind) {
  if (kind != 1 && kind != 2) return;
  const bool turned = quarterTurned(SettingService::rotation());
  // The engine mirrors before it turns, so under a quarter turn its
  // left-right and top-bottom codes trade places.
  const QString horizontal = turned ? QStringLiteral("2") : QStringLiteral("1");
  const QString vertical = turned ? QStringLiteral("1") : QStringLiteral("2");
  Flip next;
  QString code;
  switch (filpDirection) {
    case Flip::none:
      next = kind == 1 ? Flip::horizonal : Flip::vertical;
      code = kind == 1 ? horizontal : vertical;
      break;
    case Flip::horizonal:
      next = kind == 1 ? Flip::none : Flip::hovizonal_vertical;
      code = kind == 1 ? QStringLiteral("0") : QStringLiteral("3");
      break;
    case Flip::vertical:
      next = kind == 1 ? Flip::hovizonal_vertical : Flip::none;
      code = kind == 1 ? QStringLiteral("3") : QStringLiteral("0");
      break;
    case Flip::hovizonal_vertical:
      next = kind == 1 ? Flip::vertical : Flip::horizonal;
      code = kind == 1 ? vertical : horizontal;
      break;
    default:
      return;
  }
  hooks_.setConfig(orbConfigNumber(OrbConfigId::mirror), code);
  filpDirection = next;
}

void VideoTabModel::resetCounted() { hooks_.count(QStringLiteral("frameEqualizerreset")); }

bool VideoTabModel::rotationAndRatioEnabled() const {
  return SettingService::panoramaMode() == 0 && hooks_.videoWidth() != 0 &&
         hooks_.videoHeight() != 0;
}

std::optional<int> VideoTabModel::ratioAfterRendererSwitch() const {
  bool ok = false;
  // The config holds percent, so "100" reads as 1.0; text that is not a number ends the search
  // here.
  const double speed = hooks_.getConfig(orbConfigNumber(OrbConfigId::speed)).toDouble(&ok) / 100;
  if (!ok || speed < 0.5 || speed > 3.0) return std::nullopt;
  const double stored = SettingService::aspectRatio();
  std::optional<double> candidate;
  int candidates = 0;
  for (int i = 0; i < kRatioCount; ++i) {
    // Dereferenced unchecked because i stays inside the list, where ratioNumber has a value.
    const double r = *uprightRatio(i);
    if (std::abs(r - stored) < 0.1) {
      ++candidates;
      candidate = r;
    }
  }
  // Entries closer than 0.1 rule each other out: with 2.35 stored, 2.39 matches too and no entry
  // is returned.
  if (candidates != 1) return std::nullopt;
  for (int i = 0; i < kRatioCount; ++i) {
    if (*uprightRatio(i) == *candidate) return i;
  }
  return std::nullopt;
}

int VideoTabModel::equalizerTransform(std::optional<double> value) {
  // Written as a negated range test so that NaN, which fails both comparisons, also gives 0.
  if (!value || !(*value >= 0 && *value <= 1)) return 0;
  // Stored values come back as floats (0.7 reads 0.69999998): rounded, as
  // the engine's filter rounds them.
  return static_cast<int>(std::lround((*value - 0.5) * 200));
}

#include "JVTheme/ThemeColorTable.h"

#include <algorithm>
#include <array>

#include "JVBasicService/NSColor.h"

namespace {

// One colour of a cell, as the table writes it.
struct Swatch {
  enum Kind : unsigned char {
    device,    // bytes over 255 and an alpha
    packed,    // the same, built from the packed integer
    clear,     // fully transparent black
    white,     // the platform's white
    gray,      // the platform's gray: white level one half
    grey245,   // white level 245/255 with an alpha
    fallback,  // undefined here: the theme's fallback colour
    scaled,    // the bytes, opaque only on a main screen of scale 1
  };
  Kind kind;
  quint32 rgb;
  double alpha;
};

constexpr Swatch dev(quint32 rgb, double alpha) { return {Swatch::device, rgb, alpha}; }
constexpr Swatch rgb(quint32 rgb, double alpha) { return {Swatch::packed, rgb, alpha}; }
constexpr Swatch kClear{Swatch::clear, 0, 0};
constexpr Swatch kWhite{Swatch::white, 0xFFFFFF, 1};
constexpr Swatch kGray{Swatch::gray, 0, 1};
constexpr Swatch kFallback{Swatch::fallback, 0, 1};
constexpr Swatch grey245(double alpha) { return {Swatch::grey245, 0, alpha}; }
constexpr Swatch scaled(quint32 rgb) { return {Swatch::scaled, rgb, 1}; }

// The four states of one theme, in the order normal, press, disable, hover.
using Cell = std::array<Swatch, 4>;
constexpr Cell all(Swatch s) { return {s, s, s, s}; }
constexpr Cell states(Swatch normal, Swatch press, Swatch disable, Swatch hover) {
  return {normal, press, disable, hover};
}

struct Row {
  Cell dark;
  Cell light;
};

const std::array<Row, ThemeColorTable::rowCount> kRows = {{
    /* 0 */ {all(kClear), all(kClear)},
    /* 1 */ {all(kClear), all(kClear)},
    /* 2 */ {all(kClear), all(kClear)},
    /* 3 */ {all(dev(0x000000, 0.3)), all(dev(0xE0E0E0, 0.4))},
    /* 4 */ {all(dev(0xFFFFFF, 1)), all(dev(0x717171, 1))},
    /* 5 */ {all(dev(0xFFFFFF, 0.15)), all(dev(0x000000, 0.15))},
    /* 6 */ {all(dev(0xFFFFFF, 1)), all(dev(0x444444, 1))},
    /* 7 */ {all(dev(0xFFFFFF, 0.15)), all(dev(0x000000, 0.1))},
    /* 8 */ {all(dev(0x50A5FF, 1)), all(dev(0x4196F0, 1))},
    /* 9 */
    {states(dev(0xFFFFFF, 1), kFallback, dev(0xA7A7A7, 1), kFallback), all(dev(0x555555, 1))},
    /* 10 */ {all(dev(0x777777, 1)), all(dev(0x777777, 1))},
    /* 11 */
    {states(dev(0xFFFFFF, 1), kFallback, dev(0xFFFFFF, 0.5), kFallback), all(dev(0x000000, 1))},
    /* 12 */ {all(dev(0x000000, 0.5)), all(dev(0xFFFFFF, 0.5))},
    /* 13 */ {all(scaled(0x000000)), all(scaled(0xD9D7D7))},
    /* 14 */ {all(dev(0xFFFFFF, 1)), all(dev(0x333333, 1))},
    /* 15 */ {all(dev(0xFFFFFF, 0.15)), all(dev(0xFFFFFF, 0.5))},
    /* 16 */ {all(dev(0xE3E3E3, 1)), all(dev(0x363636, 1))},
    /* 17 */
    {states(dev(0xCACACA, 1), dev(0xFFFFFF, 1), dev(0xCACACA, 0.4), kFallback),
     states(dev(0x555555, 1), dev(0x333333, 1), dev(0x555555, 0.4), kFallback)},
    /* 18 */ {all(dev(0x979797, 0.2)), all(dev(0x939393, 0.25))},
    /* 19 */ {all(dev(0x626262, 1)), all(kWhite)},
    /* 20 */ {all(dev(0xFFFFFF, 0)), all(grey245(0.1))},
    /* 21 */ {all(rgb(0xD8D8D8, 0.5)), all(rgb(0x2C2C2C, 0.5))},
    /* 22 */
    {states(dev(0x000000, 0), dev(0x000000, 0), kFallback, kFallback), all(kClear)},
    /* 23 */ {all(dev(0x313131, 1)), all(dev(0x313131, 1))},
    /* 24 */ {all(dev(0x000000, 1)), all(dev(0x000000, 1))},
    /* 25 */ {all(dev(0x585858, 1)), all(dev(0x585858, 1))},
    /* 26 */ {all(dev(0x0F97FF, 1)), all(dev(0x0F97FF, 1))},
    /* 27 */ {all(dev(0x2D2D2D, 1)), all(dev(0x2D2D2D, 1))},
    /* 28 */ {all(dev(0x1C1B1B, 1)), all(dev(0xD9D7D7, 0.8))},
    /* 29 */ {all(dev(0xE4E4E5, 1)), all(dev(0xE4E4E5, 1))},
    /* 30 */ {all(dev(0xC1C1C1, 1)), all(dev(0xC1C1C1, 1))},
    /* 31 */ {all(dev(0x504F4F, 1)), all(dev(0x504F4F, 1))},
    /* 32 */ {all(dev(0xC8C8C8, 1)), all(dev(0xC8C8C8, 1))},
    /* 33 */ {all(dev(0x626262, 1)), all(dev(0x626262, 1))},
    /* 34 */ {all(dev(0x000000, 1)), all(dev(0x000000, 1))},
    /* 35 */ {all(dev(0x272727, 1)), all(dev(0x272727, 1))},
    /* 36 */ {all(dev(0x808080, 1)), all(dev(0x191919, 1))},
    /* 37 */ {all(dev(0x313131, 1)), all(dev(0xBCBCBC, 1))},
    /* 38 */ {all(dev(0x1F1F1F, 1)), all(dev(0x1F1F1F, 1))},
    /* 39 */ {all(dev(0x2A2A2A, 0.8)), all(dev(0xD9D7D7, 0.8))},
    /* 40 */ {all(dev(0x333333, 0.8)), all(dev(0xD9D7D7, 0.9))},
    /* 41 */ {all(dev(0x1A1A1A, 1)), all(dev(0x1A1A1A, 1))},
    /* 42 */ {all(dev(0xF0F0F0, 1)), all(dev(0x1D1D1D, 1))},
    /* 43 */ {all(dev(0x8D8D8D, 1)), all(dev(0x464646, 1))},
    /* 44 */ {all(dev(0x000000, 1)), all(dev(0xE2E2E2, 1))},
    /* 45 */
    {states(dev(0xFFFFFF, 1), kFallback, kGray, kFallback),
     states(dev(0x1D1D1D, 1), kFallback, kGray, kFallback)},
    /* 46 */ {all(dev(0x303030, 1)), all(dev(0x686868, 1))},
    /* 47 */ {all(dev(0x000000, 0.8)), all(dev(0xE2E0E0, 0.8))},
    /* 48 */ {all(dev(0xFFFFFF, 1)), all(dev(0x333333, 1))},
    /* 49 */
    {states(dev(0xFFFFFF, 1), dev(0x51B5FF, 1), kFallback, kFallback),
     states(dev(0x333333, 1), dev(0x50A5FF, 1), kFallback, kFallback)},
    /* 50 */ {all(dev(0x8D8D8D, 1)), all(dev(0x1B1B1B, 1))},
    /* 51 */ {all(dev(0x000000, 0.85)), all(dev(0xFFFFFF, 0.85))},
    /* 52 */ {all(dev(0xBFBFBE, 1)), all(dev(0xBFBFBE, 1))},
    /* 53 */ {all(dev(0xFFFFFF, 0.3)), all(dev(0xFFFFFF, 0.3))},
    /* 54 */ {all(dev(0x979797, 1)), all(dev(0x979797, 1))},
    /* 55 */
    {states(dev(0xFFFFFF, 1), dev(0x2891FF, 1), kFallback, kFallback),
     states(dev(0x333333, 1), dev(0x2891FF, 1), kFallback, kFallback)},
    /* 56 */
    {states(dev(0xFFFFFF, 0.1), dev(0xFFFFFF, 0.2), kFallback, kFallback),
     states(dev(0xFFFFFF, 0.4), dev(0xFFFFFF, 0.7), kFallback, kFallback)},
    /* 57 */ {all(dev(0x000000, 0.3)), all(dev(0xE0E0E0, 0.4))},
    /* 58 */ {all(dev(0x55A8FF, 0.5)), all(dev(0x55A8FF, 0.5))},
    /* 59 */ {all(dev(0xFFFFFF, 0.15)), all(dev(0xFFFFFF, 0.4))},
    /* 60 */ {all(dev(0xFFFFFF, 0.2)), all(dev(0xFFFFFF, 0.6))},
    /* 61 */ {all(dev(0xFFFFFF, 0.15)), all(dev(0xFFFFFF, 0.6))},
    /* 62 */ {all(dev(0xFAFAFA, 1)), all(dev(0xFAF9FB, 1))},
    /* 63 */ {all(dev(0xDDDDDD, 1)), all(dev(0xFFFFFF, 1))},
    /* 64 */ {all(dev(0x4196F0, 1)), all(dev(0x4196F0, 1))},
    /* 65 */ {all(dev(0xFFFFFF, 0.15)), all(dev(0xFFFFFF, 0.6))},
    /* 66 */ {all(dev(0xFFFFFF, 0.5)), all(dev(0x333333, 0.5))},
    /* 67 */ {all(dev(0xFFFFFF, 1)), all(dev(0x444444, 1))},
    /* 68 */ {all(dev(0x010101, 0.16)), all(dev(0x000000, 0.06))},
    /* 69 */ {all(dev(0xCACACA, 1)), all(dev(0x555555, 1))},
    /* 70 */ {all(dev(0x000000, 0.6)), all(dev(0xFFFFFF, 0.7))},
    /* 71 */ {all(rgb(0x333333, 0.9)), all(rgb(0xDDDDDD, 0.9))},
}};

QColor fromBytes(quint32 rgb, double alpha) {
  QColor color(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
               static_cast<int>(rgb & 0xFF));
  color.setAlphaF(alpha);
  return color;
}

QColor fallbackColor(AppTheme theme) {
  return theme == AppTheme::dark ? QColor(Qt::black) : QColor(Qt::white);
}

QColor make(const Swatch& swatch, AppTheme theme, std::optional<qreal> mainScreenScale) {
  switch (swatch.kind) {
    case Swatch::device:
      return fromBytes(swatch.rgb, swatch.alpha);
    case Swatch::packed:
      return NSColor::color(swatch.rgb, swatch.alpha);
    case Swatch::clear:
      return QColor(Qt::transparent);
    case Swatch::white:
      return QColor(Qt::white);
    case Swatch::gray:
      return QColor::fromRgbF(0.5f, 0.5f, 0.5f);
    case Swatch::grey245:
      return QColor::fromRgbF(245 / 255.0f, 245 / 255.0f, 245 / 255.0f, swatch.alpha);
    case Swatch::scaled:
      return fromBytes(swatch.rgb, mainScreenScale == 1.0 ? 1.0 : 0.0);
    case Swatch::fallback:
      break;
  }
  return fallbackColor(theme);
}

}  // namespace

std::optional<EnumUiObject> enumUiObjectFromRawValue(int rawValue) {
  if (rawValue < 0 || rawValue >= ThemeColorTable::rowCount) return std::nullopt;
  return static_cast<EnumUiObject>(rawValue);
}

QColor ThemeColorTable::color(EnumUiObject object, EnumShowState state, AppTheme theme,
                              std::optional<qreal> mainScreenScale) {
  const int row = static_cast<int>(object);
  const int column = static_cast<int>(state);
  if (row < 0 || row >= rowCount || column < 0 || column > 3) return fallbackColor(theme);
  const Cell& cell = theme == AppTheme::dark ? kRows[row].dark : kRows[row].light;
  return make(cell[column], theme, mainScreenScale);
}

QColor getColor(qreal r, qreal g, qreal b, qreal a) {
  return QColor::fromRgbF(static_cast<float>(std::clamp<qreal>(r / 255.0, 0, 1)),
                          static_cast<float>(std::clamp<qreal>(g / 255.0, 0, 1)),
                          static_cast<float>(std::clamp<qreal>(b / 255.0, 0, 1)),
                          static_cast<float>(std::clamp<qreal>(a, 0, 1)));
}

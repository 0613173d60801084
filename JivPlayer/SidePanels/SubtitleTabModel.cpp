/*
 * Decides which subtitle is applied and how a time offset is read and written, leaving the effects
 * to optional hooks. A default choice and a user's pick both set selectIndex and then pass through
 * applySelectedSubtitle().
 */
#include "SidePanels/SubtitleTabModel.h"

#include <QLocale>
#include <cmath>

int SubtitleTabModel::listHeight(std::size_t rows) {
  // An empty list still takes one row of 30, five rows take 150, and from six on the height stays
  // at 165, half a row more, so the list scrolls.
  if (rows >= 6) return 165;
  return 30 * static_cast<int>(std::max<std::size_t>(1, rows));
}

namespace {

std::optional<QString> onlineGcid(const Subtitle& s) {
  if (const SubtitleResponse::Subtitle* record = s.onlineRecord()) return record->gcid;
  return std::nullopt;
}

}  // namespace

void SubtitleTabModel::applySelectedSubtitle() {
  if (selectIndex < 0 || selectIndex >= static_cast<int>(list.size())) return;
  // Copied, because the result may arrive after the list has changed.
  const Subtitle next = list[static_cast<std::size_t>(selectIndex)];
  // Two entries without an online record compare equal, so switching between them closes nothing.
  if (lastSubtitle && onlineGcid(*lastSubtitle) != onlineGcid(next) && hooks_.closeSubtitle) {
    hooks_.closeSubtitle(*lastSubtitle);
  }
  if (hooks_.voteSubtitle) hooks_.voteSubtitle(next);
  if (!hooks_.apply) return;
  // The result's hook takes the entry as the last one applied, once its
  // tip is due.
  hooks_.apply(next, [this, next](bool ok) {
    if (hooks_.applied) hooks_.applied(next, ok);
  });
}

int SubtitleTabModel::chooseDefault(const std::optional<Subtitle>& choice) {
  // Stays -1 without a match, which clears the selection and applies nothing.
  int index = -1;
  if (choice) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i] == *choice) {
        index = static_cast<int>(i);
        break;
      }
    }
  }
  selectIndex = index;
  applySelectedSubtitle();
  return index;
}

bool SubtitleTabModel::userSelected(int row) {
  if (row == selectIndex) return false;
  // Row 0 hides the subtitles but is still applied below as an entry of the list.
  if (row < 1) {
    if (hooks_.subtitlesHidden && !hooks_.subtitlesHidden() && hooks_.hideSubtitles)
      hooks_.hideSubtitles();
    if (hooks_.trace) hooks_.trace(QStringLiteral("取消字幕选择"));
  } else {
    if (hooks_.subtitlesHidden && hooks_.subtitlesHidden() && hooks_.showSubtitles)
      hooks_.showSubtitles();
    if (hooks_.trace && row < static_cast<int>(list.size())) {
      hooks_.trace(QStringLiteral("选中了index：%1, subtitle title: %2")
                       .arg(row)
                       .arg(list[static_cast<std::size_t>(row)].kindTitle()));
    }
  }
  selectIndex = row;
  applySelectedSubtitle();
  return true;
}

QString SubtitleTabModel::formatOffset(double seconds) {
  QString text = QString::asprintf("%.1fs", seconds);
  // A small negative offset such as -0.04 rounds to "-0.0s".
  if (text == QStringLiteral("-0.0s")) text = QStringLiteral("0.0s");
  return text;
}

QString SubtitleTabModel::offsetConfigText(double seconds) {
  const double ms = seconds * 1000;
  // 1.5 s becomes "1500" and then "1500.0"; text with an exponent stays as it is.
  QString text = QString::number(ms, 'g', QLocale::FloatingPointShortest);
  if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
    text += QStringLiteral(".0");
  return text;
}

QString SubtitleTabModel::rangeTip() { return QStringLiteral("[-600.0,600.0]"); }

QString SubtitleTabModel::offsetChanged(double seconds) {
  if (hooks_.setConfig) hooks_.setConfig(kSubtitleOffset, offsetConfigText(seconds));
  if (hooks_.storeOffset) hooks_.storeOffset(seconds);
  return formatOffset(seconds);
}

SubtitleTabModel::OffsetInput SubtitleTabModel::offsetTyped(
    const QString& text, bool ended, const std::function<void(double)>& apply) {
  QString digits = text;
  digits.remove(QLatin1Char('s'));
  bool ok = false;
  const double value = QLocale::c().toDouble(digits.trimmed(), &ok);
  // "inf" and "nan" can parse as numbers, hence the second check.
  if (!ok || !std::isfinite(value)) return OffsetInput::notANumber;
  if (std::fabs(value) > kOffsetLimit) return OffsetInput::outOfRange;
  // While typing goes on the text is only checked.
  if (ended && apply) apply(static_cast<double>(static_cast<float>(value)));
  return OffsetInput::accepted;
}

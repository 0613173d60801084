/*
 * Turns a tip request into a text, a slot and a timed fade. showTipWithType takes the caller's
 * message or builds one with tipText, lets TipSlots choose the slot, updates the view and
 * schedules the first fade step; fadeStep then reschedules itself until the slot is hidden. A
 * generation number per slot ties each chain of steps to the show that started it.
 */
#include "Controller/TipsService.h"
#include "platform/orbplayer/OrbConfigId.h"

#include <cmath>

namespace {
constexpr qint64 kFadeStepMs = 100;

// Exactly zero is printed without decimals; 1.5 gives "1.5" and -0.5 gives "-0.5".
QString offsetText(double offset) {
  return offset == 0 ? QStringLiteral("0") : QString::asprintf("%.1f", offset);
}
}  // namespace

QString fillFormat(const QString& format, const QString& argument) {
  QString out = format;
  // Only the first placeholder found is replaced, so "%1$@ x" with "2" becomes "2 x".
  for (const char* token : {"%1$@", "%@"}) {
    const qsizetype at = out.indexOf(QLatin1String(token));
    if (at >= 0) return out.replace(at, static_cast<qsizetype>(qstrlen(token)), argument);
  }
  // A text without its placeholder (a language that lacks the entry) still
  // shows the value.
  return out.isEmpty() ? argument : out + QLatin1Char(' ') + argument;
}

// The localize, volume and engineConfig functions are called unchecked and must be set for the
// types that use them; only audioTrack may be left empty.
QString tipText(qint32 type, const TipSources& s) {
  const auto L = [&](const char* key) { return s.localize(QString::fromLatin1(key)); };
  switch (type) {
    case 1: {
      // Halves away from zero, as the volume shows everywhere else.
      const double volume = std::round(s.currentVoiceVolume());
      return fillFormat(L("player_tips_audio_volume"),
                        QString::number(static_cast<qint64>(volume)) + QLatin1Char('%'));
    }
    case 4: {
      const auto track = s.audioTrack ? s.audioTrack() : std::nullopt;
      if (!track) return {};
      // A negative id means the audio track is off, and the track's name is then ignored.
      if (track->first < 0) return L("player_tips_audio_track_off_name");
      return fillFormat(L("player_tips_audio_track_name"), track->second);
    }
    case 5: {
      bool ok = false;
      // The engine's value is a percentage: "150" becomes 1.50. Empty or non-numeric text clears
      // ok and yields no tip, as does "350", which is above 3.0.
      const double speed = s.engineConfig(orbConfigNumber(OrbConfigId::speed)).toDouble(&ok) / 100;
      if (!ok || speed < 0.5 || speed > 3.0) return {};
      return fillFormat(L("player_tips_speed"), QString::asprintf("%.2f", speed));
    }
    case 6:
      return fillFormat(L("menu_item_title_audio_track_offset"), offsetText(s.audioOffset));
    case 7:
      return QStringLiteral("字幕偏移时间：") + offsetText(s.subtitleOffset);
    case 8:
      return QStringLiteral("渲染引擎切换为：") +
             (s.renderer == 0 ? QStringLiteral("Metal") : QStringLiteral("OpenGL"));
    case 9:
      return s.filterId == 0 ? QStringLiteral("移除滤镜")
                             : QStringLiteral("滤镜切换为：") + s.filterName;
    case 10:
      return L("player_tips_hardware_acceleration");
    case 11:
      return QStringLiteral("切换为") + (s.channelMode == 0   ? QStringLiteral("立体声")
                                         : s.channelMode == 1 ? QStringLiteral("左声道")
                                                              : QStringLiteral("右声道"));
    case 12:
      return QStringLiteral("开启无痕播放，退出时不保留播放记录");
    case 13:
      return QStringLiteral("关闭无痕播放");
    case 14:
      return L("player_tips_hardware_acceleration_off");
    default:
      return {};  // 0, 2, 3 and unknown types carry their caller's message
  }
}

TipsService::TipsService(TipsView& view, jv::rx::Scheduler& scheduler)
    : view_(view), scheduler_(scheduler) {
  // Puts the fields in the state of slots that have never been shown.
  for (int i = 0; i < 3; ++i) {
    view_.setTipAlpha(i, 0);
    view_.setTipHidden(i, true);
  }
}

TipsService::~TipsService() = default;

std::optional<int> TipsService::showTipWithType(qint32 type, const std::optional<QString>& message,
                                                const TipSources& sources) {
  const QString text = message ? *message : tipText(type, sources);
  // Leaving before a slot is chosen keeps an empty text from replacing a tip that is still
  // showing.
  if (text.isEmpty()) return std::nullopt;
  const int slot = slots_.show(type, scheduler_.nowMs());
  view_.setTipText(slot, text);
  view_.setTipHidden(slot, false);
  view_.setTipAlpha(slot, 1);
  // Raising the number makes steps still pending from an earlier show of this slot return without
  // effect.
  scheduleFade(slot, ++generation_[static_cast<size_t>(slot)]);
  return slot;
}

void TipsService::scheduleFade(int slot, quint64 generation) {
  // The weak pointer expires with the service, so a step that fires later does not touch the
  // destroyed object.
  std::weak_ptr<int> alive = alive_;
  scheduler_.schedule(TipSlots::kShowMs, [this, alive, slot, generation] {
    if (!alive.expired()) fadeStep(slot, generation);
  });
}

void TipsService::fadeStep(int slot, quint64 generation) {
  // A newer show of this slot owns its timer.
  if (generation != generation_[static_cast<size_t>(slot)]) return;
  // Steps run 2000 ms after the show and then every 100 ms: alpha is 1 at 2000, 0.5 at 2500, and
  // at 3000 the field is hidden and the chain ends.
  const qint64 now = scheduler_.nowMs();
  view_.setTipAlpha(slot, slots_.alpha(slot, now));
  if (slots_.isHidden(slot, now)) {
    view_.setTipHidden(slot, true);
    return;
  }
  std::weak_ptr<int> alive = alive_;
  scheduler_.schedule(kFadeStepMs, [this, alive, slot, generation] {
    if (!alive.expired()) fadeStep(slot, generation);
  });
}

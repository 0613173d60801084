// The on-video tips: short status texts in the top-left corner of the
// video, up to three at once in fixed slots (TipSlots), each fading out on
// its own two seconds after it was last shown.
//
// The texts of the tip types that callers send without a message are built
// from the values in TipSources at the moment of the call. The fields are
// the window's (TipsView); their fade runs on the scheduler.
#pragma once

#include <QString>
#include <array>
#include <functional>
#include <optional>

#include "Controller/TipSlots.h"
#include "platform/reactive/Scheduler.h"

// What the tip texts are made of, read when a tip is asked for.
struct TipSources {
  std::function<QString(const QString&)> localize;  // a localisation key's text
  std::function<double()> currentVoiceVolume;       // getCurrentVoiceVolume
  std::function<QString(qint64)> engineConfig;      // the engine's configuration value
  // The current audio track (engine config 403 parsed): its id and name;
  // none when no track is known.
  std::function<std::optional<std::pair<int, QString>>()> audioTrack;
  double audioOffset = 0;
  double subtitleOffset = 0;
  int renderer = 0;  // 0 Metal, 1 OpenGL
  int filterId = 0;
  QString filterName;
  int channelMode = 0;  // 0 stereo, 1 left, 2 right
};

// The text a tip of `type` shows when its caller gives none; empty for none.
QString tipText(qint32 type, const TipSources& sources);
// A localised format with its one "%@" (or "%1$@") filled in.
QString fillFormat(const QString& format, const QString& argument);

// The three tip fields as the service drives them.
class TipsView {
 public:
  virtual ~TipsView() = default;
  // Sets the text and fits the field to it (origin kept).
  virtual void setTipText(int slot, const QString& text) = 0;
  virtual void setTipAlpha(int slot, double alpha) = 0;
  virtual void setTipHidden(int slot, bool hidden) = 0;
};

class TipsService {
 public:
  TipsService(TipsView& view, jv::rx::Scheduler& scheduler);
  ~TipsService();
  TipsService(const TipsService&) = delete;
  TipsService& operator=(const TipsService&) = delete;

  // Shows a tip. `message` none: the type's own text. Nothing is shown for
  // an empty text. Returns the slot taken, or none.
  std::optional<int> showTipWithType(qint32 type, const std::optional<QString>& message,
                                     const TipSources& sources);
  const TipSlots& tipSlots() const { return slots_; }

 private:
  void scheduleFade(int slot, quint64 generation);
  void fadeStep(int slot, quint64 generation);

  TipsView& view_;
  jv::rx::Scheduler& scheduler_;
  TipSlots slots_;
  std::array<quint64, 3> generation_{};
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

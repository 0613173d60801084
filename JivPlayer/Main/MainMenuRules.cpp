/*
 * Holds the rules of the main menu as functions of their arguments: no widget, setting or engine
 * is touched, and the results say what to show, enable, store or send. Most menu parts start from
 * a PlayerFacts snapshot, whose state goes through isIdle or hasVideo before any item is enabled.
 * Settings come in as optional text, where a missing value usually brings a default to be stored
 * and an unknown one does not. The window functions work in steps: a proposed size is fitted to
 * the screen, placed about the old centre and moved inside the available area. The last part
 * covers audio tracks and the sound offset.
 */
#include "Main/MainMenuRules.h"
#include "JVPlayerCore/PlayerContext.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

namespace main_menu {

bool isIdle(qint64 state) {
  return state == PlayerContext::State::ready || state == PlayerContext::State::openning ||
         state == PlayerContext::State::closing || state == 100;
}
// A range test on the state numbers, so it depends on the order of the PlayerContext::State
// constants: a new one placed between pausing and play would count as active.
bool isActive(qint64 state) {
  return state >= PlayerContext::State::pausing && state <= PlayerContext::State::play;
}

// Parts are compared as numbers, so "1.9" is older than "1.10", which a text comparison would
// reverse. Missing parts count as 0, which makes "2.0" and "2.0.0" equal, and so does a part that
// is not a number.
bool versionIsOlder(const QString& stored, const QString& current) {
  const QStringList a = stored.split(QLatin1Char('.'));
  const QStringList b = current.split(QLatin1Char('.'));
  const qsizetype n = std::max(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    const qint64 x = i < a.size() ? a[i].trimmed().toLongLong() : 0;
    const qint64 y = i < b.size() ? b[i].trimmed().toLongLong() : 0;
    if (x != y) return x < y;
  }
  return false;
}

std::optional<AppearanceTicks> appearanceAfterUpgrade(const std::optional<QString>& storedVersion,
                                                      const QString& currentVersion) {
  // Without a stored version there is nothing to upgrade from, so the appearance is left to
  // appearanceFromStored.
  if (!storedVersion || !versionIsOlder(*storedVersion, currentVersion)) return std::nullopt;
  AppearanceTicks t;
  t.dark = true;
  t.showSystem = true;
  t.store = QStringLiteral("darkappearance");
  return t;
}

std::optional<AppearanceTicks> appearanceFromStored(const std::optional<QString>& value) {
  AppearanceTicks t;
  if (!value) {
    t.dark = true;
    t.showSystem = true;
    t.store = QStringLiteral("darkappearance");
  } else if (*value == QLatin1String("systemappearance")) {
    t.system = true;
  } else if (*value == QLatin1String("darkappearance")) {
    t.dark = true;
  } else if (*value == QLatin1String("lightappearance")) {
    t.light = true;
  } else {
    // Unknown text is kept apart from a missing value: it gets no ticks and no default to store.
    return std::nullopt;
  }
  return t;
}

CaptureFormat captureFormatFromStored(const std::optional<QString>& value) {
  // The second flag is set only when nothing was stored; any stored text other than "gif", even an
  // empty one, turns the first flag off.
  if (!value) return {true, true};
  return {*value == QLatin1String("gif"), false};
}

bool titlesApply(int visibleItems, int titles) {
  return visibleItems >= 1 && visibleItems >= titles;
}

const char* seekModeId(SeekMode mode) {
  switch (mode) {
    case SeekMode::keyFrame:
      return "keyFrameSeekID";
    case SeekMode::accurate:
      return "accurateSeekID";
    case SeekMode::shortcut:
      return "shortcutSeekID";
  }
  return "keyFrameSeekID";
}

std::optional<SeekMode> seekModeFromId(const QString& id) {
  // Going through seekModeId keeps both directions in step, but a new mode must be added to this
  // list too, or its id would read as unknown.
  for (SeekMode m : {SeekMode::keyFrame, SeekMode::accurate, SeekMode::shortcut}) {
    if (id == QLatin1String(seekModeId(m))) return m;
  }
  return std::nullopt;
}

QString speedTitleArgument(double factor) {
  QString text = QString::asprintf("%.2f", factor);
  // Only a full ".00" is cut: 1.0 becomes "1", while 1.5 stays "1.50".
  if (text.endsWith(QLatin1String(".00"))) text.chop(3);
  return text;
}

SpeedItems speedItems(const PlayerFacts& facts) {
  SpeedItems s;
  if (isIdle(facts.state)) return s;
  // The text is a percentage, so "150" gives 1.5. Text that is no number gives 0 and falls into
  // the branch that offers only faster.
  const double x = facts.speedText.toDouble() / 100.0;
  s.titleArgument = speedTitleArgument(x);
  if (x <= 0.5) {
    s.slower = false;
    s.faster = true;
  } else {
    s.faster = x < 2;
    s.slower = true;
  }
  s.reset = true;
  return s;
}

PlayMenu playMenu(const PlayerFacts& facts, const std::optional<QString>& storedSeekMode) {
  PlayMenu m;
  // Either mode disables the whole group, so neither the state nor the seek setting is looked at.
  if (facts.gifMode || facts.coverMode) {
    m.groupDisabled = true;
    return m;
  }
  if (facts.state == PlayerContext::State::pausing || facts.state == PlayerContext::State::paused) {
    m.playEnabled = true;
    m.playTitleKey = "menu_item_title_play";
  } else if (facts.state == PlayerContext::State::playing ||
             facts.state == PlayerContext::State::play) {
    m.playEnabled = true;
    m.playTitleKey = "menu_item_title_pause";
  }
  // The first use ticks keyFrame and asks for it to be stored; the fields set further down keep
  // their defaults.
  if (!storedSeekMode) {
    m.seekTick = SeekMode::keyFrame;
    m.storeKeyFrame = true;
    return m;
  }
  m.seekTick = seekModeFromId(*storedSeekMode);
  m.stepsEnabled = !isIdle(facts.state);
  m.checkLive = m.stepsEnabled;
  m.checkSpeed = true;
  return m;
}

// Adds a step to the speed as a factor and returns a percentage from 50 to 300. Faster from "100"
// gives 1.0 + 0.1, so 110. Reset adds the engine's distance from normal speed: with both texts at
// "150" that is 1.5 - 0.5, so 100.
int nextSpeedPercent(const QString& speedText, SpeedStep step, const QString& engineSpeed) {
  double delta = 0;
  switch (step) {
    case SpeedStep::faster:
      delta = 0.1;
      break;
    case SpeedStep::slower:
      delta = -0.1;
      break;
    case SpeedStep::reset:
      delta = 1.0 - engineSpeed.toDouble() / 100.0;
      break;
    case SpeedStep::other:
      break;
  }
  const double v = speedText.toDouble() / 100.0 + delta;
  // Written as a negated comparison so that a NaN also ends at 50 and never reaches the rounding.
  if (!(v >= 0.5)) return 50;
  // Rounding keeps a product slightly below a whole number from losing one percent.
  return static_cast<int>(std::lround(std::min(v, 3.0) * 100.0));
}

SeekChoice seekChoice(SeekMode chosen, const std::optional<QString>& stored) {
  // Key-frame seeking needs no confirmation and is applied even when it is the stored mode
  // already; the other two ask first unless they are stored.
  if (chosen == SeekMode::keyFrame) return SeekChoice::apply;
  if (stored && *stored == QLatin1String(seekModeId(chosen))) return SeekChoice::nothing;
  return SeekChoice::confirm;
}

bool isAccurateSeek(std::optional<SeekMode> ticked, EventKind kind) {
  if (!ticked) return false;
  switch (*ticked) {
    case SeekMode::accurate:
      return true;
    case SeekMode::keyFrame:
      return false;
    case SeekMode::shortcut:
      // In this mode key presses seek to key frames and other events, such as the mouse, seek
      // accurately.
      return kind != EventKind::keyDown && kind != EventKind::keyUp;
  }
  return false;
}

JumpOutcome jumpOutcome(qint64 answer, qint64 duration) {
  if (answer < 0) return JumpOutcome::nothing;
  // The end itself is still a valid target: with a duration of 60000, an answer of 60000 seeks and
  // 60001 closes the media.
  if (duration < answer) return JumpOutcome::closeMedia;
  return JumpOutcome::seekPrecisely;
}

WindowMenu windowMenu(const PlayerFacts& facts) {
  WindowMenu w;
  w.sizesEnabled = !isIdle(facts.state) && !facts.gifMode && !facts.coverMode;
  w.doubleEnabled = w.sizesEnabled && !facts.fullScreen;
  // Unlike the sizes, full screen stays available in the gif and cover modes.
  w.fullScreenEnabled = !isIdle(facts.state);
  w.fullScreenTitleKey = facts.fullScreen ? "menu_item_title_exit_full" : "menu_item_title_full";
  return w;
}

VideoMenu videoMenu(const PlayerFacts& facts) {
  VideoMenu v;
  v.pictureEnabled = !isIdle(facts.state) && !facts.audioOnly && !facts.coverMode && !facts.gifMode;
  v.coverEnabled = v.pictureEnabled && !facts.miniMode;
  return v;
}

bool hasVideo(const PlayerFacts& f) {
  // Narrower than isIdle: the openning state passes, so there the video size decides, and a file
  // without a picture fails on its zero size.
  return f.state != PlayerContext::State::ready && f.state != PlayerContext::State::closing &&
         f.videoWidth != 0 && f.videoHeight != 0;
}
bool canCapture(const PlayerFacts& f) { return hasVideo(f) && !f.coverMode; }
bool hasMedia(const PlayerFacts& f) { return !isIdle(f.state); }

CaptureMenu captureMenu(const PlayerFacts& facts) {
  CaptureMenu c;
  // Gif mode takes away the capture items but leaves the file items.
  c.captureItems = canCapture(facts) && !facts.gifMode;
  c.fileItems = canCapture(facts);
  return c;
}

namespace {
// Each row holds the id text, title key, level and frame interval. The interval grows as the
// quality drops, and both lookups below search this table.
constexpr Quality kQualities[] = {
    {"最高", "menu_item_title_gif_quality_highest", 0, 0.1},
    {"高", "menu_item_title_gif_quality_high", 1, 0.125},
    {"中", "menu_item_title_gif_quality_medium", 2, 0.167},
    {"低", "menu_item_title_gif_quality_low", 3, 0.33},
};
}  // namespace

const Quality* qualityTable(int* count) {
  *count = static_cast<int>(std::size(kQualities));
  return kQualities;
}

Quality qualityFor(const QString& id) {
  for (const Quality& q : kQualities) {
    if (id == QString::fromUtf8(q.id)) return q;
  }
  // Not a row of the table: an unknown id gets empty texts, level 1 and the interval that
  // frameIntervalFor also uses without a tick.
  return {"", "", 1, 0.1};
}

double frameIntervalFor(const std::optional<QString>& tickedId) {
  return tickedId ? qualityFor(*tickedId).frameInterval : 0.1;
}

std::optional<QString> qualityIdForLevel(qint64 level) {
  for (const Quality& q : kQualities) {
    if (q.level == level) return QString::fromUtf8(q.id);
  }
  return std::nullopt;
}

std::optional<double> aspectRatio(const QString& configText) {
  bool ok = false;
  const double r = static_cast<double>(configText.trimmed().toFloat(&ok));
  // Zero, negative and infinite ratios are refused because the size functions divide by the
  // result.
  if (!ok || !std::isfinite(r) || r <= 0) return std::nullopt;
  return r;
}

double minimumWindowWidth(qint64 state, bool gifMode) {
  return state == PlayerContext::State::ready || state == PlayerContext::State::closing || gifMode
             ? 980
             : 600;
}

// Fits a w by h picture of ratio r, plus the allowance p, to a minimum width mw and the screen;
// later steps override earlier ones. With w 400, r 16/9, mw 600 and p 88 on a 1920x1080 screen,
// the width becomes 600 and the height 337.5 + 88 = 425.5.
QSizeF fitWindowSize(double w, double h, double r, double mw, const Screen& screen, double p) {
  double width, height;
  if (mw > w) {
    width = mw;
    height = std::min(screen.height, mw / r + p);
  } else {
    width = w;
    height = h + p;
  }
  if (height < 235) {
    height = 235 + p;
    width = std::min(screen.width, (235 + p) * r);
  }
  if (height > screen.height) {
    width = (screen.height - p) * r;
    height = screen.height;
  }
  // Comes after the height cut, which can leave the width too large: 3840x2160 at 16/9 with p 0 on
  // a 1440x900 screen is first cut to 1600x900, then to 1440x810.
  if (width > screen.width) {
    height = screen.width / r + p;
    width = screen.width;
  }
  return {width, height};
}

// Keeps the longer side and derives the other from r: 1200x800 with r 2 gives 1200x600. A square
// window keeps its height.
QSizeF longSideProposal(const QSizeF& window, double r) {
  if (window.height() < window.width()) return {window.width(), window.width() / r};
  return {window.height() * r, window.height()};
}

std::optional<QSizeF> sizeRoutineProposal(SizeRoutine routine, const PlayerFacts& facts, double r,
                                          double windowWidth, const Screen& screen) {
  // Checked before the division below; the negated comparison catches a NaN ratio as well.
  if (facts.videoWidth <= 0 || facts.videoHeight <= 0 || !(r > 0) || !std::isfinite(r))
    return std::nullopt;
  double w = 0;
  switch (routine) {
    case SizeRoutine::defaultSize:
      // Only this routine and width give up in full screen; the half, origin and twice sizes are
      // still proposed.
      if (facts.fullScreen) return std::nullopt;
      w = screen.width;
      break;
    case SizeRoutine::width:
      if (facts.fullScreen) return std::nullopt;
      w = windowWidth;
      break;
    case SizeRoutine::half:
      w = facts.videoWidth * 0.5;
      break;
    case SizeRoutine::origin:
      w = facts.videoWidth;
      break;
    case SizeRoutine::twice:
      w = facts.videoWidth * 2.0;
      break;
  }
  return QSizeF(w, w / r);
}

QRect resizeAboutCentre(const QRectF& frame, const QSizeF& size) {
  // Half of the growth goes to each side: going from 800 to 1000 wide at x 100 moves the left edge
  // to 0.
  const double x = frame.x() - (size.width() - frame.width()) / 2;
  const double y = frame.y() - (size.height() - frame.height()) / 2;
  return QRect(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
               static_cast<int>(std::lround(size.width())),
               static_cast<int>(std::lround(size.height())));
}

Screen contentRoom(const QRect& available, const QMargins& decorations) {
  // Decorations larger than the available area give a room of 0, not a negative size.
  return {std::max(0.0, double(available.width() - decorations.left() - decorations.right())),
          std::max(0.0, double(available.height() - decorations.top() - decorations.bottom()))};
}

QMargins decorationsOf(const QRect& frame, const QRect& content) {
  // QRect's right and bottom are inclusive on both rectangles, so their differences are still the
  // true margins. A side where the content reaches past the frame counts as 0.
  return QMargins(
      std::max(0, content.left() - frame.left()), std::max(0, content.top() - frame.top()),
      std::max(0, frame.right() - content.right()), std::max(0, frame.bottom() - content.bottom()));
}

QRect keepFrameInside(const QRect& content, const QMargins& decorations, const QRect& available) {
  const QRect frame = content.marginsAdded(decorations);
  int x = frame.x(), y = frame.y();
  if (frame.right() > available.right()) x -= frame.right() - available.right();
  if (frame.bottom() > available.bottom()) y -= frame.bottom() - available.bottom();
  // Left and top are corrected last, so a frame larger than the available area keeps its top left
  // corner in view and overflows to the right and below.
  x = std::max(x, available.x());
  y = std::max(y, available.y());
  return content.translated(x - frame.x(), y - frame.y());
}

QSizeF shrinkToRoom(const QSizeF& size, const Screen& room) {
  if (size.width() <= 0 || size.height() <= 0) return size;
  // The 1.0 means that the size never grows, and one scale for both sides keeps the ratio:
  // 1600x900 in a room of 800x600 is halved to 800x450.
  const double scale = std::min({1.0, room.width / size.width(), room.height / size.height()});
  return size * scale;
}

int windowFrontFromStored(qint64 value) {
  return value == 1 || value == 2 ? static_cast<int>(value) : 0;
}

std::vector<TrackItem> trackItems(const std::vector<Track>& tracks, const QString& current) {
  std::vector<TrackItem> items;
  for (const Track& t : tracks)
    items.push_back({t.name, t.id, current == QString::number(t.id), true});
  // An empty track list still yields one row, with id -1 and both flags off, so the menu has
  // something to show.
  if (items.empty()) items.push_back({QString(), -1, false, false});
  return items;
}

int chosenTrack(bool clickedWasTicked, int clickedId, const std::vector<Track>& tracks) {
  if (clickedWasTicked) return -1;
  int found = 0;
  for (const Track& t : tracks) found += t.id == clickedId ? 1 : 0;
  // The clicked id must belong to exactly one track; otherwise the answer is -1, the same as for a
  // click on the ticked item.
  return found == 1 ? clickedId : -1;
}

bool offsetItemsEnabled(const std::vector<Track>& tracks, const QString& current) {
  int found = 0;
  int id = -1;
  for (const Track& t : tracks) {
    // Compared as text, as in trackItems, so the row ticked there is the one found here.
    if (QString::number(t.id) == current) {
      ++found;
      id = t.id;
    }
  }
  return found == 1 && id != -1;
}

double nextAudioOffset(double current, OffsetStep step) {
  float next = 0;
  switch (step) {
    case OffsetStep::increase:
      // The limit applies after the step: 9.8 + 0.5 gives 10, not 10.3.
      next = static_cast<float>(std::min(current + 0.5, 10.0));
      break;
    case OffsetStep::decrease:
      next = static_cast<float>(std::max(current - 0.5, -10.0));
      break;
    case OffsetStep::reset:
      next = 0;
      break;
  }
  return next;
}

QString audioOffsetConfig(double seconds) {
  // Whole milliseconds, cut towards zero: 0.5 becomes "500" and -1.5 becomes "-1500".
  return QString::number(static_cast<qint64>(seconds * 1000));
}

QString audioOffsetTitleArgument(double seconds) {
  return seconds == 0 ? QStringLiteral("0") : QString::asprintf("%.1f", seconds);
}

}  // namespace main_menu

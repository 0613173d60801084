// What the main menu decides, apart from the widgets: which items are
// enabled and ticked for the player's state, the titles that change with
// it, the speed and seek-mode steps, the window sizes the size items ask
// for and the capture quality table. MainMenuController applies these
// answers to the menu bar; everything here is plain data in, data out.
#pragma once

#include <QMargins>

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>
#include <vector>

namespace main_menu {

// Engine states in which nothing is open (or opening is not under way).
bool isIdle(qint64 state);
// Playing or paused with a picture to show: 2, 3, 4, 5.
bool isActive(qint64 state);

// ---- Appearance and animated-capture format --------------------------------

// True when `stored` is an older system version than `current`. The parts
// between the dots compare as numbers ("10.9" is older than "10.15");
// a missing part counts as 0 and a part that is not a number as 0.
bool versionIsOlder(const QString& stored, const QString& current);

struct AppearanceTicks {
  bool system = false;
  bool light = false;
  bool dark = false;
  bool showSystem = false;       // unhide the follow-system item
  std::optional<QString> store;  // a value to write under "appearanceKey"
};

// The ticks after the system-upgrade check: an upgrade (a stored version
// older than the current one) selects dark and shows the follow-system
// item; none when there is no upgrade.
std::optional<AppearanceTicks> appearanceAfterUpgrade(const std::optional<QString>& storedVersion,
                                                      const QString& currentVersion);
// The ticks restored from "appearanceKey"; none for an unknown value (the
// ticks stay as they are).
std::optional<AppearanceTicks> appearanceFromStored(const std::optional<QString>& value);

struct CaptureFormat {
  bool gif = true;  // ticks the gif item, else the apng item
  bool storeGif = false;
};
CaptureFormat captureFormatFromStored(const std::optional<QString>& value);

// ---- Title lists ------------------------------------------------------------

// A list of `titles` titles applies to a menu only when it has at least as
// many visible items (and at least one).
bool titlesApply(int visibleItems, int titles);

// ---- The player's state as the checks read it --------------------------------

struct PlayerFacts {
  qint64 state = 0;
  bool gifMode = false;    // the window's animated-capture mode
  bool coverMode = false;  // the window's subtitle-cover mode
  bool fullScreen = false;
  bool miniMode = false;
  bool liveStream = false;
  bool audioOnly = false;
  int videoWidth = 0;
  int videoHeight = 0;
  QString speedText;  // the current play settings' speed, in percent
};

// ---- Play menu -------------------------------------------------------------

enum class SeekMode { keyFrame, accurate, shortcut };
const char* seekModeId(SeekMode mode);  // "keyFrameSeekID" ...
std::optional<SeekMode> seekModeFromId(const QString& id);

struct SpeedItems {
  bool faster = false;
  bool slower = false;
  bool reset = false;
  QString titleArgument;  // "1", "1.50"; empty while idle (title unchanged)
};
SpeedItems speedItems(const PlayerFacts& facts);

// The speed title's argument for a speed text in percent: "%.2f" of the
// factor, cut to its whole number when it ends in ".00".
QString speedTitleArgument(double factor);

struct PlayMenu {
  bool groupDisabled = false;  // capture or cover mode: everything off, nothing else
  bool playEnabled = false;
  const char* playTitleKey = nullptr;  // null: title unchanged
  // Seek-mode tick: none leaves the ticks; storeKeyFrame writes the default.
  std::optional<SeekMode> seekTick;
  bool storeKeyFrame = false;
  bool stepsEnabled = false;  // from-beginning, forward, backward, jump, playlist panel
  bool checkLive = false;     // the live-stream check runs
  bool checkSpeed = false;    // the speed check runs
};
PlayMenu playMenu(const PlayerFacts& facts, const std::optional<QString>& storedSeekMode);

// The live-stream check: the speed, seek-step, seek-mode and jump items are
// enabled exactly when this is true.
inline bool liveGroupEnabled(const PlayerFacts& facts) { return !facts.liveStream; }

enum class SpeedStep { faster, slower, reset, other };
// The engine speed in percent after a step from the current speed text
// (percent) with the engine's config 104 (percent) for a reset: between 50
// and 300, rounded to a whole percent.
int nextSpeedPercent(const QString& speedText, SpeedStep step, const QString& engineSpeed);

// Whether choosing `chosen` needs the user's confirmation first: the
// accurate and shortcut modes do unless they are stored already; the
// key-frame mode never does. None: the choice does nothing at all.
enum class SeekChoice { apply, confirm, nothing };
SeekChoice seekChoice(SeekMode chosen, const std::optional<QString>& stored);

// The kind of event that triggered the seek about to be made.
enum class EventKind { keyDown, keyUp, mouse, other };
bool isAccurateSeek(std::optional<SeekMode> ticked, EventKind kind);

// Jump to time: the dialog's answer (a position in milliseconds, or
// negative for none) against the media's duration.
enum class JumpOutcome { nothing, closeMedia, seekPrecisely };
JumpOutcome jumpOutcome(qint64 answer, qint64 duration);

// ---- Window, video and capture menus ----------------------------------------

struct WindowMenu {
  bool sizesEnabled = false;  // half, original, adapt
  bool doubleEnabled = false;
  bool fullScreenEnabled = false;
  const char* fullScreenTitleKey = "menu_item_title_full";
};
WindowMenu windowMenu(const PlayerFacts& facts);

struct VideoMenu {
  bool pictureEnabled = false;  // rotation, flips, aspect ratio
  bool coverEnabled = false;    // the subtitle cover item
};
VideoMenu videoMenu(const PlayerFacts& facts);

bool canCapture(const PlayerFacts& facts);
bool hasVideo(const PlayerFacts& facts);
bool hasMedia(const PlayerFacts& facts);

struct CaptureMenu {
  bool captureItems = false;  // still, animated, quality
  bool fileItems = false;     // add subtitle, media info
};
CaptureMenu captureMenu(const PlayerFacts& facts);

// Animated-capture quality: the item's identity, the level stored under
// "qualityLevelKey" and the seconds between frames.
struct Quality {
  const char* id;
  const char* titleKey;
  int level;
  double frameInterval;
};
const Quality* qualityTable(int* count);
// An unknown id stores level 1 at 0.1 s; none ticked gives 0.1 s.
Quality qualityFor(const QString& id);
double frameIntervalFor(const std::optional<QString>& tickedId);
// The quality id for a stored level; none outside 0-3.
std::optional<QString> qualityIdForLevel(qint64 level);

// ---- Window sizes ------------------------------------------------------------

// The picture's aspect ratio from engine config 106; none unless positive
// and finite (no ratio yet, or garbage).
std::optional<double> aspectRatio(const QString& configText);

double minimumWindowWidth(qint64 state, bool gifMode);

struct Screen {
  double width = 0;   // SW
  double height = 0;  // SH
};
// Fits a proposed size: at least the minimum width, at least 235 + P high,
// within the screen, keeping the ratio R. P is the playlist allowance.
QSizeF fitWindowSize(double width, double height, double ratio, double minimumWidth,
                     const Screen& screen, double playlistAllowance);

// Long side: the longer side stays and the other follows the ratio.
QSizeF longSideProposal(const QSizeF& window, double ratio);

enum class SizeRoutine { defaultSize, width, half, origin, twice };
// The size a routine asks for before fitting; none when it must do nothing
// (full screen for default and width, no video size, no ratio).
std::optional<QSizeF> sizeRoutineProposal(SizeRoutine routine, const PlayerFacts& facts,
                                          double ratio, double windowWidth, const Screen& screen);

// The frame for a new size about the old frame's centre, rounded to whole
// points (halves away from zero).
QRect resizeAboutCentre(const QRectF& frame, const QSizeF& size);

// The room a window's content has on a screen: the screen's available area
// less the window's decorations (title bar and borders), so that a window
// of that size fits with its frame.
Screen contentRoom(const QRect& available, const QMargins& decorations);
// A window's decorations (title bar and borders) from its frame and content
// rectangles; none on a side where the frame does not reach past the
// content (a window not framed yet).
QMargins decorationsOf(const QRect& frame, const QRect& content);
// The window's content rectangle moved, as little as it takes, so that its
// whole frame (the content plus `decorations`) lies inside `available`.
// A frame larger than the area keeps its top-left corner on the area's.
QRect keepFrameInside(const QRect& content, const QMargins& decorations, const QRect& available);
// A content size shrunk, its ratio kept, until its frame fits `room`
// (see contentRoom); a size that fits stays.
QSizeF shrinkToRoom(const QSizeF& size, const Screen& room);

// ---- Window front -------------------------------------------------------------

// 0 never, 1 always, 2 while playing; any other stored value is never.
// (The windows' levels for a mode are WindowLevelRule's.)
int windowFrontFromStored(qint64 value);

// ---- Audio menu ---------------------------------------------------------------

struct Track {
  int id = -1;
  QString name;
};
struct TrackItem {
  QString title;
  int id = -1;
  bool checked = false;
  bool enabled = true;
};
// The track submenu for the engine's tracks and its current track text
// (config 403): one item per track, the current one ticked; no tracks: one
// disabled item (titled by the caller).
std::vector<TrackItem> trackItems(const std::vector<Track>& tracks, const QString& current);
// The track a click chooses: the ticked track clicked clears the track
// (-1); otherwise the one track with that id, else -1.
int chosenTrack(bool clickedWasTicked, int clickedId, const std::vector<Track>& tracks);
// The offset items work while the current track is one known track.
bool offsetItemsEnabled(const std::vector<Track>& tracks, const QString& current);

enum class OffsetStep { increase, decrease, reset };
// Half a second a step, within ±10 s, held in single precision.
double nextAudioOffset(double current, OffsetStep step);
// Engine config 422: whole milliseconds.
QString audioOffsetConfig(double seconds);
// The offset title's argument: "0" at zero, else "%.1f".
QString audioOffsetTitleArgument(double seconds);

}  // namespace main_menu

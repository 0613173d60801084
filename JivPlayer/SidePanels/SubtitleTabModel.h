// The decisions of the settings panel's subtitle tab, without widgets: the
// media's subtitle list and the chosen row, applying an entry (with the
// close request for an online subtitle left behind and the vote for the
// new one), the automatic choice after each media opened, the user's row
// choice (the "no subtitle" row hides the drawn subtitles), the list's
// height, and the typed timing offset.
//
// Main thread only, but for the automatic choice, which the view model's
// loading runs; the hooks move what they show to the main thread.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "Subtitle/Subtitle.h"

class SubtitleTabModel {
 public:
  struct Hooks {
    // The view model's application; the completion says whether the engine
    // took the entry and comes at most once (never for "no subtitle").
    std::function<void(const Subtitle&, std::function<void(bool)>)> apply;
    std::function<void(const Subtitle&)> closeSubtitle;
    std::function<void(const Subtitle&)> voteSubtitle;
    // The result: its statistics at once, its tip a little later, when a
    // success also becomes lastSubtitle.
    std::function<void(const Subtitle&, bool)> applied;
    // The drawn subtitles: hidden and emptied, or shown again with their
    // texts; whether they are hidden.
    std::function<void()> hideSubtitles;
    std::function<void()> showSubtitles;
    std::function<bool()> subtitlesHidden;
    // The engine's config and the settings' offset (seconds).
    std::function<int(qint64, const QString&)> setConfig;
    std::function<void(double)> storeOffset;
    std::function<void(const QString&)> trace;
  };
  enum class OffsetInput { accepted, notANumber, outOfRange };
  static constexpr qint64 kSubtitleOffset = 509;
  static constexpr double kOffsetLimit = 600;

  explicit SubtitleTabModel(Hooks hooks) : hooks_(std::move(hooks)) {}

  std::vector<Subtitle> list;
  int selectIndex = -1;
  std::optional<Subtitle> lastSubtitle;

  // 30 per row for fewer than six rows (one row at least), 165 from six.
  static int listHeight(std::size_t rows);
  bool controlsEnabled() const { return !list.empty(); }

  // Applies the entry at selectIndex; nothing when it names no entry.
  void applySelectedSubtitle();
  // The automatic choice: `choice` (none: nothing chosen) is looked up in
  // the list and applied. Returns the chosen index (-1 for none).
  int chooseDefault(const std::optional<Subtitle>& choice);
  // The user chose `row`; false when it is the row already chosen.
  bool userSelected(int row);

  // The offset control's value (seconds) changed: engine config 509 in
  // milliseconds, the settings' offset; returns the text to show.
  QString offsetChanged(double seconds);
  // A text typed into the offset field; `ended` when editing ended, which
  // hands an accepted value (as a single-precision number) to `apply`.
  static OffsetInput offsetTyped(const QString& text, bool ended,
                                 const std::function<void(double)>& apply);
  static QString formatOffset(double seconds);
  // The milliseconds as engine config 509 takes them: the shortest decimal
  // that reads back as the same number, with a fraction ("2000.0").
  static QString offsetConfigText(double seconds);
  // "[-600.0,600.0]" for a value out of range.
  static QString rangeTip();

 private:
  Hooks hooks_;
};

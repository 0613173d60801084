// The model behind the subtitle tab: gathers the open media's subtitle list
// from its four sources and merges it in a fixed order (off, embedded
// tracks, the media's own online tracks when it has no embedded ones, files
// beside it, its cloud subtitles, matching online subtitles), adds files the
// user picks, applies a chosen entry to the playback engine (fetching it
// first from the cloud drive or the online service), and records in its
// service what plays and which subtitle was applied, for the vote and close
// requests.
//
// Main thread only. A load runs as asynchronous steps on the main thread's
// event loop; the merged list is published on `subtitles`, then
// `updateIndexBlock` runs, and only then is the list marked loaded. A later
// load does not cancel an earlier one: the list published last stays.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "JVPlayInfo/PlayInfo.h"
#include "Subtitle/Subtitle.h"
#include "Subtitle/SubtitleService.h"
#include "platform/reactive/Reactive.h"

class SubtitleVM {
 public:
  // Engine configs the subtitles use.
  static constexpr qint64 kLoadSubtitleFile = 503;
  static constexpr qint64 kBuiltInSubtitleList = 505;
  static constexpr qint64 kSelectBuiltInSubtitle = 506;

  SubtitleVM();
  ~SubtitleVM();
  SubtitleVM(const SubtitleVM&) = delete;
  SubtitleVM& operator=(const SubtitleVM&) = delete;

  SubtitleService subtitleService;
  jv::rx::BehaviorRelay<std::vector<Subtitle>> subtitles{{}};
  std::function<void()> updateIndexBlock;
  // The whole list after a local file was added.
  jv::rx::PublishSubject<std::vector<Subtitle>> choseLastIndex;

  void loadSubtitles();
  // Appends plugIn(file name, path) without looking at the path; returns
  // the new number of entries.
  qsizetype addLocalSubtitle(const QString& path);
  // `completion` gets true when the engine took the subtitle; it runs at
  // most once (never for close).
  void apply(const Subtitle& subtitle, std::function<void(bool)> completion);
  void recordAppliedSubtitle(const Subtitle& subtitle);
  std::optional<QString> gcid(URLOpenFrom from);

 private:
  void afterFetch(const Subtitle& subtitle, const std::optional<QString>& path,
                  const QString& contentId, const std::function<void(bool)>& completion);

  // Callbacks that may outlive the model hold this weakly.
  std::shared_ptr<SubtitleVM*> self_;
};

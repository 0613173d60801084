/*
 * Gathers the subtitle list of the open media, applies a chosen entry through the callbacks of the
 * installed SubtitleEnvironment, and keeps the service's fields in step. Embedded tracks and files
 * go straight to the engine, while cloud and online entries are fetched to a cached file first and
 * then loaded by path. Asynchronous callbacks reach the model through a weak handle and check it
 * before each use. The completion of an apply runs before the service's fields are updated, so a
 * callback that reads them still sees the previous values.
 */
#include "Subtitle/SubtitleVM.h"

#include <QDateTime>

#include "JVBasicService/LocalizableManager.h"
#include "JVBasicService/StringExtension.h"
#include "platform/MainQueue.h"

namespace {

double nowSeconds() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

// Without an engine callback this gives -1. Callers take any value from 0 up as success, so a
// missing engine counts as a refusal.
int setConfig(qint64 id, const QString& value) {
  const auto& set = SubtitleEnvironment::shared().setConfig;
  return set ? set(id, value) : -1;
}

// The four gatherings of one load, merged once all four have answered.
struct Gathering {
  std::vector<Subtitle> builtIn, local, cloud, online;
  // Three, not four: the embedded tracks are filled in synchronously, and only the other three
  // lists count down.
  int pending = 3;
};

}  // namespace

// `self_` holds a pointer to the model, and weak copies of it expire when the model is destroyed.
// Locking one keeps only that pointer alive, not the model, which is why the callbacks must run on
// the main thread. Since `self_` is the last member declared, it is destroyed first, so callbacks
// that run while the service is being destroyed already find it expired.
SubtitleVM::SubtitleVM() : self_(std::make_shared<SubtitleVM*>(this)) {
  subtitleService.gcidLookup =
      [weak = std::weak_ptr<SubtitleVM*>(self_)](URLOpenFrom from) -> std::optional<QString> {
    auto self = weak.lock();
    return self ? (*self)->gcid(from) : std::nullopt;
  };
}

SubtitleVM::~SubtitleVM() = default;

void SubtitleVM::loadSubtitles() {
  SubtitleService::subtitleListLoaded = false;
  // The old list is cleared before the media is checked, so with nothing open the list stays empty
  // and unloaded, and `updateIndexBlock` does not run.
  subtitles.accept({});
  const auto& current = SubtitleEnvironment::shared().currentFileKind;
  const std::optional<jv::bridge::FileKind> kind = current ? current() : std::nullopt;
  if (!kind) return;
  auto gathering = std::make_shared<Gathering>();
  std::weak_ptr<SubtitleVM*> weak = self_;
  // Each of the three asynchronous lists must answer exactly once, even when empty, or the merge
  // never happens. The shared gathering belongs to one load, so overlapping loads do not mix their
  // results.
  auto finish = [weak, gathering] {
    if (--gathering->pending > 0) return;
    auto self = weak.lock();
    if (!self) return;
    SubtitleVM& vm = **self;
    std::vector<Subtitle> merged{Subtitle::close()};
    merged.insert(merged.end(), gathering->builtIn.begin(), gathering->builtIn.end());
    // Online records with source 1 stand in for embedded tracks only when there are none. Source 0
    // goes to the end of the list, and records with any other source are left out.
    if (gathering->builtIn.empty()) {
      for (const Subtitle& s : gathering->online) {
        if (s.onlineRecord()->source == 1) merged.push_back(s);
      }
    }
    merged.insert(merged.end(), gathering->local.begin(), gathering->local.end());
    merged.insert(merged.end(), gathering->cloud.begin(), gathering->cloud.end());
    for (const Subtitle& s : gathering->online) {
      if (s.onlineRecord()->source == 0) merged.push_back(s);
    }
    vm.subtitles.accept(merged);
    if (vm.updateIndexBlock) vm.updateIndexBlock();
    // Set after `updateIndexBlock`, so code run by that block can tell its own selection from one
    // made on a finished list.
    SubtitleService::subtitleListLoaded = true;
  };
  // The engine answers at once; the other three answer from the event loop
  // (or at once when they have nothing to ask).
  gathering->builtIn = subtitleService.builtInSubtitles();
  // Must start after the embedded list is stored: if all three answer at once, the merge runs
  // inside the last of these calls.
  subtitleService.localSubtitles(kind, [gathering, finish](std::vector<Subtitle> list) {
    gathering->local = std::move(list);
    finish();
  });
  subtitleService.cloudSubtitles(kind, [gathering, finish](std::vector<Subtitle> list) {
    gathering->cloud = std::move(list);
    finish();
  });
  subtitleService.getOnlineSubtitles(kind, [gathering, finish](std::vector<Subtitle> list) {
    gathering->online = std::move(list);
    finish();
  });
}

qsizetype SubtitleVM::addLocalSubtitle(const QString& path) {
  std::vector<Subtitle> list = subtitles.value();
  // Neither existence nor duplicates are checked, so adding one path twice gives two entries.
  // Subscribers of `choseLastIndex` find the new entry at the end of the list.
  list.push_back(Subtitle::plugIn(StringExtension::pathFileName(path), path));
  subtitles.accept(list);
  choseLastIndex.onNext(list);
  return static_cast<qsizetype>(list.size());
}

void SubtitleVM::apply(const Subtitle& subtitle, std::function<void(bool)> completion) {
  if (const auto* b = std::get_if<Subtitle::BuiltIn>(&subtitle.value)) {
    const bool ok = setConfig(kSelectBuiltInSubtitle, QString::number(b->index)) >= 0;
    completion(ok);
    subtitleService.applySubtitleTimestamp = nowSeconds();
    recordAppliedSubtitle(subtitle);
    return;
  }
  if (const auto* p = std::get_if<Subtitle::PlugIn>(&subtitle.value)) {
    const bool ok = setConfig(kLoadSubtitleFile, p->path) >= 0;
    completion(ok);
    subtitleService.applySubtitleTimestamp = nowSeconds();
    recordAppliedSubtitle(subtitle);
    return;
  }
  std::weak_ptr<SubtitleVM*> weak = self_;
  if (const auto* c = std::get_if<Subtitle::Cloud>(&subtitle.value)) {
    const auto& drivespan = SubtitleEnvironment::shared().drivespan;
    std::shared_ptr<jv::bridge::Drivespan> bridge = drivespan ? drivespan() : nullptr;
    // With no drive bridge, as with a failed entity request below, nothing is recorded; the fields
    // keep describing the earlier subtitle.
    if (!bridge) return completion(false);
    bridge->getFileEntity(
        c->id.toStdString(),
        [weak, subtitle, completion](jv::bridge::Result<jv::bridge::DriveFileEntity> r) {
          // The answer is handled on the main queue, because the model may be checked and used
          // only there.
          jv::MainQueue::shared().async([weak, subtitle, completion, r] {
            auto self = weak.lock();
            if (!self) return;
            if (!r.ok()) return completion(false);
            const auto& entity = r.value();
            const auto& cloud = subtitle.as<Subtitle::Cloud>();
            // The file is saved in a subfolder named by the entity's hash, else its id:
            // "HASH1/c.srt" or "E2/c.srt". With neither, the name becomes "/c.srt".
            const QString saveName =
                QString::fromStdString(entity.hash ? *entity.hash : entity.id.value_or("")) +
                QLatin1Char('/') + cloud.name;
            const QString address = QString::fromStdString(entity.web_content_link.value_or(""));
            const QString contentId = QString::fromStdString(entity.hash.value_or(""));
            (*self)->subtitleService.fetchOnlineSubtitle(
                cloud.id, saveName, address,
                [weak, subtitle, completion, contentId](std::optional<QString> path) {
                  auto self = weak.lock();
                  if (!self) return;  // a cloud fetch does nothing once the model is gone
                  (*self)->afterFetch(subtitle, path, contentId, completion);
                });
          });
        });
    return;
  }
  if (const auto* o = std::get_if<Subtitle::Online>(&subtitle.value)) {
    const QString contentId = o->record.gcid;
    // The media's gcid is the cache key and the record's gcid the subfolder, so records that share
    // a file name do not overwrite each other.
    subtitleService.fetchOnlineSubtitle(
        o->mediaGCID, o->record.gcid + QLatin1Char('/') + o->name, o->record.url,
        [weak, subtitle, completion, contentId](std::optional<QString> path) {
          auto self = weak.lock();
          if (self) return (*self)->afterFetch(subtitle, path, contentId, completion);
          // The model is gone: the subtitle is still handed to the engine,
          // only the record step is left out.
          if (!path) return completion(false);
          const bool ok = setConfig(kLoadSubtitleFile, *path) >= 0;
          if (ok) SubtitleService::storeGCID(contentId, *path);
          completion(ok);
        });
    return;
  }
  // close: turning subtitles off on screen is the tab's business.
}

void SubtitleVM::afterFetch(const Subtitle& subtitle, const std::optional<QString>& path,
                            const QString& contentId, const std::function<void(bool)>& completion) {
  // A failed fetch reports false and records nothing, whereas a file that was fetched but refused
  // by the engine is still recorded.
  if (!path) return completion(false);
  const bool ok = setConfig(kLoadSubtitleFile, *path) >= 0;
  if (ok) SubtitleService::storeGCID(contentId, *path);
  completion(ok);
  subtitleService.applySubtitleTimestamp = nowSeconds();
  recordAppliedSubtitle(subtitle);
}

void SubtitleVM::recordAppliedSubtitle(const Subtitle& subtitle) {
  SubtitleService& s = subtitleService;
  s.fileGCID = gcid(PlayInfo::urlFrom);
  const auto& duration = SubtitleEnvironment::shared().durationMs;
  // Integer division drops the part below a second: 61789 ms becomes 61000.
  s.fileDuration = (duration ? duration() : 0) / 1000 * 1000;
  s.fileName = PlayInfo::fileName;
  s.subtitleName = subtitle.is<Subtitle::Close>()
                       ? LocalizableManager::string(QStringLiteral("subtitle_close_title"))
                       : subtitle.name();
  if (const auto* b = std::get_if<Subtitle::BuiltIn>(&subtitle.value)) {
    // The index is looked up by name in the engine's present list instead of being taken from the
    // entry. The first match counts, and "0" is used when no track has that name.
    const std::vector<Subtitle> tracks = s.builtInSubtitles();
    QString index = QStringLiteral("0");
    for (size_t i = 0; i < tracks.size(); ++i) {
      if (tracks[i].name() == b->name) {
        index = QString::number(i);
        break;
      }
    }
    s.builtInIndex = index;
  } else if (const auto* p = std::get_if<Subtitle::PlugIn>(&subtitle.value)) {
    s.builtInIndex = QStringLiteral("-1");
    // A gcid already stored on the file is used at once; the upload's answer replaces it when it
    // arrives.
    if (auto attribute = SubtitleService::readFileExtendAttribute(p->path);
        attribute && attribute->gcid) {
      s.subGCID = attribute->gcid;
    }
    std::weak_ptr<SubtitleVM*> weak = self_;
    s.uploadSubtitlePath(p->path, [weak](std::optional<QString> id) {
      if (auto self = weak.lock()) (*self)->subtitleService.subGCID = id;
    });
  } else if (const auto* c = std::get_if<Subtitle::Cloud>(&subtitle.value)) {
    s.builtInIndex = QString();
    s.subGCID = c->fileHash;
  } else if (const auto* o = std::get_if<Subtitle::Online>(&subtitle.value)) {
    s.builtInIndex = QString();
    s.subGCID = o->record.gcid;
  }
}

std::optional<QString> SubtitleVM::gcid(URLOpenFrom from) {
  switch (from) {
    case URLOpenFrom::local: {
      if (!PlayInfo::filePath) return std::nullopt;
      // Only a gcid already stored on the file is returned. Otherwise the calculation is started
      // and this call answers nothing, so the caller is not held up by hashing the file.
      if (auto attribute = SubtitleService::readFileExtendAttribute(*PlayInfo::filePath);
          attribute && attribute->gcid) {
        return attribute->gcid;
      }
      // Computed for later lookups; this one answers nothing.
      SubtitleService::calculateAndStoreGCID(*PlayInfo::filePath, [](std::optional<QString>) {});
      return std::nullopt;
    }
    case URLOpenFrom::onlineSite:
      return std::nullopt;
    case URLOpenFrom::playWhileDownloading:
    case URLOpenFrom::cloudFile:
      if (PlayInfo::gcid.isEmpty()) return std::nullopt;
      return PlayInfo::gcid;
  }
  return std::nullopt;
}

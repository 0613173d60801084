// The player's download service: it owns the player's one engine facade
// and starts the engine once, when a cloud play first asks for it (a local
// play needs none of its threads or buffers); it holds the subscriptions that
// live as long as the service, and the refresh of cloud links.
//
// subscribeVodObservers() wires two moments to the host's link exchange:
//   - right after the engine has opened a cloud media (didOpen true), the
//     engine gets the link's current access token;
//   - when the engine asks for a fresh link (refreshVideoControlURL,
//     throttled to one request per 5 seconds, latest kept), the engine gets
//     the link's URL and then its token.
// The ids of the media (PlayInfo::fileId and mediaId) are read when the
// request is made; a request is made only for cloud media (both ids set).
// The answer is applied on the main thread and only while that same media
// is still the one being played: an answer that arrives after another media
// has been opened is dropped.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Corvekit/DownloadManager.h"

#include "platform/reactive/Reactive.h"
#include "platform/reactive/Scheduler.h"

class OrbPlayerManager;
class CloudFileActionService;

class DownloadService {
 public:
  static DownloadService& shared();
  DownloadService();

  // Starts the engine with the player's storage folder, once per process:
  // a second call, also after a failed first one, does nothing. The outcome
  // goes to the log only.
  // `finished`, if given, runs once the set-up has ended, whatever its
  // outcome (on the engine's queue, or at once when it could not begin).
  void setup(const QString& path, std::function<void()> finished = {});
  // Keeps the storage folder for the engine, started by ensureSetUp.
  void setupOnFirstUse(const QString& path);
  // Starts the engine with the folder setupOnFirstUse kept, unless it has
  // started, and returns when its set-up has ended: a play task asked for
  // right after finds the engine running.
  void ensureSetUp();
  // The engine's set-up for the storage folder.
  static corvekit::DLSetupContext setupContext(const QString& path);

  bool didSetup = false;
  std::shared_ptr<corvekit::DownloadManager> downloadManager;

  // Subscriptions put here live as long as the service.
  jv::rx::DisposeBag disposeBag;

  // The open subscription first, the refresh subscription second, over the
  // shared player core, link service and the main thread.
  std::vector<jv::rx::Disposable> subscribeVodObservers();
  static std::vector<jv::rx::Disposable> subscribeVodObservers(OrbPlayerManager& manager,
                                                               CloudFileActionService& links,
                                                               jv::rx::Scheduler& scheduler);

 private:
  std::shared_ptr<corvekit::DownloadDelegate> delegate_;
  std::optional<QString> storagePath_;
};

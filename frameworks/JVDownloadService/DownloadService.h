// The player's download service. So far it holds the subscriptions that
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
#include <vector>

#include "platform/reactive/Reactive.h"
#include "platform/reactive/Scheduler.h"

class OrbPlayerManager;
class CloudFileActionService;

class DownloadService {
 public:
  static DownloadService& shared();

  // Remembers the player's application-support folder, where the download
  // engine keeps its tasks. The engine itself is not linked into the player
  // yet, so nothing is started.
  void setup(const QString& applicationSupportPath);
  QString supportPath() const { return supportPath_; }

  // Subscriptions put here live as long as the service.
  jv::rx::DisposeBag disposeBag;

  // The open subscription first, the refresh subscription second, over the
  // shared player core, link service and the main thread.
  std::vector<jv::rx::Disposable> subscribeVodObservers();
  static std::vector<jv::rx::Disposable> subscribeVodObservers(OrbPlayerManager& manager,
                                                               CloudFileActionService& links,
                                                               jv::rx::Scheduler& scheduler);

 private:
  QString supportPath_;
};

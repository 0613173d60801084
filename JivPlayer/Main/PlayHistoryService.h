// Keeps the main window's playlist strip in step with what the host asks
// the player to play.
//
// Every play request of the host goes to `reloadPlaylist` once it has been
// posted to the main window. Each request is compared with the one before:
// it lies in the same folder when both folder ids (a cloud file's
// parent_id; a local file has none) are equal, two absent ids counting as
// equal. Once the requests have settled for 0.5 s, only the last one is
// acted on, on the main thread:
//   - without a strip, nothing;
//   - same folder and a strip that lists something: select it;
//   - the playing file is not a cloud file with an id: select it;
//   - otherwise fetch the host's play list for the playing file. A failed
//     fetch writes "error = <error>" to standard output, an empty answer
//     changes nothing; otherwise the strip is laid out again and lists the
//     answer, with the playing file selected. The answer is applied on the
//     main thread, and only while no newer request has come in since: a
//     slow answer never replaces a newer folder's list.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "Main/HostBridge.h"
#include "Main/HostTypes.h"
#include "Main/PlayHistoryStrip.h"
#include "platform/reactive/Reactive.h"
#include "platform/reactive/Scheduler.h"

class PlayHistoryService {
 public:
  static constexpr qint64 kSettleMs = 500;

  // What the service reaches outside itself; the defaults are the player's.
  struct Environment {
    std::function<PlayHistoryStrip*()> strip;                  // the main window's strip, or none
    std::function<std::optional<FileKind>()> currentFileKind;  // the playing file
    std::function<std::shared_ptr<HostBridge>()> host;
    std::function<void(const QString& line)> printLine;  // standard output
    jv::rx::Scheduler* scheduler = nullptr;              // the main thread's timers
  };
  static Environment defaultEnvironment();

  static PlayHistoryService& shared();
  // Tests: replaces the shared instance (none: the next shared() builds one).
  static void resetShared(std::unique_ptr<PlayHistoryService> replacement = nullptr);

  explicit PlayHistoryService(Environment environment);
  ~PlayHistoryService();
  PlayHistoryService(const PlayHistoryService&) = delete;
  PlayHistoryService& operator=(const PlayHistoryService&) = delete;

  // One value per host play request, on the main thread.
  jv::rx::PublishSubject<FileKind> reloadPlaylist;
  jv::rx::DisposeBag cancelBag;

 private:
  struct Request {
    FileKind kind;
    bool sameFolder = false;
    quint64 number = 0;  // how many requests had come in with this one
  };
  void run(const Request& request);
  void applyPlaylist(quint64 number, const std::optional<std::vector<DriveFileEntity>>& files,
                     const QString& error);

  Environment env_;
  jv::rx::PublishSubject<Request> scanned_;
  // The scan's state: the kind before, starting as the local kind "".
  FileKind last_ = LocalFile{};
  quint64 requests_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

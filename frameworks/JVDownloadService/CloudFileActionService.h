// Asking the host drive client for the current links of a cloud file.
//
// getFileInfo() posts the distributed notification "GETFILEINFO" with the
// object "com.jivcloud.jivplayer.VorlObserverObject" and {"fileId": id}; the
// host answers with "RESPONSE-GETFILEINFO", same object, {"fileId": id,
// "info": the JSON text of the file's entity}. The pending completion of the
// id is called at most once, on the main thread that delivers the answer; a
// newer request for the same id replaces it, and a request whose answer
// never comes stays pending. All bookkeeping happens on the main thread.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "platform/DistributedNotificationCenter.h"

class CloudFileActionService {
 public:
  static constexpr const char* kObserverObject = "com.jivcloud.jivplayer.VorlObserverObject";
  static constexpr const char* kRequestName = "GETFILEINFO";
  static constexpr const char* kResponseName = "RESPONSE-GETFILEINFO";
  static constexpr const char* kFailed = "get file info Failed";

  struct FileLink {
    QString url;
    QString token;
  };
  struct Medias {
    std::optional<QString> media_id;
    std::optional<QString> media_name;
    std::optional<FileLink> link;
  };
  struct FileEntity {
    std::optional<QList<Medias>> medias;
  };
  struct GetFileError {
    QString message;
  };
  using Result = std::variant<FileEntity, GetFileError>;
  using Completion = std::function<void(const Result& result)>;

  // The exchange over the session bus's distributed notification centre,
  // made on first use.
  static CloudFileActionService& shared();
  // Installs `service` as the shared one; nullptr restores the default.
  static void setShared(std::unique_ptr<CloudFileActionService> service);

  // Speaks with the host over `center`, observing the answers for as long
  // as the service lives.
  explicit CloudFileActionService(jv::DistributedNotificationCenter& center);
  virtual ~CloudFileActionService();
  CloudFileActionService(const CloudFileActionService&) = delete;
  CloudFileActionService& operator=(const CloudFileActionService&) = delete;

  virtual void getFileInfo(const QString& fileId, Completion completion);
  // The observer of the answers; not for other callers.
  void responseGetFileInfo(const jv::Notification& notification);

  // The "info" text of an answer as an entity: a JSON object whose optional
  // "medias" is an array of objects with an optional text "media_id" and
  // "media_name" and an optional "link" object with the texts "url" and
  // "token"; other keys are ignored. None when the text does not fit.
  static std::optional<FileEntity> decodeFileEntity(const QByteArray& utf8);

 protected:
  // For stand-ins that answer requests themselves: no host, no observer.
  CloudFileActionService() = default;

 private:
  jv::DistributedNotificationCenter* center_ = nullptr;
  jv::DistributedNotificationCenter::Token token_ = 0;
  QHash<QString, Completion> responseHandlers_;
};

// Asking the host for the current links of a cloud file.
//
// getFileInfo() calls its completion exactly once, with the file's medias
// or with an error, on whatever thread the answer arrives.
//
// The exchange itself (the GETFILEINFO / RESPONSE-GETFILEINFO notices with
// the host) belongs to the download service's set-up; until a service that
// speaks it is installed with setShared(), every request is answered with
// an error at once.
#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class CloudFileActionService {
 public:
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

  static CloudFileActionService& shared();
  // Installs `service` as the shared one; nullptr restores the default.
  static void setShared(std::unique_ptr<CloudFileActionService> service);

  virtual ~CloudFileActionService() = default;
  virtual void getFileInfo(const QString& fileId, Completion completion);
};

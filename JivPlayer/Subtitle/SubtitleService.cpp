/*
 * Gathers the subtitles a media file can use (tracks inside it, files beside it, cloud drive
 * files, online matches), and votes for, closes, uploads and downloads online ones. Service calls
 * build their request in `serviceRequest` and hand the answer to a callback; a failure arrives
 * there as `nullopt` or an empty list and is mostly explained in the log alone. What comes from
 * the player is read through `SubtitleEnvironment::shared()`. An online search needs the media's
 * gcid first, which `gcidSure` looks up or computes. `closeSubtitle` depends on the gcid that an
 * earlier `voteSubtitle` stored.
 */
#include "Subtitle/SubtitleService.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>
#include <QTemporaryFile>
#include <QTimer>
#include <QUrl>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "JVBasicService/FileType.h"
#include "JVBasicService/GCID.h"
#include "JVBasicService/StringExtension.h"
#include "JVLogger/GlobalLoggers.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "JVPlayerCore/PlayCommand.h"
#include "JVPlayerCore/PlayerCore.h"
#include "JVPublic/Common.h"
#include "JVPublic/Preference.h"
#include "Subtitle/SubtitleHttp.h"
#include "platform/DispatchQueue.h"
#include "platform/MachineIdentity.h"
#include "platform/MainQueue.h"

namespace {

// Each message names its operation, as the rest of the player's log does.
void log(Logger::Level level, const QString& message, const char* function) {
  const Logger& general = logger();
  // Filtered here because the handler is called directly, with the category and the operation name
  // filled in by hand.
  if (level < general.handler().logLevel()) return;
  general.handler().log(level, message, nullptr, QStringLiteral("Subtitle"),
                        QStringLiteral("Subtitle/SubtitleService.cpp"),
                        QString::fromLatin1(function), 0);
}

constexpr const char* kSearch = "searchSubtitle(with:_:_:completed:)";
constexpr const char* kVote = "voteSubtitle(_:)";
constexpr const char* kClose = "closeSubtitle(_:)";
constexpr const char* kUpload = "uploadSubtitlePath(_:completed:)";
constexpr const char* kFetchOnline = "fetchOnlineSubtitle(with:name:url:compeltion:)";
constexpr const char* kFetch = "fetchSubtitle(_:saveName:compeltion:)";
constexpr const char* kCache = "cacheSubtitle(url:)";

// A request to the service: the endpoint with `path`, the header set, and
// `query` (already in the endpoint's form). None when the endpoint setting
// is no https origin.
std::optional<QNetworkRequest> serviceRequest(const QString& path, const QString& query,
                                              QString* error, bool jsonBody = true) {
  const QString base = Preference::ud()
                           .string(QString::fromLatin1(SubtitleService::kEndpointKey))
                           .value_or(QString::fromLatin1(SubtitleService::kDefaultEndpoint));
  // Strict mode rejects a malformed endpoint setting where the tolerant mode would try to repair
  // it.
  QUrl url(base, QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
    *error = QStringLiteral("the subtitle service endpoint is not an https URL");
    return std::nullopt;
  }
  // The endpoint may carry a path of its own. Its trailing slashes go, as `path` begins with one:
  // "/api/" and "/oracle/vote" join to "/api/oracle/vote".
  QString basePath = url.path();
  while (basePath.endsWith(QLatin1Char('/'))) basePath.chop(1);
  url.setPath(basePath + path);
  if (!query.isEmpty()) url.setQuery(query, QUrl::StrictMode);
  QNetworkRequest request(url);
  const auto& headers = BaseServer::headers();
  for (auto it = headers.begin(); it != headers.end(); ++it) {
    // A multipart body needs its own content type with the boundary in it, so the JSON one from
    // the shared headers is left out for uploads.
    if (!jsonBody && it.key() == QLatin1String("Content-Type")) continue;
    request.setRawHeader(it.key().toUtf8(), it.value().toUtf8());
  }
  return request;
}

// Fails a request that never left, from the event loop like any answer.
void failLater(subtitle_http::Done done, const QString& error) {
  // Running `done` on a later turn keeps the order the same for callers whether or not the request
  // could be built: the sending function has returned before its callback runs.
  QTimer::singleShot(0, [done = std::move(done), error] {
    subtitle_http::Answer answer;
    answer.error = error;
    done(answer);
  });
}

// For reports nobody waits on: the answer is logged and dropped. A transport that worked counts as
// success whatever the HTTP status, which is why the status is in the message.
void sendJson(const QString& path, const QJsonObject& body, const char* function,
              const char* what) {
  QString error;
  auto request = serviceRequest(path, QString(), &error);
  auto done = [function, what](const subtitle_http::Answer& answer) {
    if (answer.transportOk) {
      log(Logger::Level::trace,
          QStringLiteral("%1 Subtitle success: %2").arg(what).arg(answer.status), function);
    } else {
      log(Logger::Level::error, QStringLiteral("%1 Subtitle error: %2").arg(what, answer.error),
          function);
    }
  };
  if (!request) return failLater(done, error);
  subtitle_http::send(*request, "POST", QJsonDocument(body).toJson(QJsonDocument::Compact), done);
}

double nowSeconds() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

// A folder key or save name that could lead outside its folder.
bool leavesFolder(const QString& folderKey, const QString& saveName) {
  // The key must be a single folder name, while a save name may hold subfolders: "sub/ep1.srt"
  // passes and "sub/../../x.srt" does not. Whole pieces are compared, so a name such as "a..b.srt"
  // is allowed.
  if (folderKey.contains(QLatin1Char('/'))) return true;
  if (folderKey == QLatin1String("..")) return true;
  for (const QString& piece : saveName.split(QLatin1Char('/'))) {
    if (piece == QLatin1String("..")) return true;
  }
  return false;
}

bool isFile(const QString& path) { return QFileInfo(path).isFile(); }

// Logs show where a file came from, never its query or user information.
QString loggable(const QUrl& url) {
  return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

// One queue for the process, made on first use, on which the gcid calculations are started.
jv::DispatchQueue& hashingQueue() {
  static jv::SerialQueue queue(QStringLiteral("com.jivplayer.subtitle.gcid"));
  return queue;
}

// Splits the player's ';' separated track list. Pieces beginning with '/' are left out and use up
// no number: "chs;/a.srt;eng" gives "chs" with 0 and "eng" with 1.
std::vector<Subtitle> parseBuiltIn(const QString& list) {
  std::vector<Subtitle> out;
  qint64 number = 0;
  for (const QString& piece : list.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    if (piece.startsWith(QLatin1Char('/'))) continue;
    out.push_back(Subtitle::builtIn(piece, number++));
  }
  return out;
}

}  // namespace

// ---- Environment -----------------------------------------------------------

SubtitleEnvironment SubtitleEnvironment::standard() {
  // The player is looked up inside the lambdas, on each call, so building the environment does not
  // touch it.
  SubtitleEnvironment e;
  e.builtInSubtitleList = [] {
    return OrbPlayerManager::shard().player().getPlay(PlayCommand::Getter::Case::builtInSubtitle);
  };
  e.setConfig = [](qint64 id, const QString& value) {
    return OrbPlayerManager::shard().orbPlayerSetConfig(id, value);
  };
  e.durationMs = [] { return OrbPlayerManager::shard().orbPlayerGetDuration(); };
  // The standard environment knows no current file and no cloud drive. With the null bridge,
  // `cloudSubtitles` answers with an empty list until another environment is installed.
  e.currentFileKind = [] { return std::optional<jv::bridge::FileKind>(); };
  e.drivespan = [] { return std::shared_ptr<jv::bridge::Drivespan>(); };
  return e;
}

SubtitleEnvironment& SubtitleEnvironment::shared() {
  static SubtitleEnvironment environment = standard();
  return environment;
}

// Replaces the whole environment, so members left unset in the new one become empty functions.
// There is no lock: it must not overlap with a reader on another thread.
void SubtitleEnvironment::install(SubtitleEnvironment environment) {
  shared() = std::move(environment);
}

const QMap<QString, QString>& BaseServer::headers() {
  // Filled on the first request and kept for the life of the process; a client id stored after
  // that is not picked up. An unset client id is sent as an empty value.
  static const QMap<QString, QString> headers = [] {
    Common& common = Common::shared();
    QMap<QString, QString> h;
    h.insert(QStringLiteral("X-Client-Version-Code"), common.getBuildVersion());
    h.insert(QStringLiteral("X-Device-Id"), common.getDeviceId());
    h.insert(QStringLiteral("X-Guid"), common.getDeviceId());
    h.insert(QStringLiteral("X-Peer-Id"), common.getPeerId());
    h.insert(QStringLiteral("Version-Code"), common.getBuildVersion());
    h.insert(QStringLiteral("X-Client-id"),
             Preference::string(Preference::Key::clientId).value_or(QString()));
    h.insert(QStringLiteral("Version-Name"), common.getAppVersion());
    h.insert(QStringLiteral("platform"), common.getOSName());
    h.insert(QStringLiteral("Device-Model"), jv::MachineIdentity::shared().model());
    h.insert(QStringLiteral("App-Type"), QStringLiteral("zarUR_EZErodar"));
    h.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    return h;
  }();
  return headers;
}

// ---- The online service ----------------------------------------------------

namespace {

// The search keeps no state of the service, so a search that outlives the
// service object still completes.
void search(const QString& gcid, const QString& name, qint64 durationMs,
            std::function<void(std::optional<SubtitleService::Records>)> completed) {
  // The values are percent-encoded one by one, so that a name cannot break the query apart: "A&B
  // 1" goes out as "A%26B%201".
  const QString query =
      QStringLiteral("gcid=") + QString::fromLatin1(QUrl::toPercentEncoding(gcid)) +
      QStringLiteral("&name=") + QString::fromLatin1(QUrl::toPercentEncoding(name)) +
      QStringLiteral("&duration=") + QString::number(durationMs);
  QString error;
  auto request = serviceRequest(QStringLiteral("/oracle/subtitle"), query, &error);
  // `nullopt` means that the search failed, an empty list that it found nothing. The HTTP status
  // is logged but decides nothing; a body that decodes is used.
  auto done = [completed = std::move(completed)](const subtitle_http::Answer& answer) {
    if (!answer.transportOk) {
      log(Logger::Level::error, QStringLiteral("search Subtitle error: ") + answer.error, kSearch);
      return completed(std::nullopt);
    }
    log(Logger::Level::trace, QStringLiteral("search Subtitle success: %1").arg(answer.status),
        kSearch);
    QString why;
    auto decoded = SubtitleResponse::decodeSearch(answer.body, &why);
    if (!decoded) {
      log(Logger::Level::error, QStringLiteral("search Subtitle decode error: ") + why, kSearch);
      return completed(std::nullopt);
    }
    completed(std::move(decoded->data));
  };
  if (!request) return failLater(done, error);
  subtitle_http::send(*request, "GET", QByteArray(), done);
}

}  // namespace

void SubtitleService::searchSubtitle(const QString& gcid, const QString& name, qint64 durationMs,
                                     std::function<void(std::optional<Records>)> completed) {
  search(gcid, name, durationMs, std::move(completed));
}

void SubtitleService::voteSubtitle(const Subtitle& subtitle) {
  // Votes are sent once the subtitle list is loaded and the media's gcid is known, and for online
  // subtitles alone; anything else returns silently.
  if (!subtitleListLoaded || !fileGCID) return;
  const auto* online = std::get_if<Subtitle::Online>(&subtitle.value);
  if (!online || !fileName) return;
  // Remembered for `closeSubtitle`, and set after the checks, so that a vote which is not sent
  // leaves the previous value alone.
  lastFileGCID = fileGCID;
  QJsonObject body;
  body.insert(QStringLiteral("m_gcid"), *fileGCID);
  body.insert(QStringLiteral("m_name"), *fileName);
  body.insert(QStringLiteral("s_gcid"), online->record.gcid);
  body.insert(QStringLiteral("s_name"), online->name);
  body.insert(QStringLiteral("s_ext"), online->name);
  // The time since the subtitle was applied, in milliseconds: applied at 100.0 s and voted for at
  // 102.5 s gives 2500.
  body.insert(QStringLiteral("use_duration"),
              static_cast<qint64>((nowSeconds() - applySubtitleTimestamp) * 1000));
  body.insert(QStringLiteral("m_duration"), fileDuration);
  sendJson(QStringLiteral("/oracle/vote"), body, kVote, "vote");
}

void SubtitleService::closeSubtitle(const Subtitle& subtitle) {
  // Without an earlier vote there is nothing to close. The gcid sent is the one from that vote,
  // which stays right even if `fileGCID` has changed to another file since.
  if (!subtitleListLoaded || !lastFileGCID) return;
  const auto* record = subtitle.onlineRecord();
  if (!record) return;
  QJsonObject body;
  body.insert(QStringLiteral("m_gcid"), *lastFileGCID);
  body.insert(QStringLiteral("s_gcid"), record->gcid);
  sendJson(QStringLiteral("/oracle/close"), body, kClose, "close");
}

void SubtitleService::uploadSubtitlePath(const QString& path, PathCompletion completed) {
  const QString name = StringExtension::pathFileName(path);
  const QString ext = StringExtension::fileExtension(path);
  // Holds the path by value and nothing of the service object, so an upload may finish after that
  // is gone.
  auto done = [path, completed = std::move(completed)](const subtitle_http::Answer& answer) {
    if (!answer.transportOk) {
      log(Logger::Level::error, QStringLiteral("upload Subtitle error: ") + answer.error, kUpload);
      return completed(std::nullopt);
    }
    log(Logger::Level::trace, QStringLiteral("upload Subtitle success: %1").arg(answer.status),
        kUpload);
    QString why;
    auto decoded = SubtitleResponse::decodeUpload(answer.body, &why);
    if (!decoded) {
      log(Logger::Level::error, QStringLiteral("upload Subtitle decode error: ") + why, kUpload);
      return completed(std::nullopt);
    }
    // The gcid the service assigned is stored with the local file before the caller hears of it,
    // so it can be read back from the path by then.
    storeGCID(decoded->data.gcid, path);
    completed(decoded->data.gcid);
  };
  QString error;
  auto request = serviceRequest(QStringLiteral("/oracle/subtitle"), QString(), &error, false);
  if (!request) return failLater(done, error);
  auto* file = new QFile(path);
  if (!file->open(QIODevice::ReadOnly)) {
    // The reason has to be copied before the file object that owns it is deleted.
    const QString why = file->errorString();
    delete file;
    return failLater(done, why);
  }
  auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
  // The file name goes out as UTF-8; a quote would end the parameter early.
  QByteArray fileName = name.toUtf8();
  // A carriage return or line feed would end the header line, so these are escaped along with the
  // quote: `a"b.srt` is sent as `a%22b.srt`.
  fileName.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
  QHttpPart filePart;
  filePart.setRawHeader("Content-Disposition",
                        "form-data; name=\"subtitle\"; filename=\"" + fileName + "\"");
  filePart.setRawHeader("Content-Type", QMimeDatabase().mimeTypeForFile(path).name().toUtf8());
  filePart.setBodyDevice(file);
  // `setBodyDevice` does not take ownership, and the device must stay open until the body has been
  // sent. As a child of the multipart the file lives exactly as long as that does.
  file->setParent(multipart);
  multipart->append(filePart);
  QHttpPart extPart;
  extPart.setRawHeader("Content-Disposition", "form-data; name=\"ext\"");
  extPart.setBody(ext.toUtf8());
  multipart->append(extPart);
  QHttpPart namePart;
  namePart.setRawHeader("Content-Disposition", "form-data; name=\"name\"");
  namePart.setBody(name.toUtf8());
  multipart->append(namePart);
  subtitle_http::sendMultipart(*request, multipart, done);
}

// ---- The cache -------------------------------------------------------------

QString SubtitleService::subtitleCacheRoot() {
  return Common::shared().applicationSupportPath() + QStringLiteral("/JivPlayer/SubtitleCache");
}

// One folder per key. The key is joined as it is, so it has to be checked before it gets here;
// `fetchOnlineSubtitle` does so with `leavesFolder`.
QString SubtitleService::subtitleCachePath(const QString& folderKey) {
  return subtitleCacheRoot() + QStringLiteral("/subtitles_v1/") + folderKey;
}

std::optional<QString> SubtitleService::cachedSubtitlePath(const QString& folderKey,
                                                           const QString& saveName) {
  const QString path = subtitleCachePath(folderKey) + QLatin1Char('/') + saveName;
  // Only a regular file, or a link to one, is a hit; a folder of that name is not.
  if (isFile(path)) return path;
  return std::nullopt;
}

// The entry point that checks the names and looks in the cache before any download. On a refused
// name or a cache hit `completion` runs before this returns, so callers must be ready for both
// orders.
void SubtitleService::fetchOnlineSubtitle(const QString& folderKey, const QString& saveName,
                                          const QString& url, PathCompletion completion) {
  if (leavesFolder(folderKey, saveName)) return completion(std::nullopt);
  if (auto cached = cachedSubtitlePath(folderKey, saveName)) {
    log(Logger::Level::trace,
        QStringLiteral("will download subtitle already exist in path: ") + *cached, kFetchOnline);
    return completion(cached);
  }
  fetchSubtitle(url, saveName, folderKey, std::move(completion));
}

// Downloads into the cache and completes with the final path, or with `nullopt` on any failure. It
// expects a folder key and save name that cannot leave the cache folder, since it joins them
// unchecked.
void SubtitleService::fetchSubtitle(const QString& address, const QString& saveName,
                                    const QString& folderKey, PathCompletion completion) {
  const QString mediaFolder = subtitleCachePath(folderKey);
  const QString savePath = mediaFolder + QLatin1Char('/') + saveName;
  log(Logger::Level::trace, QStringLiteral("will download subtitle save to: ") + savePath, kFetch);
  const QUrl url(address, QUrl::StrictMode);
  // Only web addresses: a file: address would copy a local file into the
  // cache and hand it to the engine.
  const QString scheme = url.scheme().toLower();
  if (address.isEmpty() || !url.isValid() || url.host().isEmpty() ||
      (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
    return completion(std::nullopt);
  }
  // Looked up again, so that a direct call does not download a file which is already there.
  if (isFile(savePath)) return completion(savePath);
  // Has to come before the temporary file, which is created inside this folder.
  if (!QDir().mkpath(mediaFolder)) {
    log(Logger::Level::error,
        QStringLiteral("download subtitle save error: cannot create ") + mediaFolder, kCache);
    return completion(std::nullopt);
  }
  // The body goes to a temporary file beside its final place and is renamed
  // over the save path only once complete, so an error page or a cut
  // transfer never lands under the subtitle's name.
  auto temporary =
      std::make_shared<QTemporaryFile>(mediaFolder + QStringLiteral("/.subtitle-XXXXXX.part"));
  if (!temporary->open()) {
    log(Logger::Level::error,
        QStringLiteral("download subtitle save error: ") + temporary->errorString(), kCache);
    return completion(std::nullopt);
  }
  log(Logger::Level::trace, QStringLiteral("begin download subtitle from: ") + loggable(url),
      kFetch);
  // The callback's copy of `temporary` keeps the file object alive during the transfer; the raw
  // pointer handed over beside it is valid only for as long as that callback exists.
  subtitle_http::download(
      url, temporary.get(),
      [temporary, mediaFolder, savePath,
       completion = std::move(completion)](const subtitle_http::Answer& a) {
        // Stricter than the service calls: here the body is the subtitle itself, so a 404 with a
        // readable page is still a failure.
        if (!a.transportOk || a.status < 200 || a.status > 299) {
          log(Logger::Level::error,
              QStringLiteral("download subtitle failed: ") +
                  (a.transportOk ? QStringLiteral("HTTP %1").arg(a.status) : a.error),
              kFetch);
          // Removed now, not when the transfer's last reference goes.
          temporary->remove();
          return completion(std::nullopt);
        }
        log(Logger::Level::trace,
            QStringLiteral("download subtitle success: ") +
                QUrl::fromLocalFile(temporary->fileName()).toString(),
            kFetch);
        // Put in place: the destination folder is the save path's parent when
        // the name has an extension, else the save path itself (which then
        // cannot take the file).
        temporary->flush();
        // `flush` hands Qt's buffer to the system and `fsync` has it written to disk. Both come
        // before the rename, so that after a crash the final name does not stand for a file with
        // missing content.
        const bool synced = ::fsync(temporary->handle()) == 0;
        // A save name with a subfolder needs that folder too: for "sub/ep1.srt" this is "sub"
        // under the media folder, which the earlier `mkpath` did not create.
        const QString destination = StringExtension::fileExtension(savePath).isEmpty()
                                        ? savePath
                                        : QFileInfo(savePath).absolutePath();
        // Stays empty when every step worked. The steps form one `else if` chain, so the rename is
        // not tried after a failed sync or a folder that could not be made, and `errno` is read
        // right after the call that set it.
        QString failure;
        if (!synced) {
          failure = QString::fromLocal8Bit(std::strerror(errno));
        } else if (!QDir().mkpath(mediaFolder) || !QDir().mkpath(destination)) {
          failure = QStringLiteral("cannot create ") + destination;
        } else if (::rename(QFile::encodeName(temporary->fileName()).constData(),
                            QFile::encodeName(savePath).constData()) != 0) {
          failure = QString::fromLocal8Bit(std::strerror(errno));
        }
        if (!failure.isEmpty()) {
          log(Logger::Level::error, QStringLiteral("download subtitle save error: ") + failure,
              kCache);
          temporary->remove();
          return completion(std::nullopt);
        }
        // The temporary file object still goes by its old name and would try to remove it when
        // destroyed. This waits until the rename has succeeded, so that earlier exits still clean
        // up.
        temporary->setAutoRemove(false);
        log(Logger::Level::trace, QStringLiteral("move subtitle to save success!"), kCache);
        completion(savePath);
      });
}

std::optional<FileExtendAttribute> SubtitleService::readFileExtendAttribute(const QString& path) {
  return FileExtendAttribute::read(path);
}

void SubtitleService::storeGCID(const QString& gcid, const QString& path) {
  FileExtendAttribute::storeGCID(gcid, path);
}

// Hashes the file, stores the id with it and completes on the main queue, with `nullopt` when the
// hash failed or has no hex form.
void SubtitleService::calculateAndStoreGCID(const QString& path, PathCompletion completion) {
  (void)GCID::calculateGCID(path, hashingQueue(),
                            [path, completion = std::move(completion)](const GCID::Result& r) {
                              std::optional<QString> id;
                              if (r.ok()) {
                                if (auto hex = r.value().hex()) {
                                  // Lower case both in the stored value and in the one handed on,
                                  // so the two compare equal.
                                  id = hex->toLower();
                                  storeGCID(*id, path);
                                }
                              }
                              // The hash callback need not run on the main thread, so the
                              // completion is posted there. Storing comes first and is done by the
                              // time the caller hears of the id.
                              jv::MainQueue::shared().async([completion, id] { completion(id); });
                            });
}

// Takes the cheapest source first: an id already known for the way the file was opened, then
// hashing, which reads the file and is done for local ones alone. Other origins without a known id
// get `nullopt`. A known id completes before this returns, a computed one later.
void SubtitleService::gcidSure(PathCompletion completion) {
  if (gcidLookup) {
    // An empty id counts as unknown and falls through to hashing.
    if (auto known = gcidLookup(PlayInfo::urlFrom); known && !known->isEmpty())
      return completion(known);
  }
  if (PlayInfo::urlFrom == URLOpenFrom::local && PlayInfo::filePath) {
    return calculateAndStoreGCID(*PlayInfo::filePath, std::move(completion));
  }
  completion(std::nullopt);
}

// ---- The gatherings --------------------------------------------------------

std::vector<Subtitle> SubtitleService::builtInSubtitles() const {
  // An installed environment may leave this function unset; calling an empty `std::function` would
  // throw.
  const auto& list = SubtitleEnvironment::shared().builtInSubtitleList;
  return list ? parseBuiltIn(list()) : std::vector<Subtitle>{};
}

// Offers the subtitle files lying in the same folder as the media: for "/m/film.mkv" the folder
// "/m" is read, without its subfolders. File names are not compared with the media's. `done` runs
// before this returns, with an empty list for anything that is not a local file with a path.
void SubtitleService::localSubtitles(const std::optional<jv::bridge::FileKind>& kind,
                                     ListCompletion done) const {
  if (!kind || !kind->isLocal() || kind->asLocal().path.empty()) return done({});
  const QString path = QString::fromStdString(kind->asLocal().path);
  const QString folder = StringExtension::directory(path);
  QDir dir(folder);
  if (!dir.exists()) return done({});
  std::vector<Subtitle> out;
  // Unsorted, so the order of the result is the file system's; hidden files are included.
  const QStringList entries = dir.entryList(
      QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
  for (const QString& entry : entries) {
    if (!FileType::subtitleTypes().contains(StringExtension::fileExtension(entry))) continue;
    const QString full = folder + QLatin1Char('/') + entry;
    out.push_back(Subtitle::plugIn(StringExtension::urlFileName(full), full));
  }
  done(std::move(out));
}

// Asks the drive bridge for the subtitles belonging to a cloud file. A missing bridge and a failed
// request both end in an empty list, so a caller cannot tell them from "none found".
void SubtitleService::cloudSubtitles(const std::optional<jv::bridge::FileKind>& kind,
                                     ListCompletion done) const {
  if (!kind || !kind->isCloud()) return done({});
  const auto& drivespan = SubtitleEnvironment::shared().drivespan;
  std::shared_ptr<jv::bridge::Drivespan> bridge = drivespan ? drivespan() : nullptr;
  if (!bridge) return done({});
  const std::string fileId = kind->asCloud().file.id.value_or(std::string());
  bridge->getCloudSubtitles(
      fileId,
      [done = std::move(done)](jv::bridge::Result<std::vector<jv::bridge::DriveSubtitles>> r) {
        std::vector<Subtitle> out;
        if (r.ok()) {
          for (const auto& s : r.value()) {
            // Entries without a name, with an extension that is no subtitle type, or without an id
            // are skipped; a missing parent id or hash is replaced by empty text.
            if (!s.name || !FileType::subtitleTypes().contains(
                               StringExtension::fileExtension(QString::fromStdString(*s.name)))) {
              continue;
            }
            if (!s.id) continue;
            out.push_back(Subtitle::cloud(
                QString::fromStdString(*s.name), QString::fromStdString(s.parent_id.value_or("")),
                QString::fromStdString(*s.id), QString::fromStdString(s.file_hash.value_or(""))));
          }
        }
        // The bridge may answer on a thread of its own, so the list is handed over on the main
        // queue.
        jv::MainQueue::shared().async([done, out] { done(out); });
      });
}

// Finds the media's gcid, searches the service with it, then numbers and orders the records. Each
// failure on the way ends in `done` with an empty list.
void SubtitleService::getOnlineSubtitles(const std::optional<jv::bridge::FileKind>& kind,
                                         ListCompletion done) {
  // The drive already knows a cloud file's hash, which saves looking up or computing it. Left
  // empty for other kinds and for cloud files without a hash, which go through `gcidSure`.
  QString mediaGCID;
  if (kind && kind->isCloud())
    mediaGCID = QString::fromStdString(kind->asCloud().file.hash.value_or(""));
  auto withId = [done](std::optional<QString> id) {
    // Nothing can be matched without an id, so no request is sent.
    if (!id || id->isEmpty()) return done({});
    const QString gcid = *id;
    // Cut to whole seconds before the conversion to milliseconds: 61.9 s is sent as 61000.
    const qint64 duration = static_cast<qint64>(std::trunc(PlayInfo::duration)) * 1000;
    search(gcid, PlayInfo::fileName.value_or(QString()), duration,
           [gcid, done](std::optional<Records> records) {
             if (!records) return done({});
             qint64 counter = 0;
             std::vector<Subtitle> out;
             // Copied, because `idx` may be overwritten below.
             for (auto record : *records) {
               // Only records with source 1 are numbered, in the order received: sources 0, 1, 1
               // give the second and third record 0 and 1, while the first keeps the `idx` it came
               // with.
               if (record.source == 1) record.idx = counter++;
               out.push_back(Subtitle::online(record.name, gcid, record));
             }
             // Higher sources come first, so the media's own tracks stand ahead of matching files.
             // The sort is stable, which keeps the service's order within a source and the numbers
             // given above ascending. `onlineRecord()` may be dereferenced here since every
             // element was made by `Subtitle::online`.
             std::stable_sort(out.begin(), out.end(), [](const Subtitle& a, const Subtitle& b) {
               return a.onlineRecord()->source > b.onlineRecord()->source;
             });
             done(std::move(out));
           });
  };
  if (!mediaGCID.isEmpty()) return withId(mediaGCID);
  gcidSure(withId);
}

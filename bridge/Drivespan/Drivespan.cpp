/*
 * Carries calls both ways between the player and the host drive client. Outgoing requests and
 * events become JSON parameters and go through the XPCService that client() makes on first use;
 * incoming ones reach performAction, which picks a handler by action name and answers in text.
 * Playing a file first collects what it needs from the host through chained completions, then
 * calls the delegate from a background task. Callbacks that outlive a call hold the facade weakly
 * and lock it again when they run, so waiting work does not keep it alive. mutex_ guards delegate_
 * and client_.
 */
#include "bridge/Drivespan/Drivespan.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "bridge/Drivespan/LaunchURL.h"
#include "bridge/Drivespan/ZubrekMac.h"

namespace jv::bridge {
namespace {

Json::Value fileIdParams(const std::string& fileId) {
  Json::Value params(Json::objectValue);
  params["fileId"] = fileId;
  return params;
}

// The enum's number is what travels: PlayerEventType::open goes out as {"type":1}, so renumbering
// an enumerator changes the protocol.
Json::Value typeParams(int type) {
  Json::Value params(Json::objectValue);
  params["type"] = type;
  return params;
}

// A missing key and a value of another type both give empty text: {"fileId":5} yields "", not "5".
std::string textParam(const Json::Value& params, const char* key) {
  const Json::Value& v = params[key];
  return v.isString() ? v.asString() : std::string();
}

constexpr const char* kNotSupport = "Not Support";

std::string resultText(bool value) { return value ? R"({"result":true})" : R"({"result":false})"; }

}  // namespace

// The NUL test matters because the C calls below stop at the first NUL and would check a shorter
// path than the one handed on. Callers pass on the path as given; the resolved form serves only
// this check.
bool isPlayableLocalFile(const std::string& path) {
  // A URL ("http://…", "file://…") never starts with "/".
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return false;
  char resolved[PATH_MAX];
  // Fails when a component is missing or links form a loop, so a dangling link counts as not
  // playable.
  if (!::realpath(path.c_str(), resolved)) return false;
  struct stat st;
  return ::stat(resolved, &st) == 0 && S_ISREG(st.st_mode);
}

bool isExplainableLocalPath(const std::string& path) {
  if (isPlayableLocalFile(path)) return true;
  // Repeated here because a false answer above does not say which test failed.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return false;
  struct stat st;
  // ENOENT means the name is missing; ENOTDIR means a parent is not a folder, as in "/a.mp4/b"
  // where a.mp4 is a file. Other errors, such as a folder that may not be searched, give false.
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  return S_ISDIR(st.st_mode);
}

Drivespan::Drivespan(std::weak_ptr<DrivespanDelegate> delegate, DrivespanEnvironment environment)
    : env_(std::move(environment)), delegate_(std::move(delegate)) {
  env_.channel = withDefaults(std::move(env_.channel));
  // The pointer is borrowed and from here on never null. The centre must outlive the facade, whose
  // destructor calls it.
  if (!env_.notifications) env_.notifications = &DistributedNotificationCenter::defaultCenter();
}

// The observer is added here and not in the constructor because its callback needs a weak pointer,
// which exists only once a shared_ptr owns the object.
std::shared_ptr<Drivespan> Drivespan::create(std::weak_ptr<DrivespanDelegate> delegate,
                                             DrivespanEnvironment environment) {
  std::shared_ptr<Drivespan> facade(new Drivespan(std::move(delegate), std::move(environment)));
  // A strong capture would let the centre keep the facade alive, and the destructor that removes
  // the observer would not run.
  std::weak_ptr<Drivespan> weak = facade;
  facade->observation_ = facade->env_.notifications->addObserver(
      QString::fromStdString(ZubrekMac::serviceStartedName()),
      QString::fromLatin1(ZubrekMac::serviceId), [weak](const Notification& notification) {
        if (auto self = weak.lock()) self->connectToService(notification);
      });
  return facade;
}

Drivespan::~Drivespan() { env_.notifications->removeObserver(observation_); }

std::shared_ptr<XPCService> Drivespan::client() {
  std::lock_guard<std::mutex> guard(mutex_);
  // The service gets a weak pointer back to the facade, so the two do not own each other. Creation
  // stays under the lock so that concurrent first callers get the same object.
  if (!client_) client_ = std::make_shared<XPCService>(weak_from_this(), env_.channel);
  return client_;
}

// Null once the application has let its delegate go. The strong pointer keeps the delegate alive
// during the caller's call, which happens after the mutex is released, so a delegate may call
// setDelegate from inside it.
std::shared_ptr<DrivespanDelegate> Drivespan::delegate() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return delegate_.lock();
}

void Drivespan::setDelegate(std::weak_ptr<DrivespanDelegate> delegate) {
  std::lock_guard<std::mutex> guard(mutex_);
  delegate_ = std::move(delegate);
}

// ---- Requests.

void Drivespan::getGlobalConfig(Completion<DriveGlobalConfig> completion) {
  // Requests without arguments send an empty object. The decoder passed along turns the reply text
  // into the record, and its failure reaches the same completion as a connection error.
  client()->driveAction(CalleeAction::getGlobalConfig, Json::Value(Json::objectValue),
                        &decodeRecord<DriveGlobalConfig>, std::move(completion));
}

void Drivespan::getUserInfo(Completion<DriveUserInfo> completion) {
  client()->driveAction(CalleeAction::getUserInfo, Json::Value(Json::objectValue),
                        &decodeRecord<DriveUserInfo>, std::move(completion));
}

void Drivespan::getDriveAppInfo(Completion<DriveAppInfo> completion) {
  client()->driveAction(CalleeAction::getDriveAppInfo, Json::Value(Json::objectValue),
                        &decodeRecord<DriveAppInfo>, std::move(completion));
}

void Drivespan::getFileEntity(const std::string& fileId, Completion<DriveFileEntity> completion) {
  client()->driveAction(CalleeAction::getFileEntity, fileIdParams(fileId),
                        &decodeRecord<DriveFileEntity>, std::move(completion));
}

void Drivespan::getPlaylist(const std::string& fileId,
                            Completion<std::vector<DriveFileEntity>> completion) {
  // The list decoder wants a JSON array: a reply of {} is a decoding error, not an empty playlist.
  client()->driveAction(CalleeAction::getPlaylist, fileIdParams(fileId),
                        &decodeRecordList<DriveFileEntity>, std::move(completion));
}

void Drivespan::getCloudSubtitles(const std::string& fileId,
                                  Completion<std::vector<DriveSubtitles>> completion) {
  client()->driveAction(CalleeAction::getCloudSubtitles, fileIdParams(fileId),
                        &decodeRecordList<DriveSubtitles>, std::move(completion));
}

void Drivespan::getPlayRecord(const std::string& fileId, Completion<DrivePlayRecord> completion) {
  client()->driveAction(CalleeAction::getPlayRecord, fileIdParams(fileId),
                        &decodeRecord<DrivePlayRecord>, std::move(completion));
}

// ---- Events.

void Drivespan::reportPlayRecord(const DrivePlayRecord& record) {
  client()->driveEvent(CalleeAction::reportPlayRecord, record.encode());
}

void Drivespan::reportNimbraInfo(const DriveNimbraInfo& info) {
  client()->driveEvent(CalleeAction::reportNimbraInfo, info.encode());
}

void Drivespan::changeResolution(const DriveResolutionInfo& info) {
  client()->driveEvent(CalleeAction::changeResolution, info.encode());
}

void Drivespan::onPlayerEvent(PlayerEventType type, std::function<void()> settled) {
  client()->driveEvent(CalleeAction::onPlayerEvent, typeParams(static_cast<int>(type)),
                       std::move(settled));
}

void Drivespan::onPlayerState(PlayerStateType type) {
  client()->driveEvent(CalleeAction::onPlayerState, typeParams(static_cast<int>(type)));
}

void Drivespan::connectToService(const Notification& notification) {
  const QVariant service = notification.userInfo.value(QStringLiteral("service"));
  // The type is tested before the text because toString() would also turn a number into text. A
  // notice without the entry gives an invalid QVariant and stops here too.
  if (service.typeId() != QMetaType::QString) return;
  if (service.toString() != QLatin1String(ZubrekMac::serviceId)) return;
  std::weak_ptr<Drivespan> weak = weak_from_this();
  env_.channel.runInBackground([weak] {
    if (auto self = weak.lock()) self->getDriveAppInfo([](Result<DriveAppInfo>) {});
  });
}

// ---- The host's actions.

void Drivespan::performAction(const std::string& target, const std::string& action,
                              const Json::Value& params, Completion<std::string> completion) {
  const auto which = callerActionFrom(action);
  // "Not Support" is a successful reply carrying that text, not an error, so the caller has to
  // compare the text.
  if (target != "player" || !which) return completion(std::string(kNotSupport));
  // Only a decided true or false becomes reply text; an error from the host passes through as an
  // error.
  auto answerBool = [completion](Result<bool> r) {
    if (!r.ok()) return completion(r.error());
    completion(resultText(r.value()));
  };
  switch (*which) {
    case CallerAction::playCloudFile:
      // An absent resId arrives in playCloudFile as an optional holding empty text, not as
      // nullopt.
      return playCloudFile(textParam(params, "fileId"), textParam(params, "resId"), answerBool);
    case CallerAction::playLocalFile:
      return playLocalFile(textParam(params, "path"), answerBool);
    case CallerAction::getPlayerAppInfo: {
      // Checked first because getPlayerAppInfo() gives a default record without a delegate, which
      // would look like a real answer.
      if (!delegate()) return completion(std::string(kNotSupport));
      const auto text = writeJson(getPlayerAppInfo().encode());
      return completion(text.value_or(std::string()));
    }
    // The two notices run on the calling thread and are answered after the delegate returns. They
    // get the same empty reply when there is no delegate.
    case CallerAction::playClose:
      playClose();
      return completion(std::string());
    case CallerAction::onDriveEvent:
      onDriveEvent(driveEventTypeOf(params), params);
      return completion(std::string());
  }
}

// A task that runs calls exactly one of job and orElse, so a completion shared between them is
// answered once. The delegate is looked up when the task runs, not when it is queued: one set in
// between is used, and one that has gone leads to orElse.
void Drivespan::withDelegateInBackground(std::function<void(DrivespanDelegate&)> job,
                                         std::function<void()> orElse) {
  std::weak_ptr<Drivespan> weak = weak_from_this();
  env_.channel.runInBackground([weak, job, orElse] {
    auto self = weak.lock();
    auto delegate = self ? self->delegate() : nullptr;
    if (!delegate) return orElse();
    job(*delegate);
  });
}

void Drivespan::playCloudFile(const std::string& fileId, std::optional<std::string> resId,
                              Completion<bool> completion) {
  // The entity and the play record are asked for at once; the user after
  // both have answered.
  struct Gathering {
    std::mutex mutex;
    // Counts the arrived() calls still due and must match the number of requests sent below.
    // Starting at 2 keeps a very early first answer from finishing the gathering before the second
    // request is sent.
    int outstanding = 2;
    std::optional<Result<DriveFileEntity>> entity;
    std::optional<Result<DrivePlayRecord>> record;
  };
  // Shared because the answers can come on other threads after this function has returned.
  auto gathering = std::make_shared<Gathering>();
  std::weak_ptr<Drivespan> weak = weak_from_this();
  auto bothDone = [weak, gathering, resId, completion] {
    auto self = weak.lock();
    if (!self) return completion(XPCError::driveNotReachable);
    // Both slots are filled by now, and nothing writes them again, so they are read without the
    // mutex. If both requests failed, the entity's error is the one reported.
    if (!gathering->entity->ok()) return completion(gathering->entity->error());
    if (!gathering->record->ok()) return completion(gathering->record->error());
    self->getUserInfo([weak, gathering, resId, completion](Result<DriveUserInfo> user) {
      if (!user.ok()) return completion(user.error());
      auto self = weak.lock();
      if (!self) return completion(XPCError::driveNotReachable);
      const auto& seconds = gathering->record->value().play_seconds;
      // Presence is tested, not the value: a record at 0 seconds gives 0, and one without
      // play_seconds gives -1 for unknown.
      const double position = seconds ? *seconds : -1;
      FileKind kind = FileKind::cloud(gathering->entity->value(), resId);
      self->withDelegateInBackground(
          [kind, position, user, completion](DrivespanDelegate& d) {
            completion(d.playFile(kind, position, false, user.value()));
          },
          [completion] { completion(false); });
    });
  };
  auto arrived = [gathering, bothDone] {
    bool last;
    {
      std::lock_guard<std::mutex> guard(gathering->mutex);
      // The first answer takes the count from 2 to 1 and the second from 1 to 0, so just one of
      // them sees last as true, even when they race. bothDone runs after the lock is released,
      // since it starts further requests and may call the completion.
      last = --gathering->outstanding == 0;
    }
    if (last) bothDone();
  };
  getFileEntity(fileId, [gathering, arrived](Result<DriveFileEntity> r) {
    {
      // The result is stored before arrived() counts it. The scope must end first, because
      // arrived() locks the same non-recursive mutex.
      std::lock_guard<std::mutex> guard(gathering->mutex);
      gathering->entity = std::move(r);
    }
    arrived();
  });
  getPlayRecord(fileId, [gathering, arrived](Result<DrivePlayRecord> r) {
    {
      std::lock_guard<std::mutex> guard(gathering->mutex);
      gathering->record = std::move(r);
    }
    arrived();
  });
}

// Unlike playLaunchedLocalFile, this needs the host's user: if that request fails, its error is
// the answer and nothing is played.
void Drivespan::playLocalFile(const std::string& path, Completion<bool> completion) {
  // Any program can send a launch URL: only a real local file goes on.
  if (!isPlayableLocalFile(path)) return completion(false);
  std::weak_ptr<Drivespan> weak = weak_from_this();
  getUserInfo([weak, path, completion](Result<DriveUserInfo> user) {
    if (!user.ok()) return completion(user.error());
    auto self = weak.lock();
    if (!self) return completion(XPCError::driveNotReachable);
    self->withDelegateInBackground(
        [path, user, completion](DrivespanDelegate& d) {
          completion(d.playFile(FileKind::local(path), -1, false, user.value()));
        },
        [completion] { completion(false); });
  });
}

PlayerAppInfo Drivespan::getPlayerAppInfo() {
  auto d = delegate();
  return d ? d->getPlayerAppInfo() : PlayerAppInfo();
}

void Drivespan::playClose() {
  if (auto d = delegate()) d->playClose();
}

void Drivespan::onDriveEvent(DriveEventType type, const Json::Value& params) {
  if (auto d = delegate()) d->onDriveEvent(type, params);
}

void Drivespan::resolveFile(const std::string& url) {
  auto request = parseLaunchURL(url);
  if (!request) return;
  if (request->kind == LaunchRequest::Kind::cloud) {
    // Nobody waits for a launch URL's outcome, so errors and refusals are dropped.
    playCloudFile(request->fileId, request->resId, [](Result<bool>) {});
  } else {
    playLaunchedLocalFile(request->path);
  }
}

void Drivespan::playLaunchedLocalFile(const std::string& path) {
  // Wider than the check in playLocalFile: a missing file or a folder passes, so the delegate gets
  // paths that cannot be played.
  if (!isExplainableLocalPath(path)) return;
  std::weak_ptr<Drivespan> weak = weak_from_this();
  getUserInfo([weak, path](Result<DriveUserInfo> user) {
    auto self = weak.lock();
    if (!self) return;
    // A local file needs no host: without an answer it plays with no user.
    const DriveUserInfo info = user.ok() ? user.value() : DriveUserInfo{};
    self->withDelegateInBackground(
        [path, info](DrivespanDelegate& d) { d.playFile(FileKind::local(path), -1, false, info); },
        [] {});
  });
}

}  // namespace jv::bridge

/*
 * Runs one play task on a video controller: open() creates the controller and trades the link for
 * a URL to play, sync() passes on what the player does, and finish() reports and destroys. handle_
 * is the shared state, set from a successful create until finish(), and the calls do nothing
 * without it. open() refuses an incomplete function table, so the later calls use its pointers
 * unchecked. Messages travel the other way, through onMessage() to post_.
 */
#include "platform/orbplayer/OrbCloudPlay.h"

#include <dlfcn.h>

#include <QByteArray>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <cmath>
#include <limits>

#include "platform/orbplayer/OrbPlayerMacDelegate.h"

namespace {

// Looks the name up among the libraries the process has loaded. A missing one leaves the slot
// null, which complete() detects.
template <typename Fn>
void resolve(Fn& slot, const char* name) {
  slot = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

bool OrbVideoControlCalls::complete() const {
  return setMsgCallback && setAccelerateToken && launchPlayTask2 && freePlayURL && changeUrl &&
         synPlayFilePos && syncSurplusPlayableCacheTime && synPlayState && setAvgBitrate &&
         synPlaySpeed && setReportStat;
}

OrbVideoControlCalls OrbVideoControlCalls::fromProcess() {
  OrbVideoControlCalls calls;
  resolve(calls.setMsgCallback, "QJ_SetMsgCallback");
  resolve(calls.setAccelerateToken, "QJ_SetAccelerateToken");
  resolve(calls.launchPlayTask2, "QJ_LaunchPlayTask2");
  resolve(calls.freePlayURL, "QJ_FreePlayURL");
  resolve(calls.changeUrl, "QJ_ChangeUrl");
  resolve(calls.synPlayFilePos, "QJ_SynPlayFilePos");
  resolve(calls.syncSurplusPlayableCacheTime, "QJ_SyncSurplusPlayableCacheTime");
  resolve(calls.synPlayState, "QJ_SynPlayState");
  resolve(calls.setAvgBitrate, "QJ_SetAvgBitrate");
  resolve(calls.synPlaySpeed, "QJ_SynPlaySpeed");
  resolve(calls.setReportStat, "QJ_SetReportStat");
  return calls;
}

OrbCloudPlay::OrbCloudPlay(std::shared_ptr<OrbPlayerMacVideoControlDelegate> control,
                           OrbVideoControlCalls calls, Post post)
    : control_(std::move(control)), calls_(calls), post_(std::move(post)) {}

// Covers an owner that never called finish(); after one, handle_ is null and this does nothing.
OrbCloudPlay::~OrbCloudPlay() { finish({}); }

std::optional<OrbAccelerateToken> OrbCloudPlay::splitToken(const QString& text) {
  const QStringList parts = text.split(QStringLiteral(";;"));
  if (parts.size() != 3 || parts[0].isEmpty()) return std::nullopt;
  bool kindOk = false;
  bool taskOk = false;
  const uint kind = parts[1].toUInt(&kindOk);
  // An empty third part is allowed and means task 0, but its separator must be there: "tok;;0;;"
  // splits, "tok;;3" does not.
  const qulonglong task = parts[2].isEmpty() ? 0 : parts[2].toULongLong(&taskOk);
  if (!kindOk || (!parts[2].isEmpty() && !taskOk)) return std::nullopt;
  return OrbAccelerateToken{parts[0].toStdString(), kind, task};
}

QString OrbCloudPlay::playRequestUrl(const QString& link) {
  const QByteArray u =
      link.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  QString out = QStringLiteral("http://127.0.0.1/play?u=") + QString::fromLatin1(u);
  const QUrl url(link);
  const QUrlQuery query(url);
  if (query.hasQueryItem(QStringLiteral("g"))) {
    // The value stays percent-encoded, so an escaped "&" in it cannot start another parameter.
    out += QStringLiteral("&g=") + query.queryItemValue(QStringLiteral("g"), QUrl::FullyEncoded);
  }
  return out;
}

// Flags can hold together, so the order of the tests ranks them: seeking while paused is 2, not
// 10.
uint32_t OrbCloudPlay::stateFor(const OrbPlaySample& s) {
  if (!s.loaded) return 1;
  if (s.seeking) return 2;
  if (s.pausedForCache) return 3;
  if (s.paused) return 10;
  return 5;
}

QString OrbCloudPlay::open(const QString& link, const QString& token, const QString& cacheFolder) {
  if (handle_ != nullptr || !control_ || !calls_.complete()) return {};
  handle_ = control_->videoCtrlCreate();
  if (handle_ == nullptr) return {};
  // Installed before the launch, so that messages the launch causes have a receiver.
  calls_.setMsgCallback(handle_, &OrbCloudPlay::onMessage, this);
  if (const auto t = splitToken(token)) {
    // The task goes before the kind here, the reverse of their order in the text.
    calls_.setAccelerateToken(handle_, t->token.c_str(), t->appTaskId, t->kind);
  }
  const QByteArray request = playRequestUrl(link).toUtf8();
  const QByteArray folder = cacheFolder.toUtf8();
  // A null or empty answer leaves handle_ set; the controller then lives until finish().
  char* answer = calls_.launchPlayTask2(handle_, request.constData(), folder.constData(), "");
  QString local = answer != nullptr ? QString::fromUtf8(answer) : QString();
  // Freed by the library that allocated it, after the text has been copied into `local`.
  if (answer != nullptr) calls_.freePlayURL(answer);
  return local;
}

bool OrbCloudPlay::changeUrl(const QString& link) {
  if (handle_ == nullptr || link.isEmpty()) return false;
  return calls_.changeUrl(handle_, link.toUtf8().constData()) != 0;
}

void OrbCloudPlay::sync(const OrbPlaySample& s) {
  if (handle_ == nullptr) return;
  calls_.synPlayState(handle_, stateFor(s));
  if (s.speed) calls_.synPlaySpeed(handle_, static_cast<float>(*s.speed));
  if (s.cacheSeconds && std::isfinite(*s.cacheSeconds)) {
    // The int64_t maximum rounds up to 2^63 as a double, which no longer fits; half of it keeps
    // the cast in range.
    const double ms =
        std::clamp(*s.cacheSeconds * 1000.0, double(std::numeric_limits<int64_t>::min()),
                   double(std::numeric_limits<int64_t>::max()) / 2);
    calls_.syncSurplusPlayableCacheTime(handle_, static_cast<int64_t>(ms));
  }
  if (s.videoBitrate || s.audioBitrate) {
    // A rate that is unknown counts as 0. 800000 + 128000 bits/s over 8000 gives 116 kilobytes/s.
    const double bits = s.videoBitrate.value_or(0) + s.audioBitrate.value_or(0);
    const double kbytes = std::isfinite(bits) ? std::clamp(bits / 8000.0, 0.0, 4294967295.0) : 0.0;
    calls_.setAvgBitrate(handle_, static_cast<uint32_t>(kbytes));
  }
  if (s.streamPosition && *s.streamPosition >= 0) {
    calls_.synPlayFilePos(handle_, static_cast<uint64_t>(*s.streamPosition));
  }
}

void OrbCloudPlay::finish(const std::vector<std::pair<QString, QString>>& reportItems) {
  if (handle_ == nullptr) return;
  // Cleared first, so a second finish() or the destructor cannot destroy the controller twice.
  void* handle = std::exchange(handle_, nullptr);
  // Owns the UTF-8 bytes that `pairs` points into, so it must outlive the report call.
  std::vector<QByteArray> texts;
  texts.reserve(reportItems.size() * 2);
  for (const auto& item : reportItems) {
    texts.push_back(item.first.toUtf8());
    texts.push_back(item.second.toUtf8());
  }
  std::vector<const char*> pairs;
  pairs.reserve(texts.size());
  for (const QByteArray& text : texts) pairs.push_back(text.constData());
  // The count is of items, not pointers: two items make four pointers and a count of 2.
  calls_.setReportStat(handle, pairs.data(), static_cast<uint32_t>(reportItems.size()));
  // Waits for a message the call thread is delivering.
  control_->videoCtrlDestroy(handle);
}

// Runs on the controller's thread. Only the two numbers are copied out, so `msg` is not needed
// after the return.
void OrbCloudPlay::onMessage(void* context, OrbVideoCtrlMsg* msg) {
  auto* self = static_cast<OrbCloudPlay*>(context);
  if (self == nullptr || msg == nullptr || !self->post_) return;
  self->post_(static_cast<qint64>(msg->type), static_cast<qint64>(msg->value));
}

/*
 * Forwards the controller's engine calls to the OrbPlayerManager that shard() returns and hands
 * results back unchanged, keeping no playback state of its own. Most calls stop at the manager,
 * while the open error, the end check, the notice hold and the log folder reach through it to
 * orbplayer(). Refusing a URL is the exception, since OpenFailure decides that without the
 * manager.
 */
#include "Controller/PlayerEngine.h"

#include "JVPlayerCore/OrbPlayerManager.h"

namespace {
OrbPlayerManager& core() { return OrbPlayerManager::shard(); }
}  // namespace

void OrbPlayerEngine::setPlayerDelegate(const std::shared_ptr<orbPlayerStatusDelegate>& receiver) {
  core().setPlayerDelegate(receiver);
}
void OrbPlayerEngine::setView(QWidget* view) { core().orbPlayerSetView(view); }
int OrbPlayerEngine::open(const QString& url, bool usingVod) {
  return core().orbPlayerOpen(url, usingVod);
}
int OrbPlayerEngine::close() { return core().orbPlayerClose(); }
int OrbPlayerEngine::play() { return core().orbPlayerPlay(); }
int OrbPlayerEngine::pause() { return core().orbPlayerPause(); }
// The position is in milliseconds, unlike the seconds that the Touch Bar's clock() takes.
int OrbPlayerEngine::setPosition(qint64 positionMs, bool isPrecise) {
  return core().orbPlayerSetPosition(positionMs, isPrecise);
}
// Values travel as text: the controller sends mute as "1" or "0" and volume as a fraction, so
// slider value 50 becomes "0.500000".
int OrbPlayerEngine::setConfig(qint64 configId, const QString& value) {
  return core().orbPlayerSetConfig(configId, value);
}
QString OrbPlayerEngine::getConfig(qint64 configId) { return core().orbPlayerGetConfig(configId); }
qint64 OrbPlayerEngine::state() { return core().orbPlayerGetState(); }
qint64 OrbPlayerEngine::duration() { return core().orbPlayerGetDuration(); }
qint64 OrbPlayerEngine::position() { return core().orbPlayerGetPosition(); }
int OrbPlayerEngine::videoWidth() { return core().orbPlayerGetVideoWidth(); }
int OrbPlayerEngine::videoHeight() { return core().orbPlayerGetVideoHeight(); }
void OrbPlayerEngine::setLogLevel(int level) { core().orbPlayerSetLogLevel(level); }
int OrbPlayerEngine::logLevel() { return core().orbPlayerLogLevel(); }
void OrbPlayerEngine::removeAllFilter() { core().removeAllFilter(); }
void OrbPlayerEngine::delLogo(const QList<double>& fractions) { core().delLogo(fractions); }
void OrbPlayerEngine::removeFilter(int filterId) {
  // The cast does no range check, so filterId must already be a FILTER_ID value.
  core().removeFilter(static_cast<FILTER_ID>(filterId));
}
void OrbPlayerEngine::blurArea(const QList<double>& fractions, int radius) {
  core().blurArea(fractions, radius);
}
void OrbPlayerEngine::removeBlur() { core().removeBlur(); }
int OrbPlayerEngine::lastOpenError() { return core().orbplayer().lastOpenError(); }
bool OrbPlayerEngine::lastEndedUnplayedUnseekable() {
  return core().orbplayer().lastEndedUnplayedUnseekable();
}
// Judges the URL alone and opens nothing. open() does not consult it, so a caller that wants the
// refusal has to ask first.
std::optional<OpenFailure> OrbPlayerEngine::refuseOpen(const QString& url) {
  return OpenFailure::beforeOpen(url);
}
bool OrbPlayerEngine::isLiveStream() { return core().orbPlayerIsLiveStream(); }
void OrbPlayerEngine::holdNotices(bool held) { core().orbplayer().holdNotices(held); }
void OrbPlayerEngine::setLogFolder(const QString& folder) { core().orbplayer().setlogDir(folder); }

/*
 * Picks, verifies and loads plug-in bundles, then carries calls both ways between them and the
 * player. Loading runs from names to paths (chooseBundlePaths), to a shared object, to a table of
 * entry points kept in plugIns_, and the player's calls look that table up each time. In the other
 * direction plug-ins call the C functions of the host table, which reach the shared manager, the
 * theme or the player's common lists. The buffer and Vorl state combine the loaded set, the main
 * window's media source and the last progress.
 */
#include "Main/BundleManager.h"

#include <dlfcn.h>
#include <openssl/evp.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

#include "JVPlayInfo/PlayInfo.h"
#include "JVPlayerCore/OrbPlayerManager.h"
#include "JVPublic/Common.h"
#include "JVTheme/ThemeColorManager.h"
#include "Main/DataStaticManager.h"
#include "Main/MainController.h"
#include "Main/WindowLevelRule.h"
#include "Main/PluginVersion.h"
#include "ShellSettings.h"
#include "platform/BuildInfo.h"
#include "platform/SharedInstance.h"

namespace {

jv::SharedInstance<BundleManager>& instance() {
  // The manager observes the notification centre until it is destroyed, so
  // the centre is made first and outlives it at exit.
  static jv::NotificationCenter& center = jv::NotificationCenter::defaultCenter();
  (void)center;
  static jv::SharedInstance<BundleManager> shared(
      [] { return std::make_unique<BundleManager>(BundleManager::defaultServices()); });
  return shared;
}

const QString kVorl = QStringLiteral("Vorl.plugin");

// "/x/Vorl.plugin" gives "/x/Vorl.plugin/Vorl.so". The last seven characters are cut without a
// look at them, so the folder name has to end in ".plugin"; isBundleName sees to that for the
// paths chosen here.
QString soPathOf(const QString& bundlePath) {
  const QString name = QFileInfo(bundlePath).fileName();
  return bundlePath + QLatin1Char('/') + name.chopped(QStringLiteral(".plugin").size()) +
         QStringLiteral(".so");
}

// Null text, broken JSON and JSON that is not an object all come out as an empty map, so the
// receiver falls back on its defaults.
QVariantMap parseObject(const char* json) {
  if (!json) return {};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json));
  return doc.isObject() ? doc.object().toVariantMap() : QVariantMap();
}

// Texts handed to plug-ins stay valid until the next call of the same service.
const char* keep(QByteArray& slot, const QStringList& list) {
  slot = QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact);
  return slot.constData();
}

// QColor::rgba() packs the channels as 0xAARRGGBB, so opaque red is 0xffff0000.
uint32_t argb(const QColor& c) { return c.rgba(); }

// The host's services as C functions over the shared manager.
JVPluginHost makeHostTable() {
  // Entries not set below stay null. The lambdas capture nothing, which is what lets them become
  // plain C function pointers. Those that need the manager ask for shared() when they are called,
  // so a table already handed out follows a resetShared().
  JVPluginHost h{};
  h.abiVersion = JV_PLUGIN_ABI_VERSION;
  h.window = [] { return static_cast<void*>(BundleManager::shared().window()); };
  h.isPlay = [] { return int(BundleManager::shared().isPlay()); };
  h.getFilmContainterView = [] {
    return static_cast<void*>(BundleManager::shared().getFilmContainterView());
  };
  h.getThemeTextColor = [] {
    return argb(ThemeColorManager::shard().getColorById(static_cast<EnumUiObject>(11),
                                                        EnumShowState::normal));
  };
  h.getThemeViewColor = [] {
    return argb(ThemeColorManager::shard().getColorById(static_cast<EnumUiObject>(40),
                                                        EnumShowState::normal));
  };
  h.getAppTheme = [] { return int64_t(BundleManager::shared().getAppTheme()); };
  h.getIsVorl = [] { return int(BundleManager::shared().getIsVorl()); };
  h.isVorlPluginLoad = [] { return int(BundleManager::shared().isVorlPluginLoad()); };
  h.getIsBufferState = [] { return int(BundleManager::shared().getIsBufferState()); };
  h.dataStatic = [](const char* json) { BundleManager::shared().dataStatic(parseObject(json)); };
  h.setVorlDataStatic = [](const char* json, int flag) {
    BundleManager::shared().setVorlDataStatic(parseObject(json), flag != 0);
  };
  h.close = [] { BundleManager::shared().close(); };
  h.getVideoExtension = [] {
    // Each list service has a slot of its own, so asking for the audio extensions leaves the text
    // returned for the video ones intact.
    static QByteArray slot;
    return keep(slot, Common::supportVideoExtension());
  };
  h.getAudioExtension = [] {
    static QByteArray slot;
    return keep(slot, Common::supportAudioExtension());
  };
  h.getPlaylistExtension = [] {
    static QByteArray slot;
    return keep(slot, Common::supportPlaylistExtension());
  };
  h.setWindowLevel = [](void* window) {
    BundleManager::shared().setWindowLevel(static_cast<QWidget*>(window));
  };
  h.getClientLaunchSource = [] { return int64_t(BundleManager::shared().getClientLaunchSource()); };
  h.loadBundle = [](const char* json) {
    QStringList names;
    // Text that is null, invalid or no array gives no names. An element that is not a string turns
    // into an empty name, which chooseBundlePaths passes over.
    for (const QJsonValue& v : QJsonDocument::fromJson(QByteArray(json ? json : "")).array())
      names << v.toString();
    BundleManager::shared().loadBundle(names);
  };
  h.showPlugin = [](const char* name) {
    BundleManager::shared().showPlugin(QString::fromUtf8(name ? name : ""));
  };
  h.getTipsLabel = [](void** labels, int capacity) {
    const std::vector<QWidget*> fields = BundleManager::shared().getTipsLabel();
    // Writes no more than `capacity` entries but returns the full number of fields. A plug-in can
    // therefore ask with a null array first and size its own: with three fields and a capacity of
    // 2, two are written and 3 is returned.
    for (int i = 0; labels && i < capacity && i < static_cast<int>(fields.size()); ++i)
      labels[i] = fields[i];
    return static_cast<int>(fields.size());
  };
  return h;
}

QByteArray fromHex(const char* hex) { return QByteArray::fromHex(QByteArray(hex)); }

}  // namespace

BundleManager& BundleManager::shared() { return instance().get(); }

void BundleManager::resetShared(std::unique_ptr<BundleManager> replacement) {
  instance().reset(std::move(replacement));
}

const JVPluginHost* BundleManager::hostTable() {
  // Built once and kept for the life of the process, because plug-ins hold on to the pointer that
  // setHost gives them.
  static const JVPluginHost table = makeHostTable();
  return &table;
}

BundleManager::Services BundleManager::defaultServices() {
  Services s;
  s.builtInPlugInsPath = [] {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../PlugIns");
  };
  s.applicationSupportPath = [] { return Common::shared().applicationSupportPath(); };
  s.appShortVersion = [] { return jv::BuildInfo::shared().version; };
  // The build supplies the key as hex text. If it does not decode to 32 bytes, verifySignature
  // accepts no update copy at all.
  s.publicKey = [] { return fromHex(JV_PLUGIN_PUBLIC_KEY); };
  s.scheduler = &jv::rx::MainThreadScheduler::instance();
  s.engineState = [] { return OrbPlayerManager::shard().orbPlayerGetState(); };
  s.windowFrontChoice = [] { return WindowLevelRule::frontChoiceOfTheMenu(); };
  s.dataStatic = [](const QVariantMap& record) {
    DataStaticManager::shared().dataStatic_Track_Event(record);
  };
  s.closeEngine = [] { OrbPlayerManager::shard().orbPlayerClose(); };
  s.appVersion = [] { return Common::shared().getAppVersion(); };
  return s;
}

BundleManager::BundleManager(Services services) : services_(std::move(services)) {
  themeToken_ = jv::NotificationCenter::defaultCenter().addObserver(
      ThemeColorManager::themeChangedNotification, [this](const jv::Notification& n) {
        // A notice counts only if it carries the shared theme manager; one posted without an
        // object yields null here and is dropped.
        if (n.object.value<ThemeColorManager*>() != &ThemeColorManager::shard()) return;
        const qint64 theme = getAppTheme();
        // Vorl is told before Hollin, whatever order they were loaded in.
        for (const char* name : {"Vorl.plugin", "Hollin.plugin"}) {
          if (const JVPluginClass* p = plugin(name); p && p->changeTheme) p->changeTheme(theme);
        }
      });
}

// The observer's callback holds `this`, so it has to go before the manager does.
BundleManager::~BundleManager() {
  jv::NotificationCenter::defaultCenter().removeObserver(themeToken_);
}

// Null for a name that is not loaded. Callers test the table and then the entry they want, since a
// plug-in may leave entries null.
const JVPluginClass* BundleManager::plugin(const char* name) const {
  const auto it = plugIns_.find(QString::fromLatin1(name));
  return it == plugIns_.end() ? nullptr : it->second;
}

// ---- Versions, signatures, paths -----------------------------------------

QString BundleManager::versionText(const QString& bundlePath) {
  QFile file(bundlePath + QStringLiteral("/manifest.json"));
  // The lone "." is shorter than the five characters chooseBundlePaths asks of an update copy, so
  // a missing copy never gets as far as the signature check.
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral(".");
  return manifestVersionText(file.readAll());
}

QString BundleManager::manifestVersionText(const QByteArray& manifestJson) {
  const QJsonObject manifest = QJsonDocument::fromJson(manifestJson).object();
  const QString shortVersion =
      manifest.value(QStringLiteral("CFBundleShortVersionString")).toString();
  const QString build = manifest.value(QStringLiteral("CFBundleVersion")).toString();
  return shortVersion + QLatin1Char('.') + build;
}

// Two digests of 32 bytes make a message of 64 bytes. The order is part of the format: whoever
// signs must hash the manifest first, and swapping the two would invalidate existing signatures.
// If either file cannot be read there is no message.
std::optional<QByteArray> BundleManager::signedMessage(const QString& bundlePath) {
  QByteArray message;
  for (const QString& path :
       {bundlePath + QStringLiteral("/manifest.json"), soPathOf(bundlePath)}) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) return std::nullopt;
    message += hash.result();
  }
  return message;
}

bool BundleManager::verifySignature(const QString& bundlePath, const QByteArray& publicKey) {
  if (publicKey.size() != 32) return false;
  QFile sigFile(bundlePath + QStringLiteral("/signature.ed25519"));
  if (!sigFile.open(QIODevice::ReadOnly)) return false;
  // Asks for one byte more than a signature has, so a longer file shows up as 65 bytes and is
  // refused rather than cut to a fitting length.
  const QByteArray signature = sigFile.read(65);
  if (signature.size() != 64) return false;
  const std::optional<QByteArray> message = signedMessage(bundlePath);
  if (!message) return false;
  EVP_PKEY* key = EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(publicKey.constData()), 32);
  if (!key) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 does its own hashing, so no digest is named and the message goes in with a single
  // call. Comparing with 1 matters because OpenSSL also reports errors as 0 or negative values,
  // which must not count as success.
  bool ok = ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.constData()), 64,
                             reinterpret_cast<const unsigned char*>(message->constData()),
                             message->size()) == 1;
  // Accepts null, so a context that could not be allocated needs no branch of its own.
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(key);
  return ok;
}

namespace {

// A bundle's name as plug-ins pass it: "<Name>.plugin", one folder inside
// the plug-ins folder. Another text (a path, "..") could have the player
// load a shared object from anywhere.
bool isBundleName(const QString& name) {
  // The length test refuses a bare ".plugin", and "Vorl.plugin/" already fails on its ending. A
  // zero character is refused because it would end the path early once it is a C string.
  return name.size() > QStringLiteral(".plugin").size() &&
         name.endsWith(QStringLiteral(".plugin")) && !name.contains(QLatin1Char('/')) &&
         !name.contains(QChar(0)) && !name.startsWith(QLatin1Char('.'));
}

}  // namespace

// Gives at most one path per name, in the order of `names`. A name that is malformed or has no
// usable copy is left out, so the result can be shorter than the input.
QStringList BundleManager::chooseBundlePaths(const QStringList& names) const {
  // The short version names the update folder; without one the folder "2.0.0" is searched.
  const QString version = services_.appShortVersion().value_or(QStringLiteral("2.0.0"));
  QStringList paths;
  for (const QString& name : names) {
    if (!isBundleName(name)) continue;
    const QString builtIn = services_.builtInPlugInsPath() + QLatin1Char('/') + name;
    const QString update = services_.applicationSupportPath() + QStringLiteral("/PlugIns/") +
                           version + QLatin1Char('/') + name;
    const QString updateVersion = versionText(update);
    // The length is tested first, which spares reading and hashing the files when the manifest is
    // missing or its text is too short.
    const bool updateSigned =
        updateVersion.size() >= 5 && verifySignature(update, services_.publicKey());
    switch (PluginVersion::choose(versionText(builtIn), updateVersion, updateSigned)) {
      case PluginVersion::Choice::none:
        break;
      case PluginVersion::Choice::builtIn:
        paths << builtIn;
        break;
      case PluginVersion::Choice::update:
        paths << update;
        break;
    }
  }
  return paths;
}

// Works only on the paths chosen, so a name with no usable copy is not visited and keeps whatever
// table it had. Only a chosen copy that fails to load takes its name out.
void BundleManager::loadBundle(const QStringList& names) {
  for (const QString& path : chooseBundlePaths(names)) {
    const QString name = QFileInfo(path).fileName();
    if (!names.contains(name)) continue;
    const JVPluginClass* cls = nullptr;
    // RTLD_NOW resolves every symbol at once, so an object with a missing function fails here and
    // not in the middle of a later call. RTLD_LOCAL keeps one plug-in's symbols from serving
    // another. A path that is already loaded gives back the loaded code.
    if (void* handle =
            ::dlopen(QFile::encodeName(soPathOf(path)).constData(), RTLD_NOW | RTLD_LOCAL)) {
      auto principal = reinterpret_cast<JVPluginPrincipalClassFunction>(
          ::dlsym(handle, JV_PLUGIN_PRINCIPAL_CLASS_SYMBOL));
      if (principal) cls = principal();
      // The code stays loaded: the manager never unloads a bundle.
    }
    // Null when the object did not open, when it lacks the entry symbol, or when that function
    // returned null; all three are treated alike.
    if (cls) {
      principalClass_ = cls;
      // The host table goes in first so that initBundle can already use it. The name is entered
      // only afterwards, so during a first load a plug-in that asks isVorlPluginLoad from
      // initBundle still gets no.
      if (cls->setHost) cls->setHost(hostTable());
      if (cls->initBundle) cls->initBundle();
      plugIns_[name] = cls;
    } else {
      // Reflects the last path tried, so it is null after a failure even while other plug-ins are
      // loaded.
      principalClass_ = nullptr;
      plugIns_.erase(name);
    }
  }
}

// ---- The player's calls ------------------------------------------------------

void BundleManager::showPlugin(const QString& name) {
  const auto it = plugIns_.find(name);
  // Showing means running initBundle again, without setHost, so a plug-in's initBundle has to bear
  // repeated calls.
  if (it != plugIns_.end() && it->second->initBundle) it->second->initBundle();
}

void BundleManager::setBufferProgress(qint64 progress) {
  const JVPluginClass* vorl = plugin("Vorl.plugin");
  // Leaves before the progress is stored; otherwise a value with no plug-in behind it would stay
  // and count as buffering later.
  if (!vorl) return;
  if (vorl->bufferProgress) vorl->bufferProgress(progress);
  bufferProgress_ = progress;
  // A progress of 100 still counts as buffering for half a second, and then the view's own state
  // decides. A progress of 99 schedules nothing and holds until another call changes it.
  if (progress > 99) services_.scheduler->schedule(500, [this] { bufferProgress_ = -1; });
}

void BundleManager::setFileClose() {
  if (const JVPluginClass* p = plugin("Vorl.plugin"); p && p->fileClose) p->fileClose();
}

void BundleManager::setSearchKeyWord(const QString& first, const QString& second) {
  if (const JVPluginClass* p = plugin("Vorl.plugin"); p && p->searchKeyWord) {
    // The UTF-8 texts live only until the call returns, so a plug-in that wants to keep them must
    // copy them.
    p->searchKeyWord(first.toUtf8().constData(), second.toUtf8().constData());
  }
}

QByteArray BundleManager::statisticsJson() const {
  // QJsonObject writes its keys in sorted order, so the text reads playerVersion, subTaskId,
  // taskId.
  return QJsonDocument(QJsonObject{{"playerVersion", services_.appVersion()},
                                   {"taskId", PlayInfo::taskId},
                                   {"subTaskId", PlayInfo::subTaskId}})
      .toJson(QJsonDocument::Compact);
}

void BundleManager::getVorlDataStatic(bool flag) {
  if (!getIsVorl()) return;
  if (const JVPluginClass* p = plugin("Vorl.plugin"); p && p->sendDataStaticNotify) {
    p->sendDataStaticNotify(flag ? 1 : 0, statisticsJson().constData());
  }
}

void BundleManager::stopVorlPreOpen() {
  if (!getIsVorl()) return;
  if (const JVPluginClass* p = plugin("Vorl.plugin"); p && p->stopPreopen)
    p->stopPreopen(statisticsJson().constData());
}

void BundleManager::linkageDownload(const QString& objectJson) {
  if (const JVPluginClass* p = plugin("Tethra.plugin"); p && p->downloadClient) {
    p->downloadClient(objectJson.toUtf8().constData());
  }
}

void BundleManager::getFilmDatas() {
  if (const JVPluginClass* p = plugin("Quarvel.plugin"); p && p->requestFilm) p->requestFilm();
}

void BundleManager::dataStaticFilmShow() {
  if (const JVPluginClass* p = plugin("Quarvel.plugin"); p && p->dataCollection_filmShow)
    p->dataCollection_filmShow();
}

bool BundleManager::getIsBufferViewHidden() {
  const JVPluginClass* vorl = plugin("Vorl.plugin");
  // "Hidden" is also the answer when nobody can tell: other media, no Vorl, or a Vorl without this
  // entry.
  if (!getIsVorl() || !vorl || !vorl->isBufferViewHidden) return true;
  return vorl->isBufferViewHidden() != 0;
}

bool BundleManager::getIsBufferState() {
  if (!getIsVorl()) return false;
  // A stored progress wins over the view: until it is back at -1 the state is buffering even if
  // the view is hidden.
  if (bufferProgress_ != -1) return true;
  const JVPluginClass* vorl = plugin("Vorl.plugin");
  if (!vorl || !vorl->isBufferViewHidden) return false;
  return vorl->isBufferViewHidden() == 0;
}

// ---- Host services ---------------------------------------------------------

QWidget* BundleManager::window() const {
  MainWindowController* c = mainController();
  return c ? c->window() : nullptr;
}

bool BundleManager::isPlay() const {
  MainWindowController* c = mainController();
  return c && c->isPlaying();
}

std::vector<QWidget*> BundleManager::getTipsLabel() const {
  MainWindowController* c = mainController();
  return c ? c->tipsLabels() : std::vector<QWidget*>{};
}

QWidget* BundleManager::getFilmContainterView() const {
  MainWindowController* c = mainController();
  return c ? c->filmReviewContainerView() : nullptr;
}

qint64 BundleManager::getAppTheme() const { return ThemeColorManager::shard().appTheme.rawValue(); }

bool BundleManager::getIsVorl() const {
  MainWindowController* c = mainController();
  // Vorl has to be the only plug-in loaded. Loading Hollin beside it makes this false, and with
  // that the buffer state, the statistics request and the pre-open stop go quiet.
  return c && c->urlFromValue() == URLOpenFrom::playWhileDownloading && plugIns_.size() == 1 &&
         plugIns_.begin()->first == kVorl;
}

bool BundleManager::isVorlPluginLoad() const { return plugIns_.count(kVorl) > 0; }

void BundleManager::dataStatic(const QVariantMap& record) { services_.dataStatic(record); }

void BundleManager::setVorlDataStatic(const QVariantMap& d, bool flag) {
  // The fallback serves an absent key only; a value that is present but no number becomes 0.
  const auto integer = [&d](const char* key, qint64 fallback) {
    const QVariant v = d.value(QLatin1String(key));
    return v.isValid() ? v.toLongLong() : fallback;
  };
  PlayInfo::dcdnReceivedSize = integer("dcdnReceivedSize", 0);
  const qint64 status = integer("taskStatus", 1);
  // Statuses 1 to 4 become single bits: 1 gives 2, 3 gives 8, 4 gives 16. Anything else, such as
  // 5, gives 1. An absent status counts as 1 and so gives 2.
  PlayInfo::taskStatusWhenStart = status >= 1 && status <= 4 ? (qint64(1) << status) : 1;
  PlayInfo::downloadSizeWhenStart = integer("downloadSize", 0);
  // The flag decides where firstMediaState goes. The fields of the other branch keep their earlier
  // values.
  if (flag) {
    PlayInfo::firstMediaState = integer("firstMediaState", 0);
  } else {
    PlayInfo::preOpenStateWhenStart = integer("preOpenState", 0);
    PlayInfo::firstMediaStateOnOpenComplete = integer("firstMediaState", 0);
  }
}

void BundleManager::close() { services_.closeEngine(); }

void BundleManager::applyWindowLevel(QWidget* w) const {
  if (!w) return;
  WindowLevelRule::apply(
      w, WindowLevelRule::level(services_.windowFrontChoice(), services_.engineState()));
}

void BundleManager::applyWindowLevels() {
  for (const QPointer<QWidget>& w : upgradeWindows_) applyWindowLevel(w);
}

void BundleManager::setWindowLevel(QWidget* w) {
  if (!w) return;
  // The entry of a deleted window stays in the list as null; it cannot match here, since `w` is
  // not null.
  if (std::find(upgradeWindows_.begin(), upgradeWindows_.end(), w) == upgradeWindows_.end()) {
    upgradeWindows_.push_back(w);
  }
  applyWindowLevel(w);
}

qint64 BundleManager::getClientLaunchSource() const { return PlayInfo::launchSource; }

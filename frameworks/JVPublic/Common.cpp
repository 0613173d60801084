/*
 * Gathers the application's shared helpers: logging, fixed paths, property-list and settings
 * files, version and machine ids, text formatting and file tags. Messages go three ways, to
 * standard output, the logger and the local event record. Settings are handled as one whole
 * dictionary, so saving a key first reads the file and then replaces it. The peer id is generated
 * once, stored in the defaults and reused, and the device id is derived from it. Failed
 * property-list reads come back as empty lists, maps or strings.
 */
#include "JVPublic/Common.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "JVBasicService/Checksum.h"
#include "JVBasicService/MacAddress.h"
#include "JVBasicService/StringExtension.h"
#include "JVLogger/GlobalLoggers.h"
#include "JVLogger/LocalEventsRecord.h"
#include "JVPublic/PlistFile.h"
#include "platform/BuildInfo.h"
#include "platform/DefaultsStore.h"
#include "platform/MachineIdentity.h"
#include "platform/SystemLog.h"
#include "platform/UnicodeDatePattern.h"
#include "platform/Paths.h"

namespace {

// Installed copies find their stored id under this key; after a change of the key getPeerId()
// would generate and store one anew.
constexpr const char* kPeerIdKey = "QJ.UserDefaults.PeerId";
// Linux lets ordinary programs set their own attributes in the "user." namespace; user.xdg.tags is
// the name that desktop file managers use for tags as well.
constexpr const char* kTagsAttribute = "user.xdg.tags";

// True when anything (file, folder, dangling link) is at `path`.
bool somethingExistsAt(const QString& path) {
  struct stat st;
  // lstat looks at the link itself, where stat would follow it and fail on a dangling one.
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

void printLine(const QByteArray& line) {
  // Text and line end go out in a single fwrite, so lines from several threads do not mix; the
  // flush makes them visible at once even when stdout is a pipe.
  const QByteArray withEnd = line + '\n';
  std::fwrite(withEnd.constData(), 1, static_cast<size_t>(withEnd.size()), stdout);
  std::fflush(stdout);
}

// Mutex and override are function-local statics, created on first use, so they work even when
// called during static initialisation elsewhere.
std::mutex& infoPathMutex() {
  static std::mutex mutex;
  return mutex;
}
std::optional<QString>& infoPathOverride() {
  static std::optional<QString> path;
  return path;
}

}  // namespace

std::atomic<bool> Common::onceGetSkarvelPeerId{true};

Common::Common() : MainAppBundleId(QStringLiteral("com.jivcloud.zubrek.mac")) {}

// The instance is created on the first call, and the language guarantees that concurrent first
// callers get the same one.
Common& Common::shared() {
  static Common instance;
  return instance;
}

// ---- Logging

void Common::log(const QString& text) {
  printLine(QByteArrayLiteral("log:") + text.toUtf8());
  logger().debug(QStringLiteral("log:") + text);
  LocalEventsRecord::shared().track(LocalEventsRecord::EventType::log(text), false);
}

void Common::report(const QString& text) {
  printLine(QByteArrayLiteral("report: ") + text.toUtf8());
  logger().debug(QStringLiteral("report: ") + text);
  LocalEventsRecord::shared().track(LocalEventsRecord::EventType::report(text), false);
}

void Common::error(const QString& text) {
  printLine(QByteArrayLiteral("error: ") + text.toUtf8());
  logger().error(QStringLiteral("error: ") + text);
  LocalEventsRecord::shared().track(LocalEventsRecord::EventType::error(text), false);
}

// Prints and logs the text without a prefix, and records it under the report event type.
void Common::trace(const QString& text) {
  printLine(text.toUtf8());
  logger().trace(text);
  LocalEventsRecord::shared().track(LocalEventsRecord::EventType::report(text), false);
}

// ---- Paths

QString Common::applicationSupportPath() const { return jv::Paths::applicationSupportDirectory(); }

QString Common::appStorePath() const {
  return applicationSupportPath() + QLatin1Char('/') + QLatin1String(jv::Paths::kPlayerFolderName);
}

QString Common::playlistDataPath() const {
  return appStorePath() + QStringLiteral("/JivPlayerData/playdata.plist");
}

QString Common::settingFilePath() const {
  return appStorePath() + QStringLiteral("/Setting/setting.plist");
}

QString Common::subtitleSavePath(const QString& name) const {
  const QString folder = appStorePath() + QStringLiteral("/Subtitle");
  // Asking for the path also creates the folder, so a caller can write the file straight away.
  createDir(folder);
  return folder + QLatin1Char('/') + name;
}

void Common::createFile(const QString& path) const {
  if (path.isEmpty()) return;
  // O_EXCL: a file that appears between a check and the creation is left
  // alone as well.
  const int fd =
      ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

void Common::createDir(const QString& path) const {
  // Anything already at the path, even a file or a dangling link, ends the call; otherwise mkpath
  // creates the missing parents too.
  if (path.isEmpty() || somethingExistsAt(path)) return;
  QDir().mkpath(path);
}

// ---- Property-list files

bool Common::writeToPlist(const QVariantList& array, const QString& path) const {
  // The folder is created first, so the first save on a new machine has somewhere to go.
  createDir(StringExtension::directory(path));
  return PlistFile::writeAtomically(QVariant(array), path, isPrivatePlist(path));
}

// Picks out the playlist and settings files. The paths are compared as text, so callers should
// pass what playlistDataPath() and settingFilePath() return.
bool Common::isPrivatePlist(const QString& path) const {
  return path == playlistDataPath() || path == settingFilePath();
}

QVariantList Common::readFromPlist(const QString& path) const {
  // An unreadable file and an empty list look the same to the caller.
  return PlistFile::readList(path).value_or(QVariantList());
}

QVariantMap Common::readPlistFile(const QString& path) const {
  const std::optional<QVariant> root = PlistFile::read(path);
  // A root that is not a dictionary, such as a list, counts as no content.
  if (!root || root->typeId() != QMetaType::QVariantMap) return {};
  return root->toMap();
}

void Common::writePlistFile(const QVariantMap& dictionary, const QString& path) const {
  const QString folder = StringExtension::directory(path);
  // Unlike writeToPlist(), this creates no folder: a missing or unwritable one ends the call
  // silently. A bare file name has no folder part and is checked against the current directory.
  if (::access(QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder).constData(),
               W_OK) != 0) {
    return;
  }
  (void)PlistFile::writeAtomically(QVariant(dictionary), path, isPrivatePlist(path));
}

QString Common::getSettingInfo(const QString& key) const {
  const QVariant value = readPlistFile(settingFilePath()).value(key);
  // A value of another type, such as a number, reads like a missing key.
  return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Reads the dictionary, changes one key and writes everything back, so the other settings survive.
// A missing or empty file starts an empty dictionary. False means that the file was not written.
bool Common::saveSettingInfo(const QString& key, const QString& value) const {
  const QString path = settingFilePath();
  createDir(StringExtension::directory(path));
  QVariantMap dictionary;
  bool ready = true;
  if (const std::optional<QVariant> root = PlistFile::read(path);
      root && root->typeId() == QMetaType::QVariantMap) {
    dictionary = root->toMap();
  } else if (QFileInfo(path).isFile() && QFileInfo(path).size() > 0) {
    // Keep what cannot be read rather than overwrite it with one key.
    const QString aside = path + QStringLiteral(".corrupt");
    // QFile::rename does not overwrite, so an earlier set-aside file has to go first. If the
    // rename fails, ready stays false and the write is skipped, which leaves the original in
    // place.
    QFile::remove(aside);
    ready = QFile::rename(path, aside);
  }
  dictionary.insert(key, value);
  const bool written = ready && PlistFile::writeAtomically(QVariant(dictionary), path, true);
  jv::SystemLog::shared()->write(QStringLiteral("com.jivcloud.jivplayer"),
                                 QStringLiteral("default"), jv::SystemLog::Type::Default,
                                 QStringLiteral("saveSettingInfo result = ") +
                                     (written ? QStringLiteral("true") : QStringLiteral("false")));
  return written;
}

// ---- Application, system and ids

QString Common::getBuildVersion() const {
  return jv::BuildInfo::shared().buildNumber.value_or(QString());
}

QString Common::getMainVersion() const {
  return jv::BuildInfo::shared().version.value_or(QString());
}

QString Common::getReleaseVersion() const { return getMainVersion(); }

QString Common::getAppVersion() const {
  const jv::BuildInfo info = jv::BuildInfo::shared();
  // Both parts are required: version 1.2 with build 34 gives "1.2.34", and either one missing
  // gives an empty text.
  if (!info.version || !info.buildNumber) return QString();
  return *info.version + QLatin1Char('.') + *info.buildNumber;
}

QString Common::getAppName() const { return QString::fromLatin1(jv::Paths::kPlayerFolderName); }

QString Common::getOSName() const { return QStringLiteral("macOS"); }

QString Common::currentDataString(const QString& pattern) const {
  // Callers write Unicode patterns ("SSS" milliseconds), not Qt's letters.
  return jv::formatUnicodeDatePattern(QDateTime::currentDateTimeUtc(), pattern);
}

std::optional<QString> Common::getSystemUUID() const {
  // The optional returned here is always set; a machine without a UUID gives an empty text, so
  // test for that and not for nullopt.
  return jv::MachineIdentity::shared().platformUuid().value_or(QString());
}

// Returns the stored id or builds one: address AA:BB:CC:00:11:22 becomes AABBCC001122095V, sixteen
// characters. The stored id wins from then on, even if the machine's address changes.
QString Common::getPeerId() const {
  // One generation at a time, so that two first callers store one id.
  static std::mutex generation;
  // Held across both the lookup and the store; a second caller waits and then finds the id of the
  // first.
  std::lock_guard<std::mutex> guard(generation);
  jv::DefaultsStore& defaults = jv::DefaultsStore::standard();
  const QJsonValue stored = defaults.value(QLatin1String(kPeerIdKey));
  if (stored.isString()) {
    const QString id = stored.toString();
    logger().debug(QStringLiteral("peerId = [") + id + QLatin1Char(']'));
    return id;
  }
  // peerIdAddress() gives the twelve upper-case digits of the machine's
  // address, or twelve random ones kept for a machine without one, so every
  // machine gets an id of the full length.
  QString id = MacAddress::shared().peerIdAddress();
  id.remove(QLatin1Char(':'));
  id = id.toUpper() + QStringLiteral("095V");
  defaults.set(QLatin1String(kPeerIdKey), id);
  (void)defaults.synchronize();
  printLine(id.toUtf8());
  return id;
}

// Calls getPeerId(), so the first use may generate and store that id; the result stays the same as
// long as the stored id does.
QString Common::getDeviceId() const { return md5(getPeerId()); }

// A set path replaces the default in mainBundleInfoPath(); nullopt restores the default.
void Common::setMainBundleInfoPath(std::optional<QString> path) {
  std::lock_guard<std::mutex> guard(infoPathMutex());
  infoPathOverride() = std::move(path);
}

QString Common::mainBundleInfoPath() {
  {
    std::lock_guard<std::mutex> guard(infoPathMutex());
    // The path is copied while the lock is held, so a concurrent change cannot disturb the
    // returned string.
    if (infoPathOverride()) return *infoPathOverride();
  }
  // Info.plist is expected one level above the executable's folder: /A/Contents/MacOS leads to
  // /A/Contents/Info.plist.
  return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../Info.plist"));
}

// Collects the file extensions declared by the document types, in file order and with duplicates
// kept. Entries of an unexpected shape are skipped without affecting the others.
QStringList Common::readRUDoraerPlist() const {
  const QVariantMap info = readPlistFile(mainBundleInfoPath());
  const QVariant types = info.value(QStringLiteral("CFBundleDocumentTypes"));
  if (types.typeId() != QMetaType::QVariantList) return {};
  QStringList result;
  for (const QVariant& entry : types.toList()) {
    if (entry.typeId() != QMetaType::QVariantMap) continue;
    const QVariant extensions = entry.toMap().value(QStringLiteral("CFBundleTypeExtensions"));
    if (extensions.typeId() != QMetaType::QVariantList) continue;
    const QVariantList list = extensions.toList();
    // An entry counts as a whole or not at all: a list of "mkv" and the number 5 adds nothing, and
    // neither does an empty list.
    bool allTexts = !list.isEmpty();
    for (const QVariant& extension : list)
      allTexts = allTexts && extension.typeId() == QMetaType::QString;
    if (!allTexts) continue;
    for (const QVariant& extension : list) result.append(extension.toString());
  }
  return result;
}

bool Common::isInContainer() const {
  return jv::Paths::home().contains(QStringLiteral("Library/Containers/") +
                                    jv::BuildInfo::shared().applicationId);
}

// ---- Text and number helpers

QString Common::fileSizeToString(qint64 bytes) const {
  // Two decimals, with only a full ".00" removed: 1500000 gives "1.50MB" and 2000000 gives "2MB".
  const auto decimal = [](double value, const char* unit) {
    QString text = QString::asprintf("%.2f", value);
    if (text.endsWith(QLatin1String(".00"))) text.chop(3);
    return text + QLatin1String(unit);
  };
  if (bytes < 0) return QStringLiteral("0B");
  if (bytes < 1000) return QString::asprintf("%lldB", static_cast<long long>(bytes));
  // Units are steps of 1000, and kilobytes use integer division, so 1999 gives "1KB".
  if (bytes < 1000000) return QString::asprintf("%lldKB", static_cast<long long>(bytes / 1000));
  if (bytes < 1000000000) return decimal(static_cast<double>(bytes) / 1000000.0, "MB");
  if (bytes < 1000000000000) return decimal(static_cast<double>(bytes) / 1000000000.0, "GB");
  return QStringLiteral("0B");
}

// Rounds up to whole seconds: 59.2 gives "01:00" and 3725 gives "01:02:05". Hours appear from 3600
// on. Negative values and NaN fail the comparison with zero and give "00:00".
QString Common::formatTimeInterval(double seconds) const {
  long long s = 0;
  if (seconds > 0) {
    const double up = std::ceil(seconds);
    // Beyond the 64-bit range (and infinity) the text stays at its largest.
    s = up >= 9.2e18 ? std::numeric_limits<long long>::max() : static_cast<long long>(up);
  }
  // "%.2" pads to two digits on its own; a "0" flag beside a precision is
  // ignored by printf.
  if (s < 3600) return QString::asprintf("%.2lld:%.2lld", s / 60, s % 60);
  return QString::asprintf("%.2lld:%.2lld:%.2lld", s / 3600, (s / 60) % 60, s % 60);
}

QString Common::decodeString(const QString& text) const { return StringExtension::decodeURL(text); }

// Keeps ASCII bytes and two- or three-byte groups whose lead byte is followed by enough
// continuation bytes, and overwrites every other byte with 'A'. The length never changes, so
// offsets into the input stay valid. The bytes C3 28 become "A(".
std::optional<QByteArray> Common::replaceNotUtf8Char(const QByteArray& bytes) const {
  QByteArray out = bytes;
  const auto isContinuation = [&out](qsizetype index) {
    // A group cut off by the end of the data counts as incomplete, so its lead byte is replaced.
    if (index >= out.size()) return false;
    const auto byte = static_cast<unsigned char>(out[index]);
    return byte >= 0x80 && byte <= 0xBF;
  };
  qsizetype i = 0;
  while (i < out.size()) {
    const auto byte = static_cast<unsigned char>(out[i]);
    if (byte < 0x80) {
      i += 1;
    } else if (byte >= 0xC0 && byte <= 0xDF && isContinuation(i + 1)) {
      i += 2;
    } else if (byte >= 0xE0 && byte <= 0xEF && isContinuation(i + 1) && isContinuation(i + 2)) {
      i += 3;
    } else {
      out[i] = 'A';
      // Only one byte is passed over, so the byte after a bad lead is judged on its own and may
      // start a good group.
      i += 1;
    }
  }
  return out;
}

// Each mark becomes one space, so the length stays the same and neighbouring marks leave several
// spaces: "a_[b]" gives "a", two spaces, "b" and a final space.
QString Common::replaceString(const QString& text) const {
  QString out = text;
  for (const QString& mark : {QStringLiteral("."), QStringLiteral(","), QStringLiteral("\u3001"),
                              QStringLiteral("_"), QStringLiteral("["), QStringLiteral("]")}) {
    out.replace(mark, QStringLiteral(" "));
  }
  return out;
}

// Gives start and length of each match, ignoring case and counted in QString's UTF-16 units: "ab"
// in "ABxab" gives (0, 2) and (3, 2).
std::vector<std::pair<qsizetype, qsizetype>> Common::matchString(const QString& text,
                                                                 const QString& pattern) const {
  std::vector<std::pair<qsizetype, qsizetype>> ranges;
  const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
  // An invalid pattern gives the same empty result as no match.
  if (!expression.isValid()) return ranges;
  auto matches = expression.globalMatch(text);
  while (matches.hasNext()) {
    const QRegularExpressionMatch match = matches.next();
    ranges.emplace_back(match.capturedStart(), match.capturedLength());
  }
  return ranges;
}

// ---- File tags

QStringList Common::getFileTag(const QString& path) const {
  const QByteArray file = QFile::encodeName(path);
  QByteArray value(4096, Qt::Uninitialized);
  ssize_t size =
      ::getxattr(file.constData(), kTagsAttribute, value.data(), static_cast<size_t>(value.size()));
  // ERANGE means that the value is larger than the buffer. A call with size 0 returns the size
  // needed, and the second read uses a buffer of that size; if that read fails too, the result is
  // an empty list.
  if (size < 0 && errno == ERANGE) {
    const ssize_t needed = ::getxattr(file.constData(), kTagsAttribute, nullptr, 0);
    if (needed <= 0) return {};
    value.resize(needed);
    size = ::getxattr(file.constData(), kTagsAttribute, value.data(),
                      static_cast<size_t>(value.size()));
  }
  if (size <= 0) return {};
  // The buffer is larger than the value and uninitialised past it, so it is cut to the bytes
  // actually read.
  value.truncate(size);
  return QString::fromUtf8(value).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

void Common::setFileTag(const QString& path, const std::optional<QStringList>& tags) const {
  const QByteArray file = QFile::encodeName(path);
  // No tags means no attribute at all, so getFileTag() then finds nothing and returns an empty
  // list.
  if (!tags || tags->isEmpty()) {
    ::removexattr(file.constData(), kTagsAttribute);
    return;
  }
  // The tags are stored as one comma-separated UTF-8 text, the form getFileTag() splits. The flag
  // 0 below creates the attribute or replaces an existing one, so earlier tags are not merged in.
  const QByteArray value = tags->join(QLatin1Char(',')).toUtf8();
  ::setxattr(file.constData(), kTagsAttribute, value.constData(), static_cast<size_t>(value.size()),
             0);
}

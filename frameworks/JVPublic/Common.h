// The shared utility object of the player.
//
// Common bundles the small operations that have no state of their own and
// no better home: the logging wrappers, the player's storage paths and
// property-list files, ids of the machine and the user, text helpers, the
// local play history, file searches, and the checks of the host drive
// client. Nothing is cached: every path is looked up again from the
// environment, so tests may point it at private folders.
//
// Failures are silent: an operation that cannot do its work ends in a
// neutral result (empty text or list, 0, false, no change on disk).
//
// Property-list values are QVariants: QString (string), double (real),
// qint64/int (integer), bool, QByteArray (data), QDateTime (date),
// QVariantList (array) and QVariantMap (dict).
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QWidget;

class Common {
 public:
  // Created on first use.
  static Common& shared();

  Common();
  virtual ~Common() = default;

  // The bundle identifier of the host drive client.
  const QString MainAppBundleId;

  // A process-wide flag offered to callers; Common never reads it.
  static std::atomic<bool> onceGetSkarvelPeerId;

  // ---- Logging. Each writes one console line, hands the message to the
  // general logger when its level admits it, and queues an event for the
  // daily event record. None fails.
  //   log:    "log:" + text,    debug, event kind log
  //   report: "report: " + text, debug, event kind report
  //   error:  "error: " + text,  error, event kind error
  //   trace:  text,              trace, event kind report
  static void log(const QString& text);
  static void report(const QString& text);
  static void error(const QString& text);
  static void trace(const QString& text);

  // ---- Storage paths. None carries a trailing separator.
  // The application-support folder itself.
  virtual QString applicationSupportPath() const;
  // "<application support>/JivPlayer".
  virtual QString appStorePath() const;
  // "<application support>/JivPlayer/JivPlayerData/playdata.plist".
  virtual QString playlistDataPath() const;
  // "<application support>/JivPlayer/Setting/setting.plist".
  virtual QString settingFilePath() const;
  // "<application support>/JivPlayer/Subtitle/<name>"; creates the Subtitle
  // folder when it is missing. The name is appended as given: callers that
  // take it from outside must check that it is a plain file name.
  virtual QString subtitleSavePath(const QString& name) const;

  // Creates an empty file when nothing exists at `path`; never creates the
  // parent folders and never touches an existing file.
  virtual void createFile(const QString& path) const;
  // Creates the folder with all missing parents when nothing exists at
  // `path`. Failures are ignored.
  virtual void createDir(const QString& path) const;

  // ---- Property-list files (XML form).
  // Creates the parent folder and writes the array atomically (a temporary
  // file renamed over the old one). The play history and the settings file
  // hold what the user watched: they are written private (0600). False when the write failed or a
  // value has no property-list form; the old file is then unchanged.
  virtual bool writeToPlist(const QVariantList& array, const QString& path) const;
  // The array in the file; empty when the file is missing, unreadable or not
  // an array. Elements that cannot be read are left out, the others kept.
  virtual QVariantList readFromPlist(const QString& path) const;
  // The dictionary in the file; empty when it is missing or does not parse.
  virtual QVariantMap readPlistFile(const QString& path) const;
  // Writes the dictionary atomically, only when the parent folder exists and
  // is writable; never creates folders.
  virtual void writePlistFile(const QVariantMap& dictionary, const QString& path) const;
  // The text stored under `key` in the settings file; "" when the file, the
  // key or a text value is missing.
  virtual QString getSettingInfo(const QString& key) const;
  // The one writer of the settings file: sets `key` to the text `value` and
  // keeps every other entry. Creates the folder, then writes atomically
  // (private). A file that holds something but not a dictionary is renamed
  // to "<file>.corrupt" first, so what it held survives for recovery; a
  // missing or empty file starts an empty dictionary. Logs
  // "saveSettingInfo result = true|false" to the system log.
  virtual bool saveSettingInfo(const QString& key, const QString& value) const;

  // ---- Application, system and ids.
  virtual QString getBuildVersion() const;    // the build number, else ""
  virtual QString getMainVersion() const;     // the version, else ""
  virtual QString getReleaseVersion() const;  // = getMainVersion()
  // "<version>.<build number>"; "" when either is missing.
  virtual QString getAppVersion() const;
  virtual QString getAppName() const;
  virtual QString getOSName() const;  // "macOS": servers key on it
  static bool getIs1014SystemAndLater() { return true; }
  // The current time in UTC formatted with the Unicode date `pattern`
  // (yyyy, MM, dd, HH, mm, ss, SSS, ...; see platform/UnicodeDatePattern.h).
  virtual QString currentDataString(const QString& pattern) const;
  // The machine's platform UUID; "" when the machine reports none.
  virtual std::optional<QString> getSystemUUID() const;
  // The persistent peer id: generated once per user from the machine's
  // address (twelve upper-case hex digits, random ones kept in the defaults
  // when the machine has no usable address) followed by "095V", stored
  // under "QJ.UserDefaults.PeerId" and returned unchanged from then on.
  virtual QString getPeerId() const;
  // The lower-case hex MD5 of the peer id's UTF-8 bytes.
  virtual QString getDeviceId() const;
  // The file extensions the application declares for its document types,
  // read from the "CFBundleDocumentTypes" of the information file.
  virtual QStringList readRUDoraerPlist() const;
  // True when the home folder lies in the application's sandbox container
  // ("Library/Containers/<application id>").
  virtual bool isInContainer() const;

  // The application's information file (Info.plist). Settable so that an
  // installation (and a test) can name its own; by default the file
  // "Info.plist" beside the executable's folder ("<exe dir>/../Info.plist").
  static void setMainBundleInfoPath(std::optional<QString> path);
  static QString mainBundleInfoPath();

  // ---- Text and number helpers.
  // Decimal units: "999B", "1KB", "1.23MB", "2GB"; "0B" for negative counts
  // and from 10^12 on.
  virtual QString fileSizeToString(qint64 bytes) const;
  // "mm:ss" below an hour, else "hh:mm:ss"; seconds rounded up.
  virtual QString formatTimeInterval(double seconds) const;
  // Percent escapes decoded; the text unchanged when decoding fails.
  virtual QString decodeString(const QString& text) const;
  // The bytes with every byte outside a valid one-, two- or three-byte UTF-8
  // sequence replaced by 'A'; the length is kept.
  virtual std::optional<QByteArray> replaceNotUtf8Char(const QByteArray& bytes) const;
  // ".", ",", "、", "_", "[" and "]" each replaced by one blank.
  virtual QString replaceString(const QString& text) const;
  // Ranges (location, length, in UTF-16 code units) of all matches of the
  // case-insensitive pattern; empty for an invalid pattern.
  virtual std::vector<std::pair<qsizetype, qsizetype>> matchString(const QString& text,
                                                                   const QString& pattern) const;

  // ---- File tags, kept in the "user.xdg.tags" extended attribute as a
  // comma-separated list.
  virtual QStringList getFileTag(const QString& path) const;
  // Replaces the tags; none (or an empty list) removes them.
  virtual void setFileTag(const QString& path, const std::optional<QStringList>& tags) const;

  // ---- Local play history (the play-history file at playlistDataPath()).
  // Every operation below holds one process-wide lock for its whole
  // read-modify-write, so two writers never lose each other's change.
  //
  // Records the position, and when position <= duration the duration and
  // the thumbnail (TIFF; a null image removes the stored one).
  virtual void saveLastPlayInfoForLocalFile(const QString& path, double position, double duration,
                                            const std::optional<QImage>& image = std::nullopt);
  virtual std::optional<QByteArray> getPlayThumForLocalFile(const QString& path) const;
  virtual double getPlayPositionForLocalFile(const QString& path) const;
  virtual double getVideoDuration(const QString& path) const;
  // The entries, the first one of each path only. Reading never changes
  // the file.
  virtual QVariantList readPlayHistoryRecord() const;
  // Removes every entry equal to the first one that carries `path`.
  virtual void removeHistoryitem(const QString& path);
  virtual void deletePlaylistFile();
  // The array becomes the whole play history.
  virtual void updatePlayItemToFile(const QVariantList& array);
  // Gives every entry without "playdate" the current time.
  virtual void updateOldPlayHistoryDatas();
  // Runs `change` on the play history and writes the result back, all under
  // the play-history lock. The player's list code adds its entries through
  // here, so that they are not lost to a save running at the same time.
  // Entries that cannot be read are dropped; a file that cannot be parsed at
  // all is first moved aside as "playdata.plist.corrupt" (replacing an older
  // one), so what it held is not lost to the save. Returns whether the write
  // succeeded.
  virtual bool modifyPlayHistory(const std::function<void(QVariantList&)>& change);

  // ---- Media file lists and searches.
  static const QStringList& supportVideoExtension();
  static const QStringList& supportAudioExtension();
  static const QStringList& supportPlaylistExtension();
  static const QStringList& supportSubtitleExtension();
  static const QStringList& torrentFileExtension();
  static const QStringList& needToDownloadExtension();    // link prefixes
  static const QStringList& supportProtocolPlayOnline();  // link prefixes
  // Stable sort by code points of the NFC forms (not numeric, not by case).
  static QStringList sortForArray(const QStringList& texts);

  // Names of the folder's direct entries, hidden ones and folders included.
  virtual QStringList getFilesFromFloder(const QString& folder) const;
  // Full paths of the non-folders at any depth whose extension is listed.
  virtual QStringList getFilesFromPath(const QString& folder, const QStringList& extensions) const;
  // Entries beside `path` with a listed extension and a name whose
  // similarity to the file's own name is at least 0.7.
  virtual QStringList searchSimilarFiles(const QString& path, const QStringList& extensions) const;
  // Entries beside `path` with a listed extension.
  virtual QStringList searchFilesInCurrentFolder(const QString& path,
                                                 const QStringList& extensions) const;
  // Video and audio files at any depth below the folder of `path` whose
  // extension is listed.
  virtual QStringList searchFilesInRecursiveFolder(const QString& path,
                                                   const QStringList& extensions) const;
  // 1 - edit distance / longer length, over user-perceived characters;
  // not a number for two empty texts.
  virtual double getSimilarity(const QString& a, const QString& b) const;

  // ---- Host drive client and links.
  // The folder the host drive client is installed in; tests point it at a
  // temporary folder. Default: kDefaultHostInstallFolder.
  static void setHostInstallFolder(std::optional<QString> folder);
  static QString hostInstallFolder();
  static constexpr const char* kDefaultHostInstallFolder = "/opt/zubrek";
  // "<install folder>/zubrek" and "<install folder>/Info.plist".
  static QString hostExecutablePath();
  static QString hostInfoPath();

  // Both the executable and the information file exist.
  virtual bool skarvelisInstall() const;
  // Starts the host drive client when it is installed and not running;
  // true when a start was requested (not waited for).
  virtual bool openSkarvelApp() const;
  // True while an application with this id runs: it holds a lock on
  // "$XDG_RUNTIME_DIR/<id>.lock".
  virtual bool isProcessesRunning(const QString& bundleId) const;
  // The link can be played while it is fetched.
  virtual bool isSupportVorlURL(const QString& link) const;
  // The link (as given, case-sensitive) is a download link.
  virtual bool isNeedDownloadURL(const QString& link) const;
  // Runs the executable at `path` with `arguments` (no shell, one entry per
  // argument), waits for it and prints its standard output, when it is
  // UTF-8, followed by a newline.
  virtual void runCommand(const QString& path, const QStringList& arguments) const;

 private:
  // The files that are written 0600.
  bool isPrivatePlist(const QString& path) const;
  QVariantList readPlayHistoryLocked() const;
  bool writePlayHistoryLocked(const QVariantList& list) const;
};

/*
 * Sorts an opened text by two tests in a fixed order, download link first and playable address
 * second, and sends whatever fails both to a search. The download and play paths record the launch
 * source in `PlayInfo` before calling a port; a search leaves it alone. Ports may be unset, so
 * each is tested before its call. Usage reports come last and are skipped for quiet opens.
 */
#include "Controller/UrlOpenParser.h"

#include <QProcess>
#include <QUrl>

#include "Main/PlayRequest.h"
#include "JVBasicService/StringExtension.h"
#include "JVPlayInfo/PlayInfo.h"
#include "JVPublic/Common.h"
#include "Main/DataStaticManager.h"
#include "Main/MainMenuConstant.h"
#include "bridge/Drivespan/ZubrekMac.h"

namespace {

// Needed because `toUtf8` does not fail on an unpaired surrogate but puts a substitute character
// in its place, which would silently change the link.
bool validUtf16(const QString& text) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c.isHighSurrogate()) {
      if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate()) return false;
      // Steps over the low half, which the next round would otherwise reject as unpaired.
      ++i;
    } else if (c.isLowSurrogate()) {
      return false;
    }
  }
  return true;
}

// The launch source of an address opened from the address box: through the
// URL scheme quietly, or from the start page.
qint64 launchSource(bool quiet) {
  return static_cast<qint64>(quiet ? ClientLaunchSource::urlScheme
                                   : ClientLaunchSource::urlSchemeStartupPage);
}

}  // namespace

std::optional<QString> UrlOpenParser::downloadManagerUrl(const QString& text) {
  const QString wrapped = QStringLiteral("AA") + text + QStringLiteral("ZZ");
  if (!validUtf16(wrapped)) return std::nullopt;
  return QStringLiteral("skarvel://") + QString::fromLatin1(wrapped.toUtf8().toBase64());
}

QString UrlOpenParser::webSearchUrl(const QString& text) {
  return QString::fromLatin1(mainMenuConstant::webSearchAddress) +
         StringExtension::encodeString(text);
}

void UrlOpenParser::openWithDesktop(const QString& url) {
  QProcess::startDetached(QStringLiteral("xdg-open"), {url});
}

void UrlOpenParser::parseURLTO(const QString& text, bool needPlay, bool quiet) {
  DataStaticManager& stats = DataStaticManager::shared();
  if (common_.isNeedDownloadURL(text)) {
    PlayInfo::tempLaunchSource = launchSource(quiet);
    const std::optional<QString> url = downloadManagerUrl(text);
    // Leaves before the report too, though the launch source is already set.
    if (!url) return;
    if (ports_.openUrl) ports_.openUrl(*url);
    if (!quiet) stats.urlTextboxCheck(QStringLiteral("un_playable"));
    return;
  }
  if (common_.isSupportVorlURL(text)) {
    // Joining the history does not depend on `needPlay`, which is only passed along.
    if (ports_.urlFromValue && ports_.urlFromValue() == URLOpenFrom::local &&
        ports_.updateHistoryPlayList) {
      ports_.updateHistoryPlayList(QStringList{text}, needPlay, text);
    }
    if (needPlay) {
      PlayInfo::tempLaunchSource = launchSource(quiet);
      PlayRequest request;
      request.url = text;
      request.playSource = quiet ? PlaySource::openUrl : PlaySource::openUrlStartupPage;
      request.urlFrom = URLOpenFrom::onlineSite;
      if (ports_.openNewVideo) ports_.openNewVideo(request);
    }
    if (!quiet) stats.urlTextboxCheck(QStringLiteral("playable"));
    return;
  }
  QString engine;
  if (common_.skarvelisInstall()) {
    const QString version = common_.getAppVersion();
    if (!common_.isProcessesRunning(QString::fromLatin1(jv::bridge::ZubrekMac::bundleId))) {
      if (ports_.launchHost) ports_.launchHost();
      // The client takes a moment to load its plug-ins: the search is sent
      // again once it is likely up.
      auto search = ports_.pluginSearch;
      scheduler_.schedule(2000, [search, text, version] {
        if (search) search(text, version);
      });
    }
    if (ports_.pluginSearch) ports_.pluginSearch(text, version);
    engine = QStringLiteral("mac");
  } else {
    const QUrl url(webSearchUrl(text), QUrl::StrictMode);
    // An address that strict parsing rejects is neither opened nor reported.
    if (!url.isValid()) return;
    if (ports_.openUrl) ports_.openUrl(url.toString(QUrl::FullyEncoded));
    engine = QStringLiteral("browser");
  }
  if (!quiet) {
    stats.urlSearchEngine(engine, text);
    stats.urlTextboxCheck(QStringLiteral("other"));
  }
}

// What a line typed into the window becomes: it plays, downloads or is
// searched for (UrlOpenParser decides).
#include "Controller/QJMainWindowController.h"
#include "Controller/PlaybackController.h"
#include "Controller/UrlOpenParser.h"
#include "JVPublic/Common.h"
#include "Main/BundleManager.h"
#include "Main/PluginInterface.h"

void QJMainWindowController::parseURLTO(const QString& text, bool needPlay, bool quiet) {
  UrlOpenParser::Ports ports;
  ports.openUrl = UrlOpenParser::openWithDesktop;
  ports.launchHost = [] { Common::shared().openSkarvelApp(); };
  ports.pluginSearch = [](const QString& word, const QString& version) {
    const auto& plugIns = BundleManager::shared().plugIns();
    const auto found = plugIns.find(QStringLiteral("Vorl.plugin"));
    if (found == plugIns.end() || !found->second || !found->second->searchKeyWord) return false;
    found->second->searchKeyWord(word.toUtf8().constData(), version.toUtf8().constData());
    return true;
  };
  QPointer<QJMainWindowController> self(this);
  ports.urlFromValue = [self] { return self ? self->playback->urlFromValue : URLOpenFrom::local; };
  ports.updateHistoryPlayList = [self](const QStringList& paths, bool play, const QString& path) {
    if (self) self->playback->updateHistoryPlayList(paths, play, path);
  };
  ports.openNewVideo = [self](const PlayRequest& request) {
    if (self) self->playback->open(request);
  };
  UrlOpenParser(std::move(ports), Common::shared(), *scheduler_).parseURLTO(text, needPlay, quiet);
}

// What a line typed into the address box becomes: a download link goes to
// the maker's download manager as a "skarvel://" link, a playable address
// opens (or joins the history list), anything else is searched for, through
// the host drive client's plug-in when the client is installed and on the
// web otherwise.
//
// Widget-free: the workspace, the host's launcher, the plug-in, the play
// state and the clock are ports the window fills and tests record. Runs on
// the GUI thread; the delayed plug-in search holds its own copies.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "JVPlayInfo/PlayInfo.h"
#include "Main/PlayRequest.h"
#include "platform/reactive/Scheduler.h"

class Common;

class UrlOpenParser {
 public:
  struct Ports {
    // Hands a URL to the desktop to open (xdg-open).
    std::function<void(const QString& url)> openUrl;
    // Starts the host drive client, not waiting for it.
    std::function<void()> launchHost;
    // The "Vorl.plugin" plug-in's search; false when there is no such plug-in.
    std::function<bool(const QString& text, const QString& version)> pluginSearch;
    std::function<URLOpenFrom()> urlFromValue;
    std::function<void(const QStringList& paths, bool needPlay, const QString& path)>
        updateHistoryPlayList;
    std::function<void(const PlayRequest& request)> openNewVideo;
  };

  UrlOpenParser(Ports ports, const Common& common, jv::rx::Scheduler& scheduler)
      : ports_(std::move(ports)), common_(common), scheduler_(scheduler) {}

  // The download manager's link for a download link: "skarvel://" and the
  // Base64 of "AA" + text + "ZZ" as UTF-8; none when the text is not valid
  // UTF-16 (it has no UTF-8 form).
  static std::optional<QString> downloadManagerUrl(const QString& text);
  // The web search for `text`: its percent-encoded form after the search
  // address.
  static QString webSearchUrl(const QString& text);
  // The desktop's opener: xdg-open started with the URL as its one argument
  // (no shell), not waited for.
  static void openWithDesktop(const QString& url);

  void parseURLTO(const QString& text, bool needPlay, bool quiet);

 private:
  Ports ports_;
  const Common& common_;
  jv::rx::Scheduler& scheduler_;
};

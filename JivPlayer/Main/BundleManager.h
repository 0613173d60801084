// The host of the player's plug-in bundles.
//
// loadBundle() takes bundle names ("Vorl.plugin"), chooses for each the
// built-in copy ("<program>/../PlugIns/<name>") or the update copy
// ("<application support>/PlugIns/<short version>/<name>") by their version
// texts, and loads the chosen copy's shared object. An update copy lies in a
// folder the user can write, so it counts only with a valid Ed25519
// signature (the key is set at build time) over its manifest and its shared
// object; an unsigned or altered copy is unusable.
//
// A loaded plug-in's table of entry points is kept under its name; it gets
// the host's table (setHost) and then initBundle. Loading a name again
// replaces its table; a load that fails removes the name. Plug-ins are never
// unloaded. Messages to a plug-in that is not loaded are not sent. A name
// that is no "<Name>.plugin" of one folder (a path, a name starting with a
// dot) is passed over.
//
// Main thread only.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Main/PluginInterface.h"
#include "platform/NotificationCenter.h"
#include "platform/reactive/Scheduler.h"

class BundleManager {
 public:
  struct Services {
    std::function<QString()> builtInPlugInsPath;
    std::function<QString()> applicationSupportPath;
    std::function<std::optional<QString>()> appShortVersion;
    std::function<QByteArray()> publicKey;  // raw 32-byte Ed25519 key
    jv::rx::Scheduler* scheduler = nullptr;
    std::function<qint64()> engineState;
    // The window-front choice the plug-ins' windows follow; none without a
    // main window controller or menu (see WindowLevelRule).
    std::function<std::optional<int>()> windowFrontChoice;
    std::function<void(const QVariantMap&)> dataStatic;
    std::function<void()> closeEngine;
    std::function<QString()> appVersion;
  };

  static BundleManager& shared();
  static void resetShared(std::unique_ptr<BundleManager> replacement = nullptr);
  static Services defaultServices();

  explicit BundleManager(Services services);
  ~BundleManager();

  // ---- The player's own calls.
  void loadBundle(const QStringList& names);
  QStringList chooseBundlePaths(const QStringList& names) const;
  void showPlugin(const QString& name);
  void setBufferProgress(qint64 progress);
  void setFileClose();
  void setSearchKeyWord(const QString& first, const QString& second);
  void getVorlDataStatic(bool flag);
  void stopVorlPreOpen();
  void linkageDownload(const QString& objectJson);
  void getFilmDatas();
  void dataStaticFilmShow();
  bool getIsBufferViewHidden();
  bool getIsBufferState();

  // ---- Host services the plug-ins call.
  QWidget* window() const;
  bool isPlay() const;
  QWidget* getFilmContainterView() const;
  // The main window's on-video tip fields; none without a main window.
  std::vector<QWidget*> getTipsLabel() const;
  qint64 getAppTheme() const;
  bool getIsVorl() const;
  bool isVorlPluginLoad() const;
  void dataStatic(const QVariantMap& record);
  void setVorlDataStatic(const QVariantMap& dictionary, bool flag);
  void close();
  // Registers `window` (once) and gives it its level.
  void setWindowLevel(QWidget* window);
  qint64 getClientLaunchSource() const;

  const JVPluginClass* principalClass() const { return principalClass_; }
  const std::map<QString, const JVPluginClass*>& plugIns() const { return plugIns_; }
  qint64 bufferProgress() const { return bufferProgress_; }
  // The plug-ins' windows, in the order they came; a window its plug-in has
  // deleted reads as null and is passed over.
  const std::vector<QPointer<QWidget>>& upgradeWindows() const { return upgradeWindows_; }
  // Gives every plug-in window its level again (the window-front choice
  // changed).
  void applyWindowLevels();
  // The table handed to every plug-in.
  static const JVPluginHost* hostTable();

  // "<short version>.<build version>" from the copy's manifest; "." when it
  // has none.
  static QString versionText(const QString& bundlePath);
  // The same text from the manifest's bytes.
  static QString manifestVersionText(const QByteArray& manifestJson);
  static bool verifySignature(const QString& bundlePath, const QByteArray& publicKey);
  // The signed message: SHA-256 of manifest.json, then of the shared object.
  static std::optional<QByteArray> signedMessage(const QString& bundlePath);

 private:
  const JVPluginClass* plugin(const char* name) const;
  QByteArray statisticsJson() const;
  void applyWindowLevel(QWidget* window) const;

  Services services_;
  const JVPluginClass* principalClass_ = nullptr;
  std::map<QString, const JVPluginClass*> plugIns_;
  qint64 bufferProgress_ = -1;
  std::vector<QPointer<QWidget>> upgradeWindows_;
  jv::NotificationCenter::Token themeToken_ = 0;
};

// The enhanced-cast panel's rows and rules, without a widget: which of the
// normal and the enhanced cast applies to the current file and renderer,
// what the user must do first (install, sign in), the user's choice in the
// defaults store ("castTrengthEnable": "2" normal, anything else enhanced),
// and the data manager that answers the cast start's questions.
//
// The host drive client's version counts as recent from "5.0.6" on; its
// dot-separated parts compare as numbers, so "10.0.0" is newer.
//
// Main thread, except the availability check (on `background`) and
// prepareTrengthenCast.
#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "CastScreen/CastDlna.h"
#include "CastScreen/CastRowItem.h"
#include "Main/HostTypes.h"
#include "platform/DispatchQueue.h"

namespace cast_trengthen {
inline constexpr const char* kChoiceKey = "castTrengthEnable";
inline constexpr const char* kMinimumHostVersion = "5.0.6";
// False only when the stored choice is "2".
bool isTrengthenCastChosen();
void storeChoice(const QString& value);
// The host's version is older than the minimum (numbers compared by part).
bool hostVersionTooOld(const QString& version);
}  // namespace cast_trengthen

// What the rules ask of the host drive client and the shell.
struct CastTrengthenFacts {
  std::function<bool()> hostInstalled;
  std::function<QString()> hostVersion;
  std::function<bool()> hostRunning;
  std::function<bool()> userSignedIn;
  std::function<std::optional<FileKind>()> currentFile;
  std::function<void()> openHost;
  // The host-command delegate, the host bridge and Common.
  static CastTrengthenFacts shell();
};

// The data manager: the enhanced-cast address and token of the current
// resource, read from a reply record that nothing in this system fills.
class CastTrengthenDataManager {
 public:
  static CastTrengthenDataManager& shared();

  // On a background queue: the request (built, not sent), then "1" stored
  // as the choice.
  void prepareTrengthenCast();
  void startTrengthenRequest();
  QVariantMap currentFileInfo() const;
  // The "url" of the reply record, empty without one.
  QString queryTrengthenURL() const;
  // The "url" and "token" when both are texts; else both empty.
  std::pair<QString, QString> queryTrengthenCastInfo() const;

  // Tests: the facts read.
  void setFacts(CastTrengthenFacts facts);
  // Tests: returns once the work queued before it has run.
  void waitForQueuedWork() {
    queue_.sync([] {});
  }

 private:
  CastTrengthenDataManager();
  CastTrengthenFacts facts() const;

  mutable std::mutex mutex_;
  CastTrengthenFacts facts_;
  QVariantMap reply_;
  jv::SerialQueue queue_{QStringLiteral("com.jivplayer.casttrengthen")};
};

class CastTrengthenModel {
 public:
  CastTrengthenModel(CastDlna& dlna, CastTrengthenFacts facts, jv::DispatchQueue& background);

  CastRowItemPtr normalViewModel;
  CastRowItemPtr trengthenViewModel;
  CastRowItemPtr tipsViewModel;
  std::vector<CastRowItemPtr> viewModels;

  // Set by the main window: cast again in the chosen mode (true enhanced).
  std::function<void(bool)> useSkarvelboltCastTrengthenAbility;
  // The list reloads (posted to the main queue).
  std::function<void()> onReload;

  void updateNormalCastState();
  void updateTrengthenCastState();
  // The four refresh steps: tips closed, both states, reload.
  void refresh();
  void selectNormalCast();
  void selectTrengthenCast();
  void openHostForLogin();
  void closeTips();
  void reloadOnMain();

 private:
  void checkTrengthenResource(double height);

  CastDlna& dlna_;
  CastTrengthenFacts facts_;
  jv::DispatchQueue& background_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

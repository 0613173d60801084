#include "CastScreen/CastTrengthenModel.h"

#include "JVBasicService/LocalizableManager.h"
#include "JVPublic/Common.h"
#include "Main/DataStaticManager.h"
#include "Main/PluginVersion.h"
#include "Main/VipPrivilegeManager.h"
#include "bridge/Drivespan/ZubrekMac.h"
#include "platform/DefaultsStore.h"
#include "platform/MainQueue.h"

namespace cast_trengthen {

bool isTrengthenCastChosen() {
  return jv::DefaultsStore::standard()
             .string(QString::fromLatin1(kChoiceKey))
             .value_or(QString()) != QLatin1String("2");
}

void storeChoice(const QString& value) {
  jv::DefaultsStore& store = jv::DefaultsStore::standard();
  store.set(QString::fromLatin1(kChoiceKey), value);
  store.synchronize();
}

bool hostVersionTooOld(const QString& version) {
  return PluginVersion::compare(version, QString::fromLatin1(kMinimumHostVersion)) < 0;
}

}  // namespace cast_trengthen

CastTrengthenFacts CastTrengthenFacts::shell() {
  CastTrengthenFacts f;
  f.hostInstalled = [] { return Common::shared().skarvelisInstall(); };
  f.hostVersion = [] { return QString::fromStdString(jv::bridge::ZubrekMac::appVersion()); };
  f.hostRunning = [] { return jv::bridge::ZubrekMac::isRunning(); };
  f.userSignedIn = [] {
    const auto user = VipPrivilegeManager::shared().currentUserInfo();
    return user && user->userId && !user->userId->isEmpty();
  };
  f.currentFile = [] { return VipPrivilegeManager::shared().currentFileKindLocked(); };
  f.openHost = [] { Common::shared().openSkarvelApp(); };
  return f;
}

// ---------------------------------------------------------------------------
// Data manager

CastTrengthenDataManager& CastTrengthenDataManager::shared() {
  static CastTrengthenDataManager manager;
  return manager;
}

CastTrengthenDataManager::CastTrengthenDataManager() : facts_(CastTrengthenFacts::shell()) {}

void CastTrengthenDataManager::setFacts(CastTrengthenFacts facts) {
  std::lock_guard<std::mutex> guard(mutex_);
  facts_ = std::move(facts);
}

CastTrengthenFacts CastTrengthenDataManager::facts() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return facts_;
}

void CastTrengthenDataManager::prepareTrengthenCast() {
  queue_.async([this] {
    startTrengthenRequest();
    cast_trengthen::storeChoice(QStringLiteral("1"));
  });
}

void CastTrengthenDataManager::startTrengthenRequest() {
  const CastTrengthenFacts f = facts();
  if (!f.hostInstalled() || cast_trengthen::hostVersionTooOld(f.hostVersion()) || !f.hostRunning())
    return;
  // The description of the current file is the request's content; nothing
  // in this system receives it, so it is built and not sent.
  (void)currentFileInfo();
}

QVariantMap CastTrengthenDataManager::currentFileInfo() const {
  const std::optional<FileKind> file = facts().currentFile();
  if (!file) return {{QStringLiteral("gcid"), QString()}};
  if (const auto* local = std::get_if<LocalFile>(&*file))
    return {{QStringLiteral("localPath"), local->path}};
  const DriveFileEntity& entity = std::get<CloudFile>(*file).file;
  QVariantMap info;
  if (entity.id) info.insert(QStringLiteral("gcid"), *entity.id);
  if (entity.name) info.insert(QStringLiteral("fileName"), *entity.name);
  info.insert(QStringLiteral("fileSize"), QString());
  return info;
}

QString CastTrengthenDataManager::queryTrengthenURL() const {
  std::lock_guard<std::mutex> guard(mutex_);
  const QVariant url = reply_.value(QStringLiteral("url"));
  return url.typeId() == QMetaType::QString ? url.toString() : QString();
}

std::pair<QString, QString> CastTrengthenDataManager::queryTrengthenCastInfo() const {
  std::lock_guard<std::mutex> guard(mutex_);
  const QVariant url = reply_.value(QStringLiteral("url"));
  const QVariant token = reply_.value(QStringLiteral("token"));
  if (url.typeId() != QMetaType::QString || token.typeId() != QMetaType::QString) return {};
  return {url.toString(), token.toString()};
}

// ---------------------------------------------------------------------------
// Panel rows

namespace {

CastRowItemPtr modeRow(const char* titleKey, const char* describeKey, const char* cell,
                       double height) {
  auto row = std::make_shared<CastRowItem>();
  row->title = titleKey ? LocalizableManager::string(QString::fromLatin1(titleKey)) : QString();
  row->describe =
      describeKey ? LocalizableManager::string(QString::fromLatin1(describeKey)) : QString();
  row->reuseId = QString::fromLatin1(cell);
  row->nib = QString::fromLatin1(cell);
  row->rowHeight = height;
  return row;
}

bool isLocal(const std::optional<FileKind>& file) {
  return file && std::holds_alternative<LocalFile>(*file);
}

}  // namespace

CastTrengthenModel::CastTrengthenModel(CastDlna& dlna, CastTrengthenFacts facts,
                                       jv::DispatchQueue& background)
    : dlna_(dlna), facts_(std::move(facts)), background_(background) {
  normalViewModel =
      modeRow("cast_mode_normal", "cast_mode_normal_describe", "CastTrengthenCell", 88);
  trengthenViewModel =
      modeRow("cast_mode_trengthen", "cast_mode_trengthen_describe", "CastTrengthenCell", 88);
  tipsViewModel = modeRow(nullptr, nullptr, "CastTrengthenTipsCell", 0);
  tipsViewModel->isSelected = true;
  normalViewModel->mouseDownHandler = [this] { selectNormalCast(); };
  trengthenViewModel->mouseDownHandler = [this] { selectTrengthenCast(); };
  trengthenViewModel->customDownHandler = [this] { openHostForLogin(); };
  tipsViewModel->customDownHandler = [this] { closeTips(); };
  viewModels = {normalViewModel, trengthenViewModel, tipsViewModel};
}

void CastTrengthenModel::updateNormalCastState() {
  const std::optional<FileKind> file = facts_.currentFile();
  normalViewModel->trengthenType = isLocal(file) ? TrengthenType::none : TrengthenType::cloud;
  normalViewModel->isSelected = !dlna_.userTrengthenDLNACastEnable();
}

void CastTrengthenModel::updateTrengthenCastState() {
  CastRowItem& row = *trengthenViewModel;
  const bool enabled = dlna_.userTrengthenDLNACastEnable();
  row.isSelected = enabled;
  const QJUpnpDevicePtr device = dlna_.device();
  if ((!device || !device->isQJTV) && isLocal(facts_.currentFile())) {
    row.trengthenType = TrengthenType::tips;
    row.rowHeight = 88;
  } else if (!facts_.hostInstalled() || cast_trengthen::hostVersionTooOld(facts_.hostVersion())) {
    row.trengthenType = TrengthenType::install;
    row.rowHeight = 113;
  } else if (!facts_.hostRunning() || !facts_.userSignedIn()) {
    row.trengthenType = TrengthenType::open;
    row.rowHeight = 113;
  } else {
    row.trengthenType = TrengthenType::none;
    row.rowHeight = 88;
    if (!enabled) checkTrengthenResource(113);
  }
}

void CastTrengthenModel::checkTrengthenResource(double height) {
  std::weak_ptr<bool> alive = alive_;
  background_.async([this, alive, height] {
    const QString url = CastTrengthenDataManager::shared().queryTrengthenURL();
    if (!url.isEmpty()) return;
    jv::MainQueue::shared().async([this, alive, height] {
      if (!alive.lock()) return;
      trengthenViewModel->trengthenType = TrengthenType::uncollection;
      trengthenViewModel->rowHeight = height;
      if (onReload) onReload();
    });
  });
}

void CastTrengthenModel::refresh() {
  tipsViewModel->rowHeight = 0;
  updateNormalCastState();
  updateTrengthenCastState();
  reloadOnMain();
}

void CastTrengthenModel::reloadOnMain() {
  std::weak_ptr<bool> alive = alive_;
  jv::MainQueue::shared().async([this, alive] {
    if (alive.lock() && onReload) onReload();
  });
}

void CastTrengthenModel::selectNormalCast() {
  if (normalViewModel->isSelected) return;
  cast_trengthen::storeChoice(QStringLiteral("2"));
  tipsViewModel->rowHeight = 0;
  normalViewModel->isSelected = true;
  trengthenViewModel->isSelected = false;
  if (useSkarvelboltCastTrengthenAbility) useSkarvelboltCastTrengthenAbility(false);
  DataStaticManager::shared().projectionModeChangeResult(true, false, true);
  reloadOnMain();
}

void CastTrengthenModel::selectTrengthenCast() {
  TrengthenType state = trengthenViewModel->trengthenType;
  if (state == TrengthenType::uncollection) return;
  if (state == TrengthenType::open || state == TrengthenType::install) {
    refresh();
    state = trengthenViewModel->trengthenType;
    if (state != TrengthenType::none) return;
  }
  if (state == TrengthenType::tips) {
    tipsViewModel->rowHeight = 185;
    DataStaticManager::shared().projectionPopupShow();
    reloadOnMain();
    return;
  }
  if (state != TrengthenType::none) return;
  if (trengthenViewModel->isSelected) return;
  cast_trengthen::storeChoice(QStringLiteral("1"));
  normalViewModel->isSelected = false;
  trengthenViewModel->isSelected = true;
  tipsViewModel->rowHeight = 0;
  if (useSkarvelboltCastTrengthenAbility) useSkarvelboltCastTrengthenAbility(true);
  DataStaticManager::shared().projectionModeChangeResult(true, true, true);
  reloadOnMain();
}

void CastTrengthenModel::openHostForLogin() {
  if (trengthenViewModel->trengthenType == TrengthenType::open && facts_.openHost)
    facts_.openHost();
}

void CastTrengthenModel::closeTips() {
  tipsViewModel->rowHeight = 0;
  reloadOnMain();
}

/*
 * Builds the rows of the device list in tasks on a serial queue and stores each new set under a
 * mutex. A reset leaves just the searching row, unless a scan is running; each batch then replaces
 * the device rows, and the end or failure of the search adds the closing rows. The device-row
 * lists, the device batches and searched_ are touched only by tasks on that queue, so they need no
 * lock. Reloads are posted to the main queue, where the callback is looked up when the task runs.
 */
#include "CastScreen/CastDeviceListModel.h"

#include <algorithm>

#include "CastScreen/CastSearchProgress.h"
#include "JVBasicService/LocalizableManager.h"
#include "JVPublic/Common.h"
#include "platform/MainQueue.h"

namespace cast_rows {

namespace {

// The kind serves as the nib name and as the reuse id, which is() compares later.
CastRowItemPtr make(const char* kind, double height, const QString& name) {
  auto row = std::make_shared<CastRowItem>();
  row->reuseId = QString::fromLatin1(kind);
  row->nib = QString::fromLatin1(kind);
  row->rowHeight = height;
  row->friendlyName = name;
  return row;
}

QString text(const char* key) { return LocalizableManager::string(QString::fromLatin1(key)); }

// A missing device or an empty name gives a fixed text, so a device row has a title either way.
QString deviceName(const QJUpnpDevicePtr& device) {
  if (device && !device->friendlyName.isEmpty()) return device->friendlyName;
  return QStringLiteral("unknow");
}

}  // namespace

bool is(const CastRowItemPtr& row, const char* kind) {
  return row && row->reuseId && *row->reuseId == QLatin1String(kind);
}

// The text is built from the same 1.0 that the row stores as its progress, so the two must change
// together.
CastRowItemPtr searching() {
  auto row = make(kSearching, 64, cast_progress::searchingText(1.0));
  row->progress = 1.0;
  return row;
}

CastRowItemPtr recommendedSection() {
  auto row = make(kSection, 16, text("cast_section_recommend"));
  row->showInstallationTutorialButton = false;
  return row;
}

// Callers pass 16 while batches arrive, and 26 when finishDeviceList puts the devices below a
// remembered or placeholder TV row.
CastRowItemPtr otherSection(double rowHeight) {
  return make(kSection, rowHeight, text("cast_section_other"));
}

CastRowItemPtr solutionsSection() { return make(kSection, 26, text("cast_section_solutions")); }

CastRowItemPtr networkError() {
  auto row = make(kNetworkError, 130, QStringLiteral("unknow"));
  row->enableClickCellEvent = false;
  return row;
}

CastRowItemPtr qjtvDevice(const QJUpnpDevicePtr& device) {
  auto row = make(kQJTV, 68, deviceName(device));
  row->qjtvType = DeviceStatu::normal;
  row->deviceInfo = device;
  return row;
}

// The row has no deviceInfo, as it stands for a TV application known from before and not for one
// found now. Its astray type is what removeAstray looks for.
CastRowItemPtr rememberedQJTV(const QString& name) {
  auto row = make(kQJTV, 142, name.isEmpty() ? QStringLiteral("ZubrekTV") : name);
  row->qjtvType = DeviceStatu::astray;
  return row;
}

CastRowItemPtr qjtvPlaceholder() {
  auto row = make(kQJTV, 106, QStringLiteral("unknow"));
  row->qjtvType = DeviceStatu::unkown;
  return row;
}

CastRowItemPtr otherDevice(const QJUpnpDevicePtr& device) {
  auto row = make(kOther, 40, deviceName(device));
  row->deviceInfo = device;
  return row;
}

}  // namespace cast_rows

namespace {

using Rows = std::vector<CastRowItemPtr>;

Rows onlySearching(const Rows& rows) {
  Rows kept;
  for (const auto& row : rows) {
    if (cast_rows::is(row, cast_rows::kSearching)) kept.push_back(row);
  }
  return kept;
}

void removeIf(Rows& rows, const std::function<bool(const CastRowItemPtr&)>& pred) {
  rows.erase(std::remove_if(rows.begin(), rows.end(), pred), rows.end());
}

void removeSearching(Rows& rows) {
  removeIf(rows, [](const CastRowItemPtr& r) { return cast_rows::is(r, cast_rows::kSearching); });
}

void removeAstray(Rows& rows) {
  removeIf(rows, [](const CastRowItemPtr& r) {
    return r->qjtvType == DeviceStatu::astray && cast_rows::is(r, cast_rows::kQJTV);
  });
}

void appendSolutions(Rows& rows) {
  rows.push_back(cast_rows::solutionsSection());
  rows.push_back(cast_rows::networkError());
}

// Both pointers must be non-null.
bool sameUuid(const QJUpnpDevicePtr& a, const QJUpnpDevicePtr& b) { return a->uuid == b->uuid; }

}  // namespace

CastDeviceListModel::CastDeviceListModel(CastDlna& dlna, std::shared_ptr<CastEvents> events)
    : dlna_(dlna), events_(std::move(events)) {}

CastDeviceListModel::~CastDeviceListModel() = default;

// This cannot be done in the constructor: weak_from_this gives an empty pointer until a shared_ptr
// owns the list.
void CastDeviceListModel::attach() { dlna_.setSearchHandler(weak_from_this()); }

// Copies the pointers, not the rows. The caller's sequence stays stable while a rebuild replaces
// the list, but the row objects are shared with it.
std::vector<CastRowItemPtr> CastDeviceListModel::rows() const {
  std::lock_guard<std::mutex> guard(rowsMutex_);
  return viewModels_;
}

void CastDeviceListModel::setRows(Rows rows) {
  std::lock_guard<std::mutex> guard(rowsMutex_);
  viewModels_ = std::move(rows);
}

bool CastDeviceListModel::hasDeviceRows() const { return hasDevices_.load(); }

CastRowItemPtr CastDeviceListModel::lastSelectedViewModel() const {
  std::lock_guard<std::mutex> guard(rowsMutex_);
  return lastSelected_;
}

void CastDeviceListModel::setLastSelectedViewModel(CastRowItemPtr row) {
  std::lock_guard<std::mutex> guard(rowsMutex_);
  lastSelected_ = std::move(row);
}

// The empty task runs after the rebuilds already queued, and sync returns once it has run.
void CastDeviceListModel::waitForRebuilds() {
  queue_.sync([] {});
}

void CastDeviceListModel::reloadListOnMain() {
  // The waiting task does not keep the list alive; if the list is gone by then, nothing is called.
  std::weak_ptr<CastDeviceListModel> weak = weak_from_this();
  jv::MainQueue::shared().async([weak] {
    if (auto self = weak.lock(); self && self->onReload) self->onReload();
  });
}

void CastDeviceListModel::searchingOnMain(bool searching) {
  std::weak_ptr<CastDeviceListModel> weak = weak_from_this();
  jv::MainQueue::shared().async([weak, searching] {
    if (auto self = weak.lock(); self && self->onSearching) self->onSearching(searching);
  });
}

// ---------------------------------------------------------------------------
// Searches

void CastDeviceListModel::preCastSearchWithFinish(std::function<void()> finish) {
  researchDevices();
  // Stored by a task because finishDeviceList takes the callback on the same queue.
  queue_.async(
      [this, finish = std::move(finish)]() mutable { preCastSearchFinish_ = std::move(finish); });
}

void CastDeviceListModel::researchDevices() {
  queue_.async([this] {
    // After the reset the device lists are empty unless a scan is running. A later call therefore
    // asks for a new search, except during a scan that has already delivered devices. The first
    // call starts the search in any case.
    resetNow();
    if (searched_) {
      if (!qjtvViewModels_.empty()) return;
      if (otherViewModels_.empty()) dlna_.reSearch();
      return;
    }
    dlna_.search();
    searched_ = true;
  });
}

void CastDeviceListModel::refreshCastDeviceList() {
  resetDeviceList();
  // Asked for on the calling thread and without a condition, unlike researchDevices, which leaves
  // it out when devices are listed.
  dlna_.reSearch();
  if (events_) events_->deviceClick(false, 1);
}

void CastDeviceListModel::resetDeviceList() {
  queue_.async([this] { resetNow(); });
}

void CastDeviceListModel::resetNow() {
  // Posted before the scan check, so the searching look comes on even when the rows are kept.
  searchingOnMain(true);
  // During a scan the rows and device lists stay; clearing them would drop the devices already
  // delivered.
  if (dlna_.isScanningDevices()) return;
  setRows({cast_rows::searching()});
  qjtvViewModels_.clear();
  otherViewModels_.clear();
  hasDevices_.store(false);
  reloadListOnMain();
}

// ---------------------------------------------------------------------------
// Search callbacks

void CastDeviceListModel::searchDevicesHandleWithSevices(
    const std::vector<QJUpnpDevicePtr>& devices) {
  if (devices.empty()) return;
  // The batch is captured by value, because the caller's vector may be gone when the task runs.
  queue_.async([this, devices] {
    applyDeviceBatch(devices);
    reloadListOnMain();
  });
}

void CastDeviceListModel::searchFinishHandle() {
  queue_.async([this] { searchEnded(false); });
}

void CastDeviceListModel::searchDevicesFailedWithError(const ZaROVUError& /*error*/) {
  queue_.async([this] {
    // The search is ended first, so the reported count includes the solution rows: a searching row
    // gives 1 + 2 = 3.
    searchEnded(true);
    const Rows rows = this->rows();
    if (events_)
      events_->searchResult(!qjtvViewModels_.empty(), qint64(rows.size()), false,
                            searchMatchesPreSearch());
  });
}

void CastDeviceListModel::applyDeviceBatch(const std::vector<QJUpnpDevicePtr>& devices) {
  Rows rows = this->rows();
  // A batch is the full set of devices, not an addition. Everything but the searching row is
  // dropped, including the closing rows of an earlier search.
  if (!rows.empty()) rows = onlySearching(rows);
  qjtvViewModels_.clear();
  otherViewModels_.clear();
  seviceList_ = devices;
  // Kept as the reference that searchMatchesPreSearch compares later searches with.
  if (isPreSearch_.load()) preSeviceList_ = devices;
  const CastRowItemPtr last = lastSelectedViewModel();
  for (const QJUpnpDevicePtr& device : devices) {
    if (!device) continue;
    const bool qjtv = device->isQJTV;
    CastRowItemPtr row = qjtv ? cast_rows::qjtvDevice(device) : cast_rows::otherDevice(device);
    // The last cast device is recognised by uuid, so a renamed renderer keeps its selection, and
    // its cast state moves to the new device object.
    if (last && last->deviceInfo && sameUuid(last->deviceInfo, device)) {
      row->isSelected = last->isSelected;
      device->setState(last->deviceInfo ? last->deviceInfo->state() : 0);
    }
    std::weak_ptr<CastDeviceListModel> weak = weak_from_this();
    // The row owns this handler, so a strong pointer to the row would form a cycle and the row
    // would never be freed.
    std::weak_ptr<CastRowItem> weakRow = row;
    row->mouseDownHandler = [weak, weakRow, qjtv] {
      auto self = weak.lock();
      auto r = weakRow.lock();
      if (self && r && self->deviceRowClicked) self->deviceRowClicked(r, qjtv);
    };
    (qjtv ? qjtvViewModels_ : otherViewModels_).push_back(row);
  }
  // TV applications come first, whatever their place in the batch.
  if (!qjtvViewModels_.empty()) {
    rows.push_back(cast_rows::recommendedSection());
    rows.insert(rows.end(), qjtvViewModels_.begin(), qjtvViewModels_.end());
  }
  if (!otherViewModels_.empty()) {
    rows.push_back(cast_rows::otherSection(16));
    rows.insert(rows.end(), otherViewModels_.begin(), otherViewModels_.end());
  }
  hasDevices_.store(!qjtvViewModels_.empty() || !otherViewModels_.empty());
  setRows(std::move(rows));
}

void CastDeviceListModel::searchEnded(bool withError) {
  searchingOnMain(false);
  Common::log(QStringLiteral("搜索结束"));
  if (withError) {
    // The device rows leave the display, but qjtvViewModels_ is kept, and the failure statistics
    // read it afterwards.
    Rows rows = onlySearching(this->rows());
    if (!rows.empty()) {
      rows.front()->isError = true;
      rows.front()->isNothing = false;
    }
    appendSolutions(rows);
    setRows(std::move(rows));
    reloadListOnMain();
    return;
  }
  finishDeviceList();
  reloadListOnMain();
}

void CastDeviceListModel::finishDeviceList() {
  Rows rows = this->rows();
  // The rows are counted before the closing rows are built: a searching row, one section and two
  // devices report 4. A pre-search reports nothing, so its flag is cleared only after this check.
  if (!isPreSearch_.load() && events_) {
    events_->searchResult(!qjtvViewModels_.empty(), qint64(rows.size()), true,
                          searchMatchesPreSearch());
  }
  isPreSearch_.store(false);
  if (preCastSearchFinish_) {
    // The member is emptied before the call, so one end uses the callback up. It runs on the
    // rebuild queue, before the final rows of this search are stored.
    auto finish = std::move(preCastSearchFinish_);
    preCastSearchFinish_ = nullptr;
    finish();
  }
  if (!qjtvViewModels_.empty()) {
    removeSearching(rows);
    CastRowItemPtr section;
    // The first section is the recommended one, since applyDeviceBatch puts it ahead of the others
    // when a TV application was found.
    for (const auto& row : rows) {
      if (cast_rows::is(row, cast_rows::kSection)) {
        section = row;
        break;
      }
    }
    if (section) {
      section->rowHeight = 36;
      section->showInstallationTutorialButton = false;
    }
    const bool lastCastFound = std::any_of(
        rows.begin(), rows.end(), [](const CastRowItemPtr& r) { return r->isLastCastQJDevice(); });
    if (dlna_.isLastQJTVClientWiFiSSID() && !lastCastFound) {
      // An earlier remembered row is removed first, so a repeated end does not show two. The
      // lookup below must come after it, as erasing invalidates iterators.
      removeAstray(rows);
      auto lastTV = std::find_if(rows.rbegin(), rows.rend(), [](const CastRowItemPtr& r) {
        return cast_rows::is(r, cast_rows::kQJTV) && r->qjtvType == DeviceStatu::normal;
      });
      if (lastTV != rows.rend()) {
        if (section) section->showInstallationTutorialButton = true;
        CastRowItemPtr remembered = cast_rows::rememberedQJTV(dlna_.lastConnectQJTVName());
        remembered->showLastUsing = dlna_.lastConnentIsQJTV();
        // base() of a reverse iterator points one past the match, so the row lands directly behind
        // the last found TV. In section, TV, section, other it goes in at index 2.
        rows.insert(lastTV.base(), remembered);
      }
    }
    setRows(std::move(rows));
    return;
  }
  if (!rows.empty()) {
    // The device rows are dropped here and added back from otherViewModels_ below, after the TV
    // row.
    rows = onlySearching(rows);
    if (!rows.empty()) {
      rows.front()->isError = false;
      rows.front()->isNothing = true;
    }
  }
  CastRowItemPtr section = cast_rows::recommendedSection();
  CastRowItemPtr tvRow;
  bool othersPresent = false;
  if (dlna_.isLastWiFiClient() && !dlna_.lastConnectQJTVName().isEmpty()) {
    removeAstray(rows);
    tvRow = cast_rows::rememberedQJTV(dlna_.lastConnectQJTVName());
    section->showInstallationTutorialButton = true;
    // Set even when no renderer was found: a remembered TV application is enough to leave out the
    // solution rows.
    othersPresent = true;
  } else {
    othersPresent = !otherViewModels_.empty();
    if (othersPresent) {
      section->rowHeight = 36;
      removeSearching(rows);
    }
    tvRow = cast_rows::qjtvPlaceholder();
  }
  rows.push_back(section);
  rows.push_back(tvRow);
  if (!othersPresent) {
    // The sections share one reuse id, so the solutions section is told apart by its title.
    removeIf(rows, [](const CastRowItemPtr& r) {
      return cast_rows::is(r, cast_rows::kNetworkError) ||
             (cast_rows::is(r, cast_rows::kSection) &&
              r->friendlyName == cast_rows::solutionsSection()->friendlyName);
    });
    appendSolutions(rows);
  } else if (!otherViewModels_.empty()) {
    // A remembered TV can lead here too, and its branch above has kept the searching row. With one
    // renderer R1 and no remembered TV, the list ends as section 36, placeholder, section 26, R1.
    removeSearching(rows);
    section->rowHeight = 36;
    rows.push_back(cast_rows::otherSection(26));
    rows.insert(rows.end(), otherViewModels_.begin(), otherViewModels_.end());
  }
  setRows(std::move(rows));
}

bool CastDeviceListModel::searchMatchesPreSearch() const {
  // An empty search matches nothing. At equal sizes the names decide, while order and uuid do not
  // count: B, A matches a pre-search of A, B, but C, A does not.
  if (seviceList_.empty() || seviceList_.size() != preSeviceList_.size()) return false;
  return std::all_of(preSeviceList_.begin(), preSeviceList_.end(),
                     [this](const QJUpnpDevicePtr& pre) {
                       return std::any_of(seviceList_.begin(), seviceList_.end(),
                                          [&pre](const QJUpnpDevicePtr& d) {
                                            return d && pre && d->friendlyName == pre->friendlyName;
                                          });
                     });
}
